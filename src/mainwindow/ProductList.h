#pragma once
// The catalogue list: holds the store's products, filters them and draws its own rows.
#include <QHash>
#include <QList>
#include <QListView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/ProductRecord.h"

class CustomPopUp;
class QLineEdit;
class QPainter;
class ProductListModel;
class PlayDemoSounds;

class ProductList : public QListView
{
    Q_OBJECT
public:
    using Record = std::shared_ptr<ProductRecord>;

    explicit ProductList(QWidget *parent = nullptr);
    ~ProductList() override;

    // Filter controls, attached by the main window when it opens.
    CustomPopUp *categoryPopUp = nullptr;
    CustomPopUp *formatPopUp = nullptr;
    QLineEdit *searchField = nullptr;

    QList<Record> categorySearchList;
    QList<Record> textSearchList;
    bool SearchFieldFocus = false;
    int selectedRow = -1;

    virtual bool CellBackgroundPaint(QPainter &g, int row, int column, int width, int height);
    virtual bool CellTextPaint(QPainter &g, int row, int column, int x, int y);
    virtual void addProduct(Record record);
    // Adds many records at once: rows in one insertion, each pop-up rebuilt at most once.
    void addProducts(const QList<Record> &records);
    virtual void DeleteAllCategories();
    virtual void DeleteAllFormats();
    // Forgets every name and shows none in the pop-ups: the rows of a reply that is taken back
    // leave no names to choose.
    void DeleteAllNamesShown();
    virtual void DeselctItem();
    virtual void DrawGradient(QPainter &g, int width, int height);
    virtual Record getProduct(int row) const;
    virtual void RefreshList();
    virtual void ResetAll();
    virtual Record ReturnProductByProductID(const QString &id) const;
    virtual Record ReturnProductByRow(int row) const;
    virtual QString returnProductID(int row) const;
    virtual void SelectFirstProduct();
    virtual void SelectProductbyID(const QString &id);
    virtual void ShowProducts(const QString &codeType);

    // The file name of a product's format icon, from its "format" value.
    static QString FormatIconName(const QString &format);

    // A record's value under a key; empty when the record or the key is missing.
    static QString fieldOf(const Record &record, const QString &key);

    // Hands the record's non-empty demo values to the player, demo1..demo4 then demodownload.
    static void FillDemoPlayer(PlayDemoSounds *player, const Record &record);

    // The row height of every row.
    static constexpr int DefaultRowHeight = 48;

    // Selects the row in the list box itself (its own selection, not selectedRow).
    void selectListBoxRow(int row);

    // Rows of the list box (always the number of shown records).
    int RowCount() const;

signals:
    // Raised for a click on a product row, before the list box selects it.
    void CellClick(int row, int column, int x, int y);
    // Raised for every key pressed while the list has the focus; arrow keys arrive as
    // the characters 30 (up) and 31 (down).
    void KeyDown(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class ProductListDelegate;

    static bool equalsNoCase(const QString &a, const QString &b);

    // Keeps one record's data and its filter names; the caller appends the row and rebuilds pop-ups.
    void takeRecord(const Record &record, bool &newCategory, bool &newFormat);
    void updateCategoryPopUp();
    void updateFormatPopUp();
    struct Names;
    void rebuildPopUp(CustomPopUp *popUp, Names &names);
    // The pop-up's chosen text as a filter; empty for "no filter".
    QString popUpFilter(CustomPopUp *popUp, bool filled) const;
    void removeAllRows();
    void appendRows(int count);
    // Hands the selected product to the main window: details page, tmpProduct, demo player.
    void showSelected(int row, const QString &id);

    // A pop-up's names in order of arrival, with set lookups that do not grow with the list.
    struct Names {
        QStringList list;
        QSet<QString> known; // the names, case-folded
        // Values already taken apart; held, so that a value's address is never another's.
        QHash<const SharedText *, SharedTextRef> values;
        qsizetype shown = 0; // names put into the pop-up since the last clear
        const CustomPopUp *shownIn = nullptr;
        // Adds the value's new names; answers whether there were any.
        bool collect(const SharedTextRef &value);
        void clear();
    };
    Names categoryNames;
    Names formatNames;
    QList<Record> productsList;
    QList<Record> productsListShow;
    // Whether the pop-up has been filled by this list at least once.
    bool categoryPopUpFilled = false;
    bool formatPopUpFilled = false;

    ProductListModel *listModel = nullptr;
};
