#include "controls/ButtonLook.h"

#include "controls/ControlPaint.h"
#include "core/AppColors.h"

#include <QPainter>
#include <cmath>

namespace ButtonLook {

void draw(QPainter &g, int width, int height, const QString &caption,
          const QColor &fill, const QColor &border, const QColor &textColor)
{
    ControlPaint::fillRoundRect(g, fill, 0, 0, width, height, 10, 10);
    ControlPaint::drawRoundRect(g, border, 0, 0, width, height, 10, 10);
    if (caption.isEmpty())
        return;
    const QFont f = ControlPaint::font(QStringLiteral("Helvetica"), 14);
    const qreal w = ControlPaint::stringWidth(f, caption);
    const int h = ControlPaint::stringHeight(f, caption, width);
    // Baseline position; fractions are dropped.
    const int x = int(std::floor((width - w) / 2));
    const int y = int(std::floor((height - h) / 2.0 + 13));
    g.save();
    g.setFont(f);
    g.setPen(textColor);
    g.drawText(QPoint(x, y), caption);
    g.restore();
}

void drawNormal(QPainter &g, int width, int height, const QString &caption)
{
    draw(g, width, height, caption, AppColors::BUTTON_NORMAL_BACKGROUND,
         AppColors::BUTTON_NORMAL_BORDER, AppColors::BUTTON_NORMAL_TEXTCOLOR);
}

void drawClicked(QPainter &g, int width, int height, const QString &caption)
{
    draw(g, width, height, caption, AppColors::BUTTON_HIT_BACKGROUND,
         AppColors::BUTTON_HIT_BORDER, AppColors::BUTTON_HIT_TEXTCOLOR);
}

} // namespace ButtonLook
