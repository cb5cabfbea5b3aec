#include "controls/ActionLabel.h"

#include "controls/ButtonLook.h"
#include "controls/ControlAccessibility.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

namespace {
constexpr int kRingRoom = 4; // the ring's gap to the caption and its pen
}

ActionLabel::ActionLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::TabFocus);
    // Room at the sides for the focus ring, which would otherwise cross a letter at the edge.
    setContentsMargins(kRingRoom, 0, kRingRoom, 0);
    ControlAccessibility::install();
}

void ActionLabel::paintEvent(QPaintEvent *e)
{
    QLabel::paintEvent(e);
    if (!ButtonLook::showsFocus(this))
        return;
    // The ring goes round the caption, wherever the alignment puts it.
    const QRect area = contentsRect();
    const QRect caption = style()->itemTextRect(fontMetrics(), area, int(alignment()), isEnabled(), text());
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(caption.adjusted(-3, 0, 3, 0)).intersected(QRectF(rect()).adjusted(1, 1, -1, -1)), 3, 3);
}

void ActionLabel::keyPressEvent(QKeyEvent *e)
{
    if (!ButtonLook::isPressKey(e)) {
        QLabel::keyPressEvent(e);
        return;
    }
    e->accept();
    ButtonLook::keyPressed(this);
    if (!e->isAutoRepeat())
        emit Activated();
}

void ActionLabel::focusInEvent(QFocusEvent *e)
{
    QLabel::focusInEvent(e);
    ButtonLook::focusArrived(this, e->reason());
}

void ActionLabel::focusOutEvent(QFocusEvent *e)
{
    QLabel::focusOutEvent(e);
    update();
}
