/*
 * A toggle that flips on a mouse press or Space/Return, repaints at once and raises Action with
 * the new state. setClicked is the one writer of the state and tells assistive tools when it
 * changes. The pressed look is drawn at the opacity Tranparenz leaves.
 */
#include "controls/CustomToggleButton.h"

#include "controls/ButtonLook.h"
#include "controls/ControlAccessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CustomToggleButton::CustomToggleButton(QWidget *parent) : QWidget(parent)
{
    // Like the push button: Tab reaches it, a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    ControlAccessibility::install();
}

void CustomToggleButton::setClicked(bool value)
{
    const bool changed = mclicked != value;
    mclicked = value;
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // The event's state names the flag that changed, not its value: checked is marked
        // whichever way it went.
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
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
        // Tranparenz is clamped to 0..100: 30 gives opacity 0.7, 150 gives 0.
        g.setOpacity(1.0 - qBound(0, Tranparenz, 100) / 100.0);
        DrawClickedState(g);
    } else {
        g.setOpacity(1.0);
        DrawNormalState(g);
    }
    ButtonLook::drawFocus(g, this);
}

void CustomToggleButton::click()
{
    // stateAfterClick is virtual: flipped here, always true in the tab-style subclass.
    setClicked(stateAfterClick());
    // Synchronous, so the new look is on screen before Action's handlers run.
    repaint();
    emit Action(mclicked);
}

void CustomToggleButton::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    click();
}

void CustomToggleButton::keyPressEvent(QKeyEvent *e)
{
    if (!ButtonLook::isPressKey(e)) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    ButtonLook::keyPressed(this);
    if (!e->isAutoRepeat())
        click();
}

void CustomToggleButton::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    ButtonLook::focusArrived(this, e->reason());
}

void CustomToggleButton::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    update();
}

void CustomToggleButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The press has done all the work; the release is swallowed.
    e->accept();
}
