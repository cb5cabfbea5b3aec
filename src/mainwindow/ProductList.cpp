#include "mainwindow/ProductList.h"

#include "controls/CustomPopUp.h"
#include "core/AppColors.h"
#include "core/DownloadCode.h"
#include "core/ProductRecord.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/winMain.h"
#include "platform/Bundle.h"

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
    listModel = new ProductListModel(this);
    setModel(listModel);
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

ProductList::FilterKeys ProductList::filterKeys(const Record &record)
{
    FilterKeys k;
    k.name = fieldOf(record, QStringLiteral("name")).toCaseFolded();
    k.hasCat = equalsNoCase(fieldOf(record, QStringLiteral("hasCat")), QStringLiteral("yes"));
    k.hasFormat = equalsNoCase(fieldOf(record, QStringLiteral("hasFormat")), QStringLiteral("yes"));
    if (k.hasCat)
        k.category = fieldOf(record, QStringLiteral("category")).toCaseFolded();
    if (k.hasFormat)
        k.format = fieldOf(record, QStringLiteral("format")).toCaseFolded();
    return k;
}

void ProductList::takeRecord(const Record &record, bool &newCategory, bool &newFormat)
{
    productsList.append(record);
    productsKeys.append(filterKeys(record));
    productsListShow.append(record);
    if (equalsNoCase(fieldOf(record, QStringLiteral("hasCat")), QStringLiteral("yes")))
        newCategory |= collectNames(fieldOf(record, QStringLiteral("category")), categoryList, categoryKnown);
    if (equalsNoCase(fieldOf(record, QStringLiteral("hasFormat")), QStringLiteral("yes")))
        newFormat |= collectNames(fieldOf(record, QStringLiteral("format")), formatList, formatKnown);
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
    productsList.reserve(productsList.size() + records.size());
    productsKeys.reserve(productsKeys.size() + records.size());
    productsListShow.reserve(productsListShow.size() + records.size());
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

bool ProductList::collectNames(const QString &value, QStringList &names, QSet<QString> &known)
{
    bool added = false;
    for (QStringView part : QStringView(value).split(QLatin1Char(','))) {
        if (part.isEmpty())
            continue;
        QString name = part.toString();
        QString key = name.toCaseFolded();
        if (known.contains(key))
            continue;
        known.insert(std::move(key));
        names.append(std::move(name));
        added = true;
    }
    return added;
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
    if (!popUp)
        return;
    popUp->DeleteAllRows();
    popUp->AddRow(QStringLiteral("All"));
    popUp->AddSeparator();
    for (const QString &name : names)
        popUp->AddRow(name);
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
    categoryList.clear();
    categoryKnown.clear();
}

void ProductList::DeleteAllFormats()
{
    formatList.clear();
    formatKnown.clear();
}

void ProductList::ResetAll()
{
    productsList.clear();
    productsKeys.clear();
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
        const QString s = search.toCaseFolded();
        const QString c = category.toCaseFolded();
        const QString f = format.toCaseFolded();
        QList<int> stage;
        stage.reserve(productsList.size());
        for (int i = 0; i < productsList.size(); ++i) {
            if (s.isEmpty() || productsKeys.at(i).name.contains(s)) {
                textSearchList.append(productsList.at(i));
                stage.append(i);
            }
        }
        QList<int> next;
        next.reserve(stage.size());
        for (int i : std::as_const(stage)) {
            const FilterKeys &k = productsKeys.at(i);
            if (c.isEmpty() || (k.hasCat && k.category.contains(c))) {
                categorySearchList.append(productsList.at(i));
                next.append(i);
            }
        }
        for (int i : std::as_const(next)) {
            const FilterKeys &k = productsKeys.at(i);
            if (f.isEmpty() || (k.hasFormat && k.format.contains(f)))
                productsListShow.append(productsList.at(i));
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
    productsKeys.clear();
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

    const QPixmap icon(Bundle::resourcePath(FormatIconName(fieldOf(r, QStringLiteral("format")))));
    if (!icon.isNull())
        g.drawPixmap(QRect(0, 5, 38, 38), icon);

    QFont f = font();
    f.setBold(false);
    f.setPixelSize(12);
    g.setFont(f);
    g.setPen(row == selectedRow ? AppColors::LISTBOX_TEXTCOLOR : AppColors::LISTBOX_TEXTCOLOR_SELECTED);
    g.drawText(QPoint(50, 20), fieldOf(r, QStringLiteral("name")));

    f.setPixelSize(11);
    g.setFont(f);
    g.setPen(row == selectedRow ? AppColors::LISTBOX_TEXTCOLOR2 : AppColors::LISTBOX_TEXTCOLOR2_SELECTED);
    g.drawText(QPoint(50, 35), fieldOf(r, QStringLiteral("company")));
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
            scrollTo(listModel->index(selectedRow, 0));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
