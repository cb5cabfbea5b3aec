/*
 * Paints a rounded box with 10 px corner arcs over the whole widget, filled in the text-field
 * background and outlined in the button border colour.
 */
#include "controls/CustomTextFieldBorder.h"

#include "controls/ControlPaint.h"
#include "core/AppColors.h"

#include <QPainter>

CustomTextFieldBorder::CustomTextFieldBorder(QWidget *parent) : QWidget(parent)
{
}

void CustomTextFieldBorder::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    ControlPaint::fillRoundRect(g, AppColors::TEXTFIELD_BACKGROUND, 0, 0, width(), height(), 10, 10);
    ControlPaint::drawRoundRect(g, AppColors::BUTTON_NORMAL_BORDER, 0, 0, width(), height(), 10, 10);
}
