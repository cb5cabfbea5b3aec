#include "controls/CustomButton.h"

#include "controls/ButtonLook.h"
#include "controls/ControlAccessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

CustomButton::CustomButton(QWidget *parent) : QWidget(parent)
{
    // A click leaves the keyboard focus where it was, in the field being edited; Tab reaches it.
    setFocusPolicy(Qt::TabFocus);
    ControlAccessibility::install();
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
    ButtonLook::drawFocus(g, this);
}

void CustomButton::press()
{
    mClicked = true;
    repaint();
    emit Action();
}

void CustomButton::click()
{
    // The action may close the button's window.
    QPointer<CustomButton> self(this);
    press();
    if (self)
        release();
}

void CustomButton::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    press();
}

void CustomButton::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    release();
}

void CustomButton::keyPressEvent(QKeyEvent *e)
{
    if (!ButtonLook::isPressKey(e)) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    ButtonLook::keyPressed(this);
    // A held key acts once.
    if (!e->isAutoRepeat())
        press();
}

void CustomButton::keyReleaseEvent(QKeyEvent *e)
{
    if (!ButtonLook::isPressKey(e)) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    if (!e->isAutoRepeat() && mClicked)
        release();
}

void CustomButton::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    release();
}

void CustomButton::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    ButtonLook::focusArrived(this, e->reason());
}

void CustomButton::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    release();
}

void CustomButton::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // A click leaves the focus elsewhere: the button sees the focus leave through its window.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && mClicked)
        release();
}

void CustomButton::release()
{
    mClicked = false;
    repaint();
}
