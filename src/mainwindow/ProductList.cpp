#include "mainwindow/ProductList.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>

// Rows carry no data of their own: row i is drawn from the i-th shown record.
class ProductListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows; }
    QVariant data(const QModelIndex &, int) const override { return {}; }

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
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {1, ProductList::DefaultRowHeight};
    }

private:
    ProductList *list;
};

ProductList::ProductList(QWidget *parent) : QListView(parent)
{
    model = new ProductListModel(this);
    setModel(model);
    setItemDelegate(new ProductListDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(DefaultRowHeight);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only the arrow keys and explicit selection by id move the view.
    setAutoScroll(false);
}

ProductList::~ProductList() = default;

int ProductList::RowCount() const { return model->rowCount(); }

QString ProductList::field(const Record &record, const QString &key)
{
    Q_UNUSED(record);
    Q_UNUSED(key);
    return {};
}

bool ProductList::equalsNoCase(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool ProductList::containsNoCase(const QString &haystack, const QString &needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}

QString ProductList::FormatIconName(const QString &format)
{
    QString name = format.section(QLatin1Char(','), 0, 0);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('&'), QLatin1Char('_'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.remove(QLatin1Char('-'));
    return name.toLower() + QStringLiteral(".png");
}

void ProductList::removeAllRows() { model->removeAll(); }

void ProductList::appendRows(int count) { model->append(count); }

void ProductList::addProduct(Record record)
{
    if (!record)
        return;
    productsList.append(record);
    productsListShow.append(record);
    appendRows(1);
    if (equalsNoCase(field(record, QStringLiteral("hasCat")), QStringLiteral("yes")))
        collectNames(field(record, QStringLiteral("category")), categoryList, true);
    if (equalsNoCase(field(record, QStringLiteral("hasFormat")), QStringLiteral("yes")))
        collectNames(field(record, QStringLiteral("format")), formatList, false);
}

void ProductList::collectNames(const QString &value, QStringList &names, bool category)
{
    const QStringList parts = value.split(QLatin1Char(','));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        bool known = false;
        for (const QString &name : std::as_const(names)) {
            if (equalsNoCase(name, part)) {
                known = true;
                break;
            }
        }
        if (known)
            continue;
        names.append(part);
        if (category)
            updateCategoryPopUp();
        else
            updateFormatPopUp();
    }
}

void ProductList::updateCategoryPopUp()
{
    rebuildPopUp(categoryPopUp, categoryList);
    categoryPopUpFilled = categoryPopUp != nullptr;
}

void ProductList::updateFormatPopUp()
{
    rebuildPopUp(formatPopUp, formatList);
    formatPopUpFilled = formatPopUp != nullptr;
}

void ProductList::rebuildPopUp(CustomPopUp *popUp, const QStringList &names)
{
    Q_UNUSED(popUp);
    Q_UNUSED(names);
}

QString ProductList::popUpFilter(CustomPopUp *popUp, bool filled) const
{
    Q_UNUSED(popUp);
    Q_UNUSED(filled);
    return {};
}

void ProductList::DeleteAllCategories() { categoryList.clear(); }

void ProductList::DeleteAllFormats() { formatList.clear(); }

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
        for (const Record &r : std::as_const(productsList))
            if (search.isEmpty() || containsNoCase(field(r, QStringLiteral("name")), search))
                textSearchList.append(r);
        for (const Record &r : std::as_const(textSearchList))
            if (category.isEmpty()
                || (equalsNoCase(field(r, QStringLiteral("hasCat")), QStringLiteral("yes"))
                    && containsNoCase(field(r, QStringLiteral("category")), category)))
                categorySearchList.append(r);
        for (const Record &r : std::as_const(categorySearchList))
            if (format.isEmpty()
                || (equalsNoCase(field(r, QStringLiteral("hasFormat")), QStringLiteral("yes"))
                    && containsNoCase(field(r, QStringLiteral("format")), format)))
                productsListShow.append(r);
    }
    appendRows(int(productsListShow.size()));
    SelectFirstProduct();
}

void ProductList::ShowProducts(const QString &codeType)
{
    Q_UNUSED(codeType);
}

ProductList::Record ProductList::getProduct(int row) const
{
    if (row < 0 || row >= productsListShow.size())
        return {};
    return productsListShow.at(row);
}

ProductList::Record ProductList::ReturnProductByRow(int row) const { return getProduct(row); }

QString ProductList::returnProductID(int row) const { return field(getProduct(row), QStringLiteral("id")); }

ProductList::Record ProductList::ReturnProductByProductID(const QString &id) const
{
    for (const Record &r : productsList)
        if (equalsNoCase(field(r, QStringLiteral("id")), id))
            return r;
    return {};
}

void ProductList::selectListBoxRow(int row)
{
    const QModelIndex index = model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void ProductList::showSelected(int row, const QString &id)
{
    Q_UNUSED(row);
    Q_UNUSED(id);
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
    showSelected(0, field(productsListShow.at(0), QStringLiteral("id")));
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
        if (!equalsNoCase(field(productsListShow.at(i), QStringLiteral("id")), id))
            continue;
        selectListBoxRow(i);
        selectedRow = i;
        executeDelayedItemsLayout();
        scrollTo(model->index(i, 0), QAbstractItemView::PositionAtTop);
        viewport()->update();
        showSelected(i, id);
    }
}

void ProductList::DeselctItem()
{
    if (selectedRow >= 0 && selectedRow < RowCount())
        selectionModel()->select(model->index(selectedRow, 0), QItemSelectionModel::Deselect);
    selectedRow = -1;
    viewport()->update();
}

bool ProductList::CellBackgroundPaint(QPainter &g, int row, int column, int width, int height)
{
    Q_UNUSED(column);
    if (row == selectedRow)
        DrawGradient(g, width, height);
    else
        g.fillRect(0, 0, width, height, row % 2 == 0 ? QColor(0xEB, 0xEB, 0xEB) : QColor(0xE4, 0xE4, 0xE4));
    return true;
}

void ProductList::DrawGradient(QPainter &g, int width, int height)
{
    Q_UNUSED(g);
    Q_UNUSED(width);
    Q_UNUSED(height);
}

bool ProductList::CellTextPaint(QPainter &g, int row, int column, int x, int y)
{
    Q_UNUSED(g);
    Q_UNUSED(row);
    Q_UNUSED(column);
    Q_UNUSED(x);
    Q_UNUSED(y);
    return false;
}

void ProductList::paintEvent(QPaintEvent *event)
{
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

void ProductList::mousePressEvent(QMouseEvent *event)
{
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
            scrollTo(model->index(selectedRow, 0));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
