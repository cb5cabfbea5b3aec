#include "controls/CustomToggleButton.h"

#include "controls/ButtonLook.h"

#include <QMouseEvent>
#include <QPainter>

CustomToggleButton::CustomToggleButton(QWidget *parent) : QWidget(parent)
{
}

void CustomToggleButton::setClicked(bool value)
{
    mclicked = value;
    update(); // asynchronous: a synchronous repaint flushes the whole window, web views and all
}

void CustomToggleButton::DrawClickedState(QPainter &g)
{
    ButtonLook::drawClicked(g, width(), height(), Text);
}

void CustomToggleButton::DrawNormalState(QPainter &g)
{
    ButtonLook::drawNormal(g, width(), height(), Text);
}

void CustomToggleButton::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (mclicked) {
        g.setOpacity(1.0 - qBound(0, Tranparenz, 100) / 100.0);
        DrawClickedState(g);
    } else {
        g.setOpacity(1.0);
        DrawNormalState(g);
    }
}

void CustomToggleButton::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    setClicked(stateAfterClick());
    repaint();
    emit Action(mclicked);
}

void CustomToggleButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The press has done all the work; the release is swallowed.
    e->accept();
}
