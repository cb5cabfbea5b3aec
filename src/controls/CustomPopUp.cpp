/*
 * Keeps a list of rows, an index and a shown text, and draws that text with a down triangle. A
 * click or key builds a fresh QMenu of the rows. A pick from it writes the text, tells assistive
 * tools and raises Change(). The setters only store; the menu is made from the stored rows at each
 * pop-up, and mMenu follows the open one, clearing itself once that menu is deleted.
 */
#include "controls/CustomPopUp.h"

#include "controls/ButtonLook.h"
#include "controls/ControlAccessibility.h"
#include "controls/ControlPaint.h"
#include "core/AppColors.h"
#include "platform/RuntimeException.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

CustomPopUp::CustomPopUp(QWidget *parent) : QWidget(parent)
{
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    ControlAccessibility::install();
}

void CustomPopUp::setListIndex(int v)
{
    // The index is stored before any check; the text follows only with at least two rows. With
    // rows {A, B}, 1 shows B; with one row, 0 stores the index and leaves Text as it was.
    mListIndex = v;
    if (v >= 0 && itemList.size() >= 2) {
        if (v >= itemList.size())
            throw OutOfBoundsException(QStringLiteral("CustomPopUp.ListIndex %1 of %2 rows").arg(v).arg(itemList.size()));
        mText = itemList.at(v);
        update(); // drawn with the next frame: a list filling its pop-up never waits on paints
    }
}

void CustomPopUp::AddRow(const QString &row)
{
    itemList.append(row);
}

void CustomPopUp::AddSeparator()
{
    // popUp matches this word without regard to case, so a row added as "separator" also becomes a
    // line.
    itemList.append(QStringLiteral("Separator"));
}

void CustomPopUp::DeleteAllRows()
{
    itemList.clear();
    // Text keeps its value, but with -1 nothing is drawn and the next menu has no rows.
    mListIndex = -1;
}

void CustomPopUp::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const int W = width(), H = height();
    ControlPaint::fillRoundRect(g, AppColors::BUTTON_NORMAL_BACKGROUND, 0, 0, W, H, 10, 10);
    ControlPaint::drawRoundRect(g, AppColors::BUTTON_NORMAL_BORDER, 0, 0, W, H, 10, 10);

    if (mListIndex >= 0 && itemList.size() >= 2) {
        const QFont f = ControlPaint::font(QStringLiteral("Helvetica"), 13);
        const int h = ControlPaint::stringHeight(f, mText, W);
        g.setFont(f);
        g.setPen(AppColors::BUTTON_NORMAL_TEXTCOLOR);
        // The baseline sits 12 px below the top of the centred text block: for H 24 and h 16 it is
        // at floor(4 + 12) = 16.
        g.drawText(QPoint(15, int(std::floor((H - h) / 2.0 + 12))), mText);
    }

    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    g.setBrush(AppColors::BUTTON_NORMAL_TEXTCOLOR);
    // A downward triangle 10 px wide and 10 px tall, its right corner 10 px from the right edge.
    g.drawPolygon(QPolygonF({QPointF(W - 20, 9), QPointF(W - 10, 9), QPointF(W - 15, 19)}));
    ButtonLook::drawFocus(g, this);
}

void CustomPopUp::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    popUp(e->globalPosition().toPoint(), false);
}

void CustomPopUp::popUpBelow()
{
    popUp(mapToGlobal(QPoint(0, height())), true);
}

void CustomPopUp::keyPressEvent(QKeyEvent *e)
{
    // Down counts bare or with only Alt or keypad flags; Shift+Down goes to the base class.
    const bool down = e->key() == Qt::Key_Down && !(e->modifiers() & ~(Qt::KeypadModifier | Qt::AltModifier));
    if (!ButtonLook::isPressKey(e) && !down && e->key() != Qt::Key_F4) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    ButtonLook::keyPressed(this);
    if (!e->isAutoRepeat())
        popUpBelow();
}

void CustomPopUp::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    ButtonLook::focusArrived(this, e->reason());
}

void CustomPopUp::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    update();
}

void CustomPopUp::popUp(const QPoint &pos, bool fromKeyboard)
{
    if (mMenu)
        mMenu->deleteLater();
    // The menu is built anew at every click; it pops up without blocking the event loop.
    auto *menu = new QMenu(this);
    mMenu = menu;
    QAction *shown = nullptr;
    if (mListIndex >= 0) {
        for (const QString &row : std::as_const(itemList)) {
            if (row.compare(QLatin1String("Separator"), Qt::CaseInsensitive) == 0) {
                menu->addSeparator();
            } else {
                QString label = row;
                // Doubling & keeps it as text, not a mnemonic; the row itself goes in the action's
                // data, so a pick restores it unchanged.
                QAction *a = menu->addAction(label.replace(QLatin1Char('&'), QLatin1String("&&")));
                a->setData(row);
                // Only from the keyboard, and only the first row equal to the shown text.
                if (fromKeyboard && !shown && row == mText)
                    shown = a;
            }
        }
    }
    // A pick sets the text but leaves ListIndex as it was.
    connect(menu, &QMenu::triggered, this, [this](QAction *a) {
        mText = a->data().toString();
        repaint();
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, mText);
            QAccessible::updateAccessibility(&event);
        }
        emit Change();
    });
    // deleteLater waits for the event loop, so the menu still exists while the triggered handler
    // runs.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(pos);
    // The arrow keys go on from the row the control shows.
    if (shown)
        menu->setActiveAction(shown);
}

void CustomPopUp::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}

void CustomPopUp::contextMenuEvent(QContextMenuEvent *e)
{
    // No contextual menu of the control's own, and none of the parent's either.
    e->accept();
}
