/*
 * Implements a vertical divider whose position is its left edge, measured in the main window's
 * central widget, or in the top-level window when there is no central widget. setPosition moves
 * the divider by the difference from its current position. Panes registered before it change width
 * by that amount, and panes after it move by it and shrink by it. During a drag only the divider
 * itself follows the pointer, clamped between MinBeforeArea and maxPosition. On release the panes
 * catch up in one setPosition call, which then emits Moved.
 */
#include "mainwindow/WindowSplitter.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>

WindowSplitter::WindowSplitter(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
}

QWidget *WindowSplitter::content() const
{
    QWidget *top = window();
    if (auto *mw = qobject_cast<QMainWindow *>(top); mw && mw->centralWidget())
        return mw->centralWidget();
    return top;
}

int WindowSplitter::Position() const
{
    return mapTo(content(), QPoint(0, 0)).x();
}

int WindowSplitter::maxPosition() const
{
    // Example: content 800 wide, divider 6 wide and MinAfterArea 100 give 800 - 6 - 100 = 694.
    return content()->width() - width() - MinAfterArea;
}

int WindowSplitter::clamped(int left) const
{
    // If the window is so narrow that maxPosition falls below MinBeforeArea, the outer qMax wins
    // and the result is MinBeforeArea.
    return qMax(MinBeforeArea, qMin(left, maxPosition()));
}

void WindowSplitter::AddControl(QWidget *pane, bool isBefore)
{
    (isBefore ? before : after).append(pane);
}

void WindowSplitter::shift(QWidget *pane, int dx, int dw)
{
    // The lists hold QPointers, so a destroyed pane shows up here as null and is skipped.
    if (!pane)
        return;
    QRect g = pane->geometry();
    g.translate(dx, 0);
    // Width stops at zero, so a large shrink never gives a negative width.
    g.setWidth(qMax(0, g.width() + dw));
    // The locks take the new place as the one to keep.
    pane->setGeometry(g);
}

void WindowSplitter::setPosition(int left)
{
    // Example: Position 200 and left 250 give delta 50. The divider moves right 50, panes before
    // it grow 50, and panes after it move right 50 and shrink 50.
    const int delta = left - Position();
    if (delta == 0)
        return;
    shift(this, delta, 0);
    for (const auto &p : before)
        shift(p, 0, delta);
    for (const auto &p : after)
        shift(p, delta, -delta);
    emit Moved();
}

void WindowSplitter::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    g.fillRect(rect(), QColor(0xF4, 0xF4, 0xF4));
    g.setPen(QColor(0xE4, 0xE4, 0xE4));
    g.drawLine(0, 0, 0, height());
    g.drawLine(width() - 1, 0, width() - 1, height());
    // Three grip dots in the middle.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xB0, 0xB0, 0xB0));
    const int cx = width() / 2, cy = height() / 2;
    for (int i = -1; i <= 1; ++i)
        g.drawEllipse(QPoint(cx, cy + i * 6), 1, 1);
}

void WindowSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging = true;
    // The press point within the divider, kept so the same spot stays under the pointer.
    grabOffset = int(event->position().x());
    dragStart = Position();
    // Keeps the divider drawn above any pane it passes over.
    raise();
}

void WindowSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    // Only the divider follows the pointer; the panes move when the drag ends.
    const int wanted = clamped(mapTo(content(), event->position().toPoint()).x() - grabOffset);
    // move works in parent coordinates while Position is in content coordinates, so the divider is
    // moved by the difference between the two.
    move(x() + (wanted - Position()), y());
}

void WindowSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging || event->button() != Qt::LeftButton)
        return;
    dragging = false;
    const int target = clamped(mapTo(content(), event->position().toPoint()).x() - grabOffset);
    // Put the divider back where the drag began, then move it and its panes together.
    move(x() + (dragStart - Position()), y());
    setPosition(target);
}
