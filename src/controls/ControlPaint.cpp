#include "controls/ControlPaint.h"

#include "platform/SystemFont.h"

#include <QColor>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace ControlPaint {

void fillRoundRect(QPainter &p, const QColor &c, qreal x, qreal y, qreal w, qreal h, qreal arcW, qreal arcH)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(x, y, w, h), arcW / 2, arcH / 2);
    p.restore();
}

void drawRoundRect(QPainter &p, const QColor &c, qreal x, qreal y, qreal w, qreal h, qreal arcW, qreal arcH)
{
    if (w < 1 || h < 1)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(c);
    pen.setWidthF(1.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The line runs through the middle of the outer pixel row, so it stays inside the bounds.
    p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1), arcW / 2, arcH / 2);
    p.restore();
}

QFont font(const QString &family, int pixelSize)
{
    // Where Helvetica itself is missing, the system font's face keeps its metrics.
    if (family == QLatin1String("Helvetica") && !SystemFont::hasFamily(family))
        return SystemFont::font(pixelSize);
    QFont f(family);
    f.setPixelSize(pixelSize);
    return f;
}

qreal stringWidth(const QFont &f, const QString &text)
{
    return QFontMetricsF(f).horizontalAdvance(text);
}

int stringHeight(const QFont &f, const QString &text, int width)
{
    QFontMetrics fm(f);
    if (text.isEmpty())
        return fm.height();
    return fm.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace ControlPaint
