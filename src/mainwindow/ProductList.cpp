#include "mainwindow/ProductList.h"

#include "controls/ButtonLook.h"
#include "controls/CustomPopUp.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "core/DownloadCode.h"
#include "core/ProductRecord.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/winMain.h"
#include "platform/Bundle.h"
#include "platform/FixedPalette.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>

namespace {

// Room for more items, growing geometrically: an exact reserve per call would copy the whole
// list on every product added one at a time.
template<typename List>
void growFor(List &list, qsizetype more)
{
    const qsizetype need = list.size() + more;
    if (list.capacity() < need)
        list.reserve(std::max(need, list.capacity() * 2));
}

} // namespace

// Rows carry no data of their own: row i is drawn from the i-th shown record. Assistive tools read
// the product's name and maker from it.
class ProductListModel : public QAbstractListModel
{
public:
    ProductListModel(ProductList *list) : QAbstractListModel(list), list(list) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // No display text: the list's own key search would move a selection the list does not draw.
        if (role != Qt::AccessibleTextRole && role != Qt::AccessibleDescriptionRole)
            return {};
        const ProductList::Record record = list->getProduct(index.row());
        if (!record)
            return {};
        return record->field(role == Qt::AccessibleTextRole ? ProductRecord::Name : ProductRecord::Company);
    }

    void append(int count)
    {
        if (count <= 0)
            return;
        beginInsertRows({}, rows, rows + count - 1);
        rows += count;
        endInsertRows();
    }
    void removeAll()
    {
        beginResetModel();
        rows = 0;
        endResetModel();
    }

private:
    ProductList *list;
    int rows = 0;
};

// Hands each row's painting to the list's own paint handlers, in cell coordinates.
class ProductListDelegate : public QStyledItemDelegate
{
public:
    explicit ProductListDelegate(ProductList *list) : QStyledItemDelegate(list), list(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect cell = option.rect;
        painter->save();
        painter->setClipRect(cell);
        painter->translate(cell.topLeft());
        list->CellBackgroundPaint(*painter, index.row(), 0, cell.width(), cell.height());
        list->CellTextPaint(*painter, index.row(), 0, cell.x(), cell.y());
        // The row the arrow keys move from, while the list has the keyboard.
        if (index.row() == list->selectedRow && ButtonLook::showsFocus(list)) {
            painter->setPen(QPen(list->palette().color(QPalette::Active, QPalette::Highlight), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(0, 0, cell.width(), cell.height()).adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {1, ProductList::DefaultRowHeight};
    }

private:
    ProductList *list;
};

// Repaints only where its knob was and is when rows come in or the list scrolls. A whole repaint
// fills the bar's full height, which the raster engine splits over the global thread pool and
// waits for: on a busy machine that wait came at every batch of rows a big catalogue hands over.
class KnobScrollBar : public QScrollBar
{
public:
    explicit KnobScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override
    {
        if (shownKnob.isNull()) {
            QScrollBar::sliderChange(change);
            return;
        }
        const QRect knob = knobRect();
        if (knob == shownKnob)
            return;
        // Across the bar, and a little past the knob's ends, where a style may draw its edge.
        const QRect both = knob | shownKnob;
        update(0, both.top() - KnobEdge, width(), both.height() + 2 * KnobEdge);
    }
    void paintEvent(QPaintEvent *e) override
    {
        // A fill or line taller than about 96 rows is split by the raster engine over a thread
        // pool the loop then waits for, a wait that grows with the machine's load: the bar is
        // drawn in bands no taller than that instead, each clipped to its own rows.
        QPaintEngine *engine = nullptr;
        {
            QPainter probe(this);
            engine = probe.paintEngine();
        }
        const QRegion whole = engine ? engine->systemClip() : QRegion();
        const QRect bounds = whole.boundingRect();
        if (bounds.height() <= BandRows) {
            QScrollBar::paintEvent(e);
        } else {
            for (int top = bounds.top(); top <= bounds.bottom(); top += BandRows) {
                engine->setSystemClip(whole & QRect(bounds.left(), top, bounds.width(), BandRows));
                QScrollBar::paintEvent(e);
            }
            engine->setSystemClip(whole);
        }
        shownKnob = knobRect();
    }

private:
    static constexpr int KnobEdge = 3;
    static constexpr int BandRows = 88;
    QRect knobRect() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    }
    QRect shownKnob; // as last drawn
};

ProductList::ProductList(QWidget *parent) : QListView(parent)
{
    listModel = new ProductListModel(this);
    setModel(listModel);
    setItemDelegate(new ProductListDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new KnobScrollBar(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(DefaultRowHeight);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only the arrow keys and explicit selection by id move the view.
    setAutoScroll(false);
}

ProductList::~ProductList() = default;

int ProductList::RowCount() const { return listModel->rowCount(); }

QString ProductList::fieldOf(const Record &record, const QString &key)
{
    return record ? record->value(key) : QString();
}

bool ProductList::equalsNoCase(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString ProductList::FormatIconName(const QString &format)
{
    QString name = format.section(QLatin1Char(','), 0, 0);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('&'), QLatin1Char('_'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.remove(QLatin1Char('-'));
    return name.toLower() + QStringLiteral(".png");
}

void ProductList::removeAllRows() { listModel->removeAll(); }

void ProductList::appendRows(int count) { listModel->append(count); }

void ProductList::takeRecord(const Record &record, bool &newCategory, bool &newFormat)
{
    // The record came folded and its names taken apart from the reader: only texts not met
    // before in this list are looked at here.
    if (record->shared(ProductRecord::HasCat)->yes)
        newCategory |= categoryNames.collect(record->shared(ProductRecord::Category));
    if (record->shared(ProductRecord::HasFormat)->yes)
        newFormat |= formatNames.collect(record->shared(ProductRecord::Format));
    productsList.append(record);
    productsListShow.append(record);
}

void ProductList::addProduct(Record record)
{
    if (!record)
        return;
    addProducts({record});
}

void ProductList::addProducts(const QList<Record> &records)
{
    bool newCategory = false, newFormat = false;
    int added = 0;
    growFor(productsList, records.size());
    growFor(productsListShow, records.size());
    for (const Record &record : records) {
        if (!record)
            continue;
        takeRecord(record, newCategory, newFormat);
        ++added;
    }
    appendRows(added);
    if (newCategory)
        updateCategoryPopUp();
    if (newFormat)
        updateFormatPopUp();
}

bool ProductList::Names::collect(const SharedTextRef &value)
{
    // Catalogues repeat the same few values: a value seen before has no new name.
    if (values.contains(value.data()))
        return false;
    values.insert(value.data(), value);
    bool added = false;
    for (qsizetype i = 0; i < value->names.size(); ++i) {
        const QString &key = value->foldedNames.at(i);
        if (known.contains(key))
            continue;
        known.insert(key);
        list.append(value->names.at(i));
        added = true;
    }
    return added;
}

void ProductList::Names::clear()
{
    list.clear();
    known.clear();
    values.clear();
    shown = 0;
}

void ProductList::updateCategoryPopUp()
{
    rebuildPopUp(categoryPopUp, categoryNames);
    categoryPopUpFilled = categoryPopUp != nullptr;
}

void ProductList::updateFormatPopUp()
{
    rebuildPopUp(formatPopUp, formatNames);
    formatPopUpFilled = formatPopUp != nullptr;
}

void ProductList::rebuildPopUp(CustomPopUp *popUp, Names &names)
{
    if (!popUp)
        return;
    // Names only grow between clears: while the pop-up still holds exactly what this list put in
    // since then, the new names are appended, so a list filled one product at a time costs one
    // row per new name instead of a rebuild each.
    if (names.shownIn != popUp || names.shown == 0 || popUp->RowCount() != names.shown + 2) {
        popUp->DeleteAllRows();
        popUp->AddRow(QStringLiteral("All"));
        popUp->AddSeparator();
        names.shown = 0;
    }
    for (qsizetype i = names.shown; i < names.list.size(); ++i)
        popUp->AddRow(names.list.at(i));
    names.shown = names.list.size();
    names.shownIn = popUp;
    popUp->setListIndex(0);
}

QString ProductList::popUpFilter(CustomPopUp *popUp, bool filled) const
{
    // A pop-up this list never filled still shows the layout's initial text: that is no choice.
    if (!popUp || !filled)
        return {};
    const QString text = popUp->Text();
    if (equalsNoCase(text, QStringLiteral("All")))
        return {};
    return text;
}

void ProductList::DeleteAllCategories()
{
    categoryNames.clear();
}

void ProductList::DeleteAllNamesShown()
{
    categoryNames.clear();
    formatNames.clear();
    if (categoryPopUpFilled)
        updateCategoryPopUp();
    if (formatPopUpFilled)
        updateFormatPopUp();
}

void ProductList::DeleteAllFormats()
{
    formatNames.clear();
}

void ProductList::ResetAll()
{
    productsList.clear();
    productsListShow.clear();
    removeAllRows();
}

void ProductList::RefreshList()
{
    verticalScrollBar()->setValue(0);
    selectedRow = -1;
    removeAllRows();
    viewport()->update();
    productsListShow.clear();
    textSearchList.clear();
    categorySearchList.clear();

    const QString search = searchField ? searchField->text() : QString();
    const QString category = popUpFilter(categoryPopUp, categoryPopUpFilled);
    const QString format = popUpFilter(formatPopUp, formatPopUpFilled);

    if (search.isEmpty() && category.isEmpty() && format.isEmpty()) {
        productsListShow = productsList;
    } else {
        // Three stages in list order; each test is a substring test ignoring letter case.
        const QString c = category.toCaseFolded();
        const QString f = format.toCaseFolded();
        for (const Record &r : std::as_const(productsList)) {
            if (search.isEmpty() || r->fieldContains(ProductRecord::Name, search))
                textSearchList.append(r);
        }
        for (const Record &r : std::as_const(textSearchList)) {
            if (c.isEmpty() || (r->shared(ProductRecord::HasCat)->yes && r->shared(ProductRecord::Category)->folded.contains(c)))
                categorySearchList.append(r);
        }
        for (const Record &r : std::as_const(categorySearchList)) {
            if (f.isEmpty() || (r->shared(ProductRecord::HasFormat)->yes && r->shared(ProductRecord::Format)->folded.contains(f)))
                productsListShow.append(r);
        }
    }
    appendRows(int(productsListShow.size()));
    SelectFirstProduct();
}

void ProductList::ShowProducts(const QString &codeType)
{
    Q_UNUSED(codeType);
    selectedRow = -1;
    removeAllRows();
    viewport()->update();
    productsListShow.clear();
    const QString pricePoint = DownloadCode::pricePoint;
    for (const Record &r : std::as_const(productsList))
        if (equalsNoCase(fieldOf(r, QStringLiteral("price_point")), pricePoint))
            productsListShow.append(r);
    productsList.clear();
    DeleteAllCategories();
    DeleteAllFormats();
    const QList<Record> shown = std::exchange(productsListShow, {});
    bool newCategory = false, newFormat = false;
    for (const Record &r : shown)
        takeRecord(r, newCategory, newFormat);
    appendRows(int(productsListShow.size()));
    if (newCategory)
        updateCategoryPopUp();
    if (newFormat)
        updateFormatPopUp();
    SelectFirstProduct();
}

ProductList::Record ProductList::getProduct(int row) const
{
    if (row < 0 || row >= productsListShow.size())
        return {};
    return productsListShow.at(row);
}

ProductList::Record ProductList::ReturnProductByRow(int row) const { return getProduct(row); }

QString ProductList::returnProductID(int row) const { return fieldOf(getProduct(row), QStringLiteral("id")); }

ProductList::Record ProductList::ReturnProductByProductID(const QString &id) const
{
    for (const Record &r : productsList)
        if (equalsNoCase(fieldOf(r, QStringLiteral("id")), id))
            return r;
    return {};
}

void ProductList::selectListBoxRow(int row)
{
    const QModelIndex index = listModel->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void ProductList::showSelected(int row, const QString &id)
{
    winMain *w = winMain::existing();
    if (!w)
        return;
    w->lbLoadHTML(id);
    w->tmpProduct = getProduct(row);
    if (w->PlayDemoSounds1) {
        w->PlayDemoSounds1->ResetDemo();
        FillDemoPlayer(w->PlayDemoSounds1, w->tmpProduct);
    }
}

void ProductList::FillDemoPlayer(PlayDemoSounds *player, const Record &record)
{
    if (!player || !record)
        return;
    static const char *const keys[] = {"demo1", "demo2", "demo3", "demo4", "demodownload"};
    for (const char *key : keys) {
        const QString value = fieldOf(record, QString::fromLatin1(key));
        if (!value.isEmpty())
            player->AddDemoFile(value, QString::fromLatin1(key));
    }
}

void ProductList::SelectFirstProduct()
{
    if (RowCount() == 0)
        return;
    if (!SearchFieldFocus)
        setFocus();
    selectListBoxRow(0);
    selectedRow = 0;
    viewport()->update();
    showSelected(0, fieldOf(productsListShow.at(0), QStringLiteral("id")));
}

void ProductList::SelectProductbyID(const QString &id)
{
    if (RowCount() == 0)
        return;
    if (equalsNoCase(id, QStringLiteral("9999"))) {
        SelectFirstProduct();
        return;
    }
    if (!SearchFieldFocus)
        setFocus();
    for (int i = 0; i < productsListShow.size(); ++i) {
        if (!equalsNoCase(fieldOf(productsListShow.at(i), QStringLiteral("id")), id))
            continue;
        selectListBoxRow(i);
        selectedRow = i;
        executeDelayedItemsLayout();
        scrollTo(listModel->index(i, 0), QAbstractItemView::PositionAtTop);
        viewport()->update();
        showSelected(i, id);
    }
}

void ProductList::DeselctItem()
{
    if (selectedRow >= 0 && selectedRow < RowCount())
        selectionModel()->select(listModel->index(selectedRow, 0), QItemSelectionModel::Deselect);
    selectedRow = -1;
    viewport()->update();
}

bool ProductList::CellBackgroundPaint(QPainter &g, int row, int column, int width, int height)
{
    Q_UNUSED(column);
    // A selection left over from emptied rows is not drawn on the empty places below them.
    if (row == selectedRow && row < RowCount())
        DrawGradient(g, width, height);
    else
        g.fillRect(0, 0, width, height, row % 2 == 0 ? AppColors::LISTBOX_EVEN_COLOR : AppColors::LISTBOX_ODD_COLOR);
    return true;
}

void ProductList::DrawGradient(QPainter &g, int width, int height)
{
    if (height <= 0)
        return;
    const QColor s = AppColors::LISTBOX_SELECTION_START;
    const QColor e = AppColors::LISTBOX_SELECTION_END;
    auto channel = [height](int end, int start, int j) {
        return int(end - double((end - start) * j) / height);
    };
    for (int j = 0; j <= height; j += 2) {
        const QColor c(channel(e.red(), s.red(), j), channel(e.green(), s.green(), j),
                       channel(e.blue(), s.blue(), j));
        // Five one-pixel lines from j down; the next step paints over the last three.
        g.fillRect(0, j, width + 1, 5, c);
    }
}

bool ProductList::CellTextPaint(QPainter &g, int row, int column, int x, int y)
{
    Q_UNUSED(column);
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (row > RowCount() - 1 || productsListShow.isEmpty() || row < 0)
        return false;
    const Record &r = productsListShow.at(row);

    const QPixmap icon = Pictures::sharpest(Bundle::resourcePath(FormatIconName(r->field(ProductRecord::Format))));
    if (!icon.isNull())
        g.drawPixmap(QRect(0, 5, 38, 38), icon);

    QFont f = font();
    f.setBold(false);
    f.setPixelSize(12);
    g.setFont(f);
    g.setPen(row == selectedRow ? AppColors::LISTBOX_TEXTCOLOR : AppColors::LISTBOX_TEXTCOLOR_SELECTED);
    g.drawText(QPoint(50, 20), r->field(ProductRecord::Name));

    f.setPixelSize(11);
    g.setFont(f);
    // The maker's grey made dark enough to read on the row (the selection's darker end).
    const QColor under = row == selectedRow ? AppColors::LISTBOX_SELECTION_START
                                            : row % 2 == 0 ? AppColors::LISTBOX_EVEN_COLOR : AppColors::LISTBOX_ODD_COLOR;
    g.setPen(FixedPalette::readableOn(
        row == selectedRow ? AppColors::LISTBOX_TEXTCOLOR2 : AppColors::LISTBOX_TEXTCOLOR2_SELECTED, under));
    g.drawText(QPoint(50, 35), r->field(ProductRecord::Company));
    return false;
}

void ProductList::paintEvent(QPaintEvent *event)
{
    // Rows just added are laid out before they are drawn, never left blank.
    executeDelayedItemsLayout();
    QListView::paintEvent(event);
    // The bands go on below the last product down to the list's bottom edge.
    const int h = DefaultRowHeight;
    const int offset = verticalOffset();
    const int first = qMax(RowCount(), offset / h);
    QPainter p(viewport());
    for (int row = first; row * h - offset < viewport()->height(); ++row) {
        p.save();
        p.translate(0, row * h - offset);
        p.setClipRect(0, 0, viewport()->width(), h);
        CellBackgroundPaint(p, row, 0, viewport()->width(), h);
        p.restore();
    }
}

void ProductList::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    ButtonLook::focusArrived(this, event->reason());
    viewport()->update();
}

void ProductList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void ProductList::mousePressEvent(QMouseEvent *event)
{
    ButtonLook::focusArrived(this, Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        const QRect cell = visualRect(index);
        const QPoint pos = event->position().toPoint();
        emit CellClick(index.row(), 0, pos.x() - cell.x(), pos.y() - cell.y());
    }
    QListView::mousePressEvent(event);
}

void ProductList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        ButtonLook::keyPressed(this);
        viewport()->update();
    }
    QString key = event->text();
    switch (event->key()) {
    case Qt::Key_Up: key = QString(QChar(30)); break;
    case Qt::Key_Down: key = QString(QChar(31)); break;
    case Qt::Key_Left: key = QString(QChar(28)); break;
    case Qt::Key_Right: key = QString(QChar(29)); break;
    default: break;
    }
    emit KeyDown(key);
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // The window's handler has moved the selection; keep it in view.
        if (selectedRow >= 0)
            scrollTo(listModel->index(selectedRow, 0));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
