/*
 * A press-only toggle: a mouse press sets the pressed state if it was not set, repaints and raises
 * Action with the state, which is then always true. setClicked stores and repaints at once, and
 * the release is swallowed.
 */
#include "controls/CustomToggleButton1.h"

#include "controls/ButtonLook.h"

#include <QMouseEvent>
#include <QPainter>

CustomToggleButton1::CustomToggleButton1(QWidget *parent) : QWidget(parent)
{
}

void CustomToggleButton1::setClicked(bool value)
{
    mclicked = value;
    repaint();
}

void CustomToggleButton1::DrawClickedState(QPainter &g)
{
    ButtonLook::drawClicked(g, width(), height(), Text);
}

void CustomToggleButton1::DrawNormalState(QPainter &g)
{
    ButtonLook::drawNormal(g, width(), height(), Text);
}

void CustomToggleButton1::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (mclicked) {
        // Tranparenz is clamped to 0..100; 40 gives opacity 0.6.
        g.setOpacity(1.0 - qBound(0, Tranparenz, 100) / 100.0);
        DrawClickedState(g);
    } else {
        g.setOpacity(1.0);
        DrawNormalState(g);
    }
}

void CustomToggleButton1::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    if (!mclicked)
        setClicked(true);
    repaint();
    emit Action(mclicked);
}

void CustomToggleButton1::mouseReleaseEvent(QMouseEvent *e)
{
    // The press has done all the work; the release is swallowed.
    e->accept();
}
