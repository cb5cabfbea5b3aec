/*
 * Draws the Download Manager's rows on a scroll area without keeping any row data: the owner
 * paints through the CellBackgroundPaint and CellTextPaint signals and supplies names, status and
 * progress through the rowName, rowStatus, rowProgress and buttonName callbacks. Mouse clicks and
 * keys both become CellClick signals carrying a row and a point inside that row, so a keyboard
 * press of a button reports that button's centre just as a mouse click would. A factory gives the
 * widget an accessible list, whose rows and row buttons get interfaces registered on first request
 * and cached by (row, button). ListIndex and CurrentButton hold the keyboard position that
 * painting, keys and the accessible state all read.
 */
#include "downloads/DownloadListBox.h"

#include "controls/ButtonLook.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

// The list as assistive tools see it: a list of rows, each named by its job's file, its state line
// as description, its progress as value, and its buttons as children.
class AccessibleDownloadList : public QAccessibleWidget
{
public:
    explicit AccessibleDownloadList(DownloadListBox *list) : QAccessibleWidget(list, QAccessible::List) {}

    DownloadListBox *list() const { return static_cast<DownloadListBox *>(widget()); }

    // Each row is one child of the list; buttons are children of their row, not of the list.
    int childCount() const override { return list()->RowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= list()->RowCount())
            return nullptr;
        // Button -1 asks for the row itself; the id comes from the list's cache, so a row always
        // answers with the same interface.
        return QAccessible::accessibleInterface(list()->accessibleChild(index, -1));
    }
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // x and y are screen coordinates; mapped into the viewport, they suit rowAt, which then
        // adds the scroll offset.
        const int row = list()->rowAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 ? child(row) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // With no current row, ListIndex is -1 and child() answers null.
        return list()->hasFocus() ? child(list()->ListIndex) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // An unnamed list still has a name for screen readers.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Downloads");
        return QAccessibleWidget::text(t);
    }
};

// One accessible node, either a row (button -1) or one button within a row; it holds only indices
// and a guarded pointer, so every query reads the list as it is now, and a row the list no longer
// has reads as invalid.
class AccessibleDownloadRow : public QAccessibleInterface,
                              public QAccessibleActionInterface,
                              public QAccessibleValueInterface
{
public:
    AccessibleDownloadRow(DownloadListBox *list, int row, int button) : list(list), row(row), button(button) {}

    bool isValid() const override
    {
        // Invalid once the list is destroyed or the row is past the current count, e.g. row 4
        // after the list shrinks to 3 rows.
        return list && row < list->RowCount() && button < int(list->rowButtons.size());
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return list ? list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        if (!list)
            return nullptr;
        // A row's parent is the list and a button's parent is its row's cached interface, which
        // gives the tree list, row, button.
        return button < 0 ? QAccessible::queryAccessibleInterface(list.data())
                          : QAccessible::accessibleInterface(list->accessibleChild(row, -1));
    }
    // Only rows have children: one per entry of rowButtons, the same set for every row.
    int childCount() const override { return button < 0 && list ? int(list->rowButtons.size()) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (button >= 0 || !list || index < 0 || index >= list->rowButtons.size())
            return nullptr;
        return QAccessible::accessibleInterface(list->accessibleChild(row, index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Compares screen coordinates, as rect() returns them mapped to the screen.
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y))
                return child(i);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        // A button answers only its name; a row gives its name, and its status line serves as both
        // description and value.
        if (button >= 0)
            return t == QAccessible::Name && list->buttonName ? list->buttonName(row, button) : QString();
        if (t == QAccessible::Name)
            return list->rowName ? list->rowName(row) : QString();
        if (t == QAccessible::Description || t == QAccessible::Value)
            return list->rowStatus ? list->rowStatus(row) : QString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r = list->cellRect(row);
        // A button's rect is relative to its row's cell, so it is shifted by the cell's top-left
        // before the point is mapped to the screen.
        if (button >= 0)
            r = list->buttonRect(button).translated(r.topLeft());
        return QRect(list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return button < 0 ? QAccessible::ListItem : QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = list->ListIndex == row;
        s.focusable = true;
        // Focused only while the widget holds keyboard focus and this row is current; for a
        // button, only when it is also the current button.
        s.focused = list->hasFocus() && current && (button < 0 || button == list->CurrentButton);
        if (button < 0) {
            s.selectable = true;
            s.selected = current;
        }
        const QRect visible = list->viewport()->rect();
        // A row scrolled out of the viewport is invisible and offscreen, e.g. row 0 once the
        // scroll value reaches RowHeight.
        s.invisible = !list->isVisible() || !list->cellRect(row).intersects(visible);
        s.offscreen = s.invisible;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        // The value interface is offered only for a row whose progress is 0 or more, so a row with
        // no progress has no value at all.
        if (type == QAccessible::ValueInterface && button < 0 && progress() >= 0)
            return static_cast<QAccessibleValueInterface *>(this);
        return nullptr;
    }

    // The progress in percent; read only.
    QVariant currentValue() const override { return qMax(0.0, progress()); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        // A button can be pressed; a row can only take focus.
        return button >= 0 ? QStringList{pressAction()} : QStringList{setFocusAction()};
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        // An assistive press goes through pressButton, so it raises the same CellClick as a mouse
        // click on that button.
        if (button >= 0 && name == pressAction())
            list->pressButton(row, button);
        else if (name == setFocusAction()) {
            list->setFocus(Qt::OtherFocusReason);
            // Focusing a row keeps the current button; focusing a button makes that button
            // current.
            list->setCurrent(row, button < 0 ? list->CurrentButton : button);
        }
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        return name == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList();
    }

private:
    // -1 when the row is invalid or no progress callback is set; currentValue raises it to 0.
    double progress() const { return isValid() && list->rowProgress ? list->rowProgress(row) : -1.0; }

    // Turns null if the list is destroyed while a registered interface still exists, which isValid
    // checks.
    QPointer<DownloadListBox> list;
    int row;
    int button; // -1: the row itself
};

int AccessibleDownloadList::indexOfChild(const QAccessibleInterface *child) const
{
    for (int i = 0; i < childCount(); ++i)
        if (this->child(i) == child)
            return i;
    return -1;
}

namespace {

QAccessibleInterface *listFactory(const QString &className, QObject *object)
{
    // Only widgets of this class name get the custom list interface; qobject_cast guards the
    // downcast.
    if (className == QLatin1String("DownloadListBox"))
        if (auto *list = qobject_cast<DownloadListBox *>(object))
            return new AccessibleDownloadList(list);
    return nullptr;
}

} // namespace

DownloadListBox::DownloadListBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The factory is installed once per process, when the first list is built, since a
    // function-local static is initialised only once.
    static const bool factory = [] {
        QAccessible::installFactory(listFactory);
        return true;
    }();
    Q_UNUSED(factory);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the wheel still scrolls
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
}

DownloadListBox::~DownloadListBox()
{
    // Deletes every registered row and button interface; a fromRow of 0 takes them all.
    dropAccessibleChildren(0);
}

quint32 DownloadListBox::accessibleChild(int row, int button) const
{
    const QPair<int, int> key(row, button);
    auto it = accessibleChildren.constFind(key);
    if (it != accessibleChildren.constEnd())
        return *it;
    // Made on first request and then reused, so assistive tools see one stable id per (row,
    // button).
    auto *iface = new AccessibleDownloadRow(const_cast<DownloadListBox *>(this), row, button);
    const quint32 id = QAccessible::registerAccessibleInterface(iface);
    accessibleChildren.insert(key, id);
    return id;
}

void DownloadListBox::dropAccessibleChildren(int fromRow)
{
    for (auto it = accessibleChildren.begin(); it != accessibleChildren.end();) {
        // Drops every interface at or past fromRow, buttons included, e.g. shrinking from 5 rows
        // to 3 deletes those of rows 3 and 4.
        if (it.key().first >= fromRow) {
            QAccessible::deleteAccessibleInterface(it.value());
            it = accessibleChildren.erase(it);
        } else {
            ++it;
        }
    }
}

void DownloadListBox::DeleteAllRows()
{
    setRowCount(0);
}

void DownloadListBox::AddRow()
{
    setRowCount(rows + 1);
}

void DownloadListBox::setRowCount(int count)
{
    const int before = rows;
    // A negative count becomes 0.
    rows = qMax(0, count);
    if (rows < before)
        dropAccessibleChildren(rows);
    // A current row that no longer exists moves to the last row while the list has focus, so the
    // keys still act; otherwise there is none.
    if (ListIndex >= rows)
        ListIndex = hasFocus() && rows > 0 ? rows - 1 : -1;
    updateScrollRange();
    viewport()->update();
    // Assistive tools are told of a reorder only when the count changed.
    if (rows != before && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

QRect DownloadListBox::cellRect(int row) const
{
    // Rows have a fixed height and stack down from y 0 of the content; subtracting the scroll
    // value gives viewport coordinates, so row 3 at scroll value 10 starts at 3 × RowHeight − 10.
    return QRect(0, row * RowHeight - verticalScrollBar()->value(), viewport()->width(), RowHeight);
}

int DownloadListBox::rowAt(const QPoint &p) const
{
    const int row = (p.y() + verticalScrollBar()->value()) / RowHeight;
    // A point above the viewport is rejected even where scrolled content has a row, and a point
    // below the last row gives -1.
    return p.y() < 0 || row >= rows ? -1 : row;
}

QRect DownloadListBox::buttonRect(int button) const
{
    if (button < 0 || button >= rowButtons.size())
        return {};
    const RowButton &b = rowButtons.at(button);
    // The button layout is shared by all rows: a square of size, fromRight pixels from the
    // widget's right edge and top pixels below the row's top.
    return QRect(width() - b.fromRight, b.top, b.size, b.size);
}

void DownloadListBox::pressButton(int row, int button)
{
    const QRect r = buttonRect(button);
    if (row < 0 || row >= rows || r.isNull())
        return;
    // The button's centre is reported in row coordinates, the same form mousePressEvent emits, so
    // the owner tells buttons apart by position alone.
    emit CellClick(row, r.center().x(), r.center().y());
}

void DownloadListBox::scrollToRow(int row)
{
    QScrollBar *bar = verticalScrollBar();
    const int top = row * RowHeight;
    // Scrolls the least distance that shows the whole row: up to its top when it is above, or
    // until its bottom meets the viewport's bottom when it is below.
    if (top < bar->value())
        bar->setValue(top);
    else if (top + RowHeight > bar->value() + viewport()->height())
        bar->setValue(top + RowHeight - viewport()->height());
}

void DownloadListBox::setCurrent(int row, int button)
{
    ListIndex = row;
    // Kept within the shared buttons, and 0 when there are none.
    CurrentButton = qBound(0, button, qMax(0, int(rowButtons.size()) - 1));
    if (row >= 0)
        scrollToRow(row);
    viewport()->update();
    if (row >= 0 && hasFocus() && QAccessible::isActive()) {
        // Focus is announced on the current button where rows have buttons, otherwise on the row.
        const quint32 id = accessibleChild(row, rowButtons.isEmpty() ? -1 : CurrentButton);
        if (QAccessibleInterface *iface = QAccessible::accessibleInterface(id)) {
            QAccessibleEvent event(iface, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void DownloadListBox::tellProgress()
{
    // Holds the last whole percent told per row, so only a change raises an event; new rows start
    // at -1, and int() truncates, so 42.1 and then 42.7 raise one event, not two.
    toldProgress.resize(rows, -1);
    for (int row = 0; row < rows; ++row) {
        const int percent = rowProgress ? int(rowProgress(row)) : -1;
        if (percent == toldProgress.at(row))
            continue;
        toldProgress[row] = percent;
        if (percent < 0 || !QAccessible::isActive())
            continue;
        if (QAccessibleInterface *iface = QAccessible::accessibleInterface(accessibleChild(row, -1))) {
            QAccessibleValueChangeEvent event(iface, double(percent));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void DownloadListBox::updateScrollRange()
{
    const int content = rows * RowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(RowHeight / 2);
    // Scrolls from 0 to the content height less one viewport height, never below 0; 10 rows in a
    // viewport 4 rows tall give a range of 6 × RowHeight.
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
}

void DownloadListBox::paintEvent(QPaintEvent *)
{
    QPainter g(viewport());
    const int top = verticalScrollBar()->value();
    const int first = top / RowHeight;
    // Every row slot touching the viewport is painted, including a part-shown one at the bottom;
    // slots past the last row get only the background, so the empty space below the list is drawn
    // too.
    const int last = (top + viewport()->height()) / RowHeight;
    for (int row = first; row <= last; ++row) {
        const QRect cell = cellRect(row);
        g.save();
        emit CellBackgroundPaint(&g, row, cell);
        g.restore();
        if (row < rows) {
            g.save();
            // Text is painted in row coordinates clipped to the cell, so the owner paints from 0,0
            // without spilling into neighbours, and save/restore keeps one row's painter changes
            // from reaching the next.
            g.translate(cell.topLeft());
            g.setClipRect(QRect(0, 0, cell.width(), cell.height()));
            emit CellTextPaint(&g, row, cell.width(), cell.height());
            g.restore();
        }
    }
    // Where the keys act: the row, and the button in it that Space presses.
    if (ButtonLook::showsFocus(this) && ListIndex >= 0 && ListIndex < rows) {
        const QRect cell = cellRect(ListIndex);
        const QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
        g.setRenderHint(QPainter::Antialiasing, true);
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(ring, 1, Qt::DotLine));
        // With antialiasing, the half-pixel inset puts the 1-pixel dotted line on pixel centres
        // just inside the cell.
        g.drawRect(QRectF(cell).adjusted(1.5, 1.5, -1.5, -1.5));
        const QRect button = buttonRect(CurrentButton);
        if (!button.isNull()) {
            g.setPen(QPen(ring, 2));
            // The ring around the current button, shifted into the current cell, sits 2 pixels
            // outside the button.
            g.drawRoundedRect(QRectF(button.translated(cell.topLeft())).adjusted(-2, -2, 2, 2), 3, 3);
        }
    }
}

void DownloadListBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int y = p.y() + verticalScrollBar()->value();
    const int row = y / RowHeight;
    // A click below the last row goes to the base class and selects nothing; y stays in content
    // coordinates so the emitted point is relative to the row's top.
    if (p.y() < 0 || row < 0 || row >= rows) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    ListIndex = row;
    ButtonLook::focusArrived(this, Qt::MouseFocusReason);
    emit CellClick(row, p.x(), y - row * RowHeight);
}

void DownloadListBox::keyPressEvent(QKeyEvent *event)
{
    // Any modifier other than the keypad flag, such as Shift or Ctrl, leaves the key to the base
    // class.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (!plain || rows == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The current row clamped into range, so Left, Right and the press key act on row 0 while
    // there is no current row.
    const int row = qBound(0, ListIndex, rows - 1);
    const int buttons = int(rowButtons.size());
    switch (event->key()) {
    case Qt::Key_Up:
        // With no current row, Up and Down both start at the first row.
        setCurrent(ListIndex < 0 ? 0 : qMax(0, row - 1), CurrentButton);
        break;
    case Qt::Key_Down:
        setCurrent(ListIndex < 0 ? 0 : qMin(rows - 1, row + 1), CurrentButton);
        break;
    case Qt::Key_Home:
        setCurrent(0, CurrentButton);
        break;
    case Qt::Key_End:
        setCurrent(rows - 1, CurrentButton);
        break;
    case Qt::Key_Left:
        setCurrent(row, qMax(0, CurrentButton - 1));
        break;
    case Qt::Key_Right:
        // With no buttons, buttons − 1 is -1 and setCurrent clamps it back to 0.
        setCurrent(row, qMin(buttons - 1, CurrentButton + 1));
        break;
    default:
        if (!ButtonLook::isPressKey(event)) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        setCurrent(row, CurrentButton);
        // A held key presses once; its repeats only keep the row current.
        if (!event->isAutoRepeat())
            pressButton(row, CurrentButton);
        break;
    }
    event->accept();
    ButtonLook::keyPressed(this);
    viewport()->update();
}

void DownloadListBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    ButtonLook::focusArrived(this, event->reason());
    // The keys start at the first row.
    if (ListIndex < 0 && rows > 0)
        setCurrent(0, CurrentButton);
    viewport()->update();
}

void DownloadListBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void DownloadListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page step and range depend on the viewport height, so they are recomputed on each
    // resize.
    updateScrollRange();
}

void DownloadListBox::scrollContentsBy(int, int)
{
    // Painting reads the scroll value itself, so a scroll only repaints rather than moving pixels.
    viewport()->update();
}

// The second of two quick clicks arrives as a double click; here it is a click of its own.
void DownloadListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}
