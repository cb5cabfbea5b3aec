#include "controls/ProgressBarBVK.h"

#include "controls/ControlPaint.h"
#include "core/AppColors.h"
#include "platform/FixedPalette.h"

#include <QPainter>

ProgressBarBVK::ProgressBarBVK(QWidget *parent) : QWidget(parent)
{
}

void ProgressBarBVK::setText(const QString &t)
{
    mtext = t;
    update(); // asynchronous: a synchronous repaint flushes the whole window, web views and all
}

void ProgressBarBVK::setValue(int percent)
{
    mValue = int(width() / 100.0 * percent);
    update();
}

void ProgressBarBVK::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (hasBorder) {
        ControlPaint::drawRoundRect(g, AppColors::PROGRESSBAR_BORDER, 0, 0, width(), height(), 5, 5);
        if (mValue > 0)
            ControlPaint::fillRoundRect(g, AppColors::PROGRESSBAR_BACKGROUND, 0, 0, mValue, height(), 5, 5);
    }
    QFont f = g.font();
    f.setPixelSize(11);
    g.setFont(f);
    // Over the fill, the text is made just dark enough to read on it.
    const bool filled = hasBorder && mValue > 0;
    g.setPen(filled ? FixedPalette::readableOn(AppColors::PROGRESSBAR_TEXT, AppColors::PROGRESSBAR_BACKGROUND)
                    : AppColors::PROGRESSBAR_TEXT);
    g.drawText(QPoint(10, 14), mtext);
}
