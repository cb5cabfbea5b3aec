#include "controls/CustomButton.h"

#include "controls/ButtonLook.h"

#include <QMouseEvent>
#include <QPainter>

CustomButton::CustomButton(QWidget *parent) : QWidget(parent)
{
    // A click leaves the keyboard focus where it was, in the field being edited.
    setFocusPolicy(Qt::NoFocus);
}

void CustomButton::DrawClickedState(QPainter &g)
{
    ButtonLook::drawClicked(g, width(), height(), text);
}

void CustomButton::DrawNormalState(QPainter &g)
{
    ButtonLook::drawNormal(g, width(), height(), text);
}

void CustomButton::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (mClicked)
        DrawClickedState(g);
    else
        DrawNormalState(g);
}

void CustomButton::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    mClicked = true;
    repaint();
    emit Action();
}

void CustomButton::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    release();
}

void CustomButton::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    release();
}

void CustomButton::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    release();
}

void CustomButton::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Taking no focus, the button sees the focus leave through its window.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && mClicked)
        release();
}

void CustomButton::release()
{
    mClicked = false;
    repaint();
}
