// The catalogue list: names collected into the pop-ups, the filter pass, the price-point
// narrowing, the lookups, the selection and the drawing of its rows.
#include "controls/CustomPopUp.h"
#include "core/AppColors.h"
#include "core/DownloadCode.h"
#include "core/ProductRecord.h"
#include "mainwindow/ProductList.h"
#include "platform/FixedPalette.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Record = ProductList::Record;

// A record as the product-list parser builds it: every key given, plus hasCat/hasFormat.
Record product(const QString &id, const QString &name, const QString &category = {},
               const QString &format = {}, const QString &price = "9.95")
{
    // Each key the tests read is set here, so lookups read a value and never an absent key;
    // callers change single keys afterwards, as addFixture does for product 3.
    auto r = std::make_shared<ProductRecord>();
    r->setValue("id", id);
    r->setValue("name", name);
    r->setValue("company", "Maker " + id);
    r->setValue("category", category);
    r->setValue("format", format);
    r->setValue("price_point", price);
    // An empty category gives "no" and any other gives "yes"; "hasFormat" follows the same rule
    // for the format.
    r->setValue("hasCat", category.isEmpty() ? "no" : "yes");
    r->setValue("hasFormat", format.isEmpty() ? "no" : "yes");
    // The demo keys get empty strings only so that the record carries the same set of keys as a
    // parsed one.
    for (const char *k : {"demo1", "demo2", "demo3", "demo4", "demodownload"})
        r->setValue(k, QString());
    return r;
}

// Reads the "id" field of each shown row, top to bottom, so comparing the result with a list
// checks both which products passed and their order.
QStringList ids(ProductList *list)
{
    QStringList out;
    for (int row = 0; row < list->RowCount(); ++row)
        out << ProductList::fieldOf(list->getProduct(row), "id");
    return out;
}

// What the user sees when opening the pop-up: its menu rows, separators as "-".
QStringList menuRows(CustomPopUp *popUp)
{
    // Opens the pop-up as a click would. A pop-up with no menu yields a one-item list that differs
    // from every expected row list, the empty list included, so the comparison fails instead of
    // crashing.
    QTest::mouseClick(popUp, Qt::LeftButton);
    QMenu *menu = popUp->currentMenu();
    if (!menu)
        return {"<no menu>"};
    QStringList rows;
    // The row value is the action's data, not its visible label, and each separator becomes "-".
    for (QAction *a : menu->actions())
        rows << (a->isSeparator() ? QString("-") : a->data().toString());
    // The menu is closed so the next call on this pop-up starts with no menu open.
    menu->close();
    return rows;
}

// Picks a row in the pop-up's menu as the user would.
bool pick(CustomPopUp *popUp, const QString &row)
{
    // Returns false when the pop-up has no menu or no row carries the given value; callers wrap it
    // in QVERIFY, so a missing row fails the test.
    QTest::mouseClick(popUp, Qt::LeftButton);
    QMenu *menu = popUp->currentMenu();
    if (!menu)
        return false;
    for (QAction *a : menu->actions()) {
        // Separators are skipped, so a category spelled "separator", which shows as a separator
        // row in popUpRows, can never be picked.
        if (!a->isSeparator() && a->data().toString() == row) {
            a->trigger();
            menu->close();
            return true;
        }
    }
    menu->close();
    return false;
}

// Collects the regions a widget is asked to paint.
class PaintSpy : public QObject
{
public:
    // Holds a pointer to a region the caller owns; in scrollBarRepaintsOnlyItsKnob both live on
    // the same stack frame.
    explicit PaintSpy(QRegion *into) : into(into) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Regions add up across paint events until the caller empties the region.
        if (e->type() == QEvent::Paint)
            *into += static_cast<QPaintEvent *>(e)->region();
        // Returning false lets each paint event through, so the spy does not change what gets
        // drawn.
        return false;
    }

private:
    QRegion *into;
};

// Records the rows each drawing of a scroll bar may touch: its paint engine's clip, in the
// window's pixels.
class BandRecorder : public QProxyStyle
{
public:
    // Mutable because the drawing override is const; there is one entry per scroll-bar drawing
    // call.
    mutable QList<QRect> clips;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        // Only scroll-bar drawings are recorded; the bounding rectangle of the clip is what
        // scrollBarIsDrawnInShortBands compares with 96 rows.
        if (control == CC_ScrollBar)
            clips << painter->paintEngine()->systemClip().boundingRect();
        // Drawing still goes to the base style, so the bar looks the same while it is recorded.
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

} // namespace

// Each test function gets a fresh window from init, with the list wired to the two pop-ups and the
// search field, and cleanup deletes it.
class tst_productlist : public QObject
{
    Q_OBJECT

    QWidget *window = nullptr;
    // All four widgets are children of window, so deleting window in cleanup frees them, and init
    // creates new ones before the next test.
    ProductList *list = nullptr;
    CustomPopUp *category = nullptr;
    CustomPopUp *format = nullptr;
    QLineEdit *search = nullptr;

    // Six products chosen for the filter cases. Names 1 to 3 hold "drum" in different cases, the
    // categories and formats mix commas, slashes and blanks, products 2 and 3 share the price
    // 19.95, and product 6's category is named "All".
    void addFixture()
    {
        list->addProduct(product("1", "Deep Drum Loops", "Drums,Loops", "WAV,REX2", "9.95"));
        list->addProduct(product("2", "Bass Drum Hits", "Drum & Bass, House", "WAV/AIFF", "19.95"));
        // A category value that its "hasCat" says not to read.
        Record three = product("3", "DRUMMER Kit", "Drums", "Kontakt", "19.95");
        // Set after product() has written "yes", so the "Drums" value is present but must not be
        // read.
        three->setValue("hasCat", "no");
        list->addProduct(three);
        list->addProduct(product("4", "Vocal Chops", "Bass Loops", "", "29.95"));
        list->addProduct(product("5", "Space Pads", "Synth,Bass", "Kontakt,WAV", "9.95"));
        list->addProduct(product("6", "Pads Two", "All", "Apple Loops", "9.95"));
    }

private slots:
    // Run once, before init builds any list, so the colours that drawing checks are in place.
    void initTestCase() { AppColors::init(); }

    void init()
    {
        window = new QWidget;
        // A 500 x 800 window holds the list at 369 x 480; the comparison bar in
        // scrollBarIsDrawnInShortBands goes at x 400, beside the list.
        window->resize(500, 800);
        search = new QLineEdit(window);
        category = new CustomPopUp(window);
        category->setGeometry(0, 0, 300, 28);
        format = new CustomPopUp(window);
        format->setGeometry(0, 30, 300, 28);
        // As the main window's layout creates them.
        category->setListIndex(0);
        category->setText("0");
        format->setListIndex(0);
        format->setText("0");
        list = new ProductList(window);
        list->setGeometry(0, 60, 369, 480);
        // The list reaches its pop-ups and search field only through these pointers;
        // detachedControlsFilterNothing covers a list without them.
        list->formatPopUp = format;
        list->categoryPopUp = category;
        list->searchField = search;
        window->show();
        // Waits until the window is shown on screen, so that grabs, screen captures and paint
        // events reflect real drawing.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    // Worked examples. "WAV / AIFF" is lower-cased and its blank, slash and blank each become "_",
    // giving "wav___aiff". "Multi-Format,REX" keeps only the text before the first comma and loses
    // its dash. "A - B" keeps two underscores for the two blanks while the dash disappears.
    void iconName_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file");
        QTest::newRow("slash and blanks") << "WAV / AIFF" << "wav___aiff.png";
        QTest::newRow("first format only") << "Multi-Format,REX" << "multiformat.png";
        QTest::newRow("ampersand") << "Drum & Bass" << "drum___bass.png";
        QTest::newRow("blank before dash removal") << "A - B" << "a__b.png";
        // The leading blank turns into "_" and is not trimmed; an empty format still gets the
        // ".png" suffix.
        QTest::newRow("leading blank kept") << " WAV,REX" << "_wav.png";
        QTest::newRow("empty") << "" << ".png";
    }
    void iconName()
    {
        QFETCH(QString, format);
        QFETCH(QString, file);
        QCOMPARE(ProductList::FormatIconName(format), file);
    }

    // Worked example for the first row: "Drums", "Loops" and "Bass" are new names, while "loops",
    // "Drums" and "LOOPS" repeat one in other letters and are dropped. Each non-empty result
    // starts with "All" and a separator.
    void popUpRows_data()
    {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("first spelling wins, case ignored")
            << QStringList{"Drums,Loops", "loops,Bass", "Drums", "LOOPS"}
            << QStringList{"All", "-", "Drums", "Loops", "Bass"};
        // Parts are not trimmed, so " Techno" after the comma and "Techno" alone are two different
        // names.
        QTest::newRow("blanks are kept") << QStringList{"House, Techno", "Techno"}
                                         << QStringList{"All", "-", "House", " Techno", "Techno"};
        QTest::newRow("empty parts skipped") << QStringList{",Drums,,"} << QStringList{"All", "-", "Drums"};
        QTest::newRow("ampersand whole") << QStringList{"Drum & Bass"} << QStringList{"All", "-", "Drum & Bass"};
        QTest::newRow("separator category") << QStringList{"Keys,separator"} << QStringList{"All", "-", "Keys", "-"};
        // With only empty categories the pop-up shows no rows at all, not even "All".
        QTest::newRow("no categories") << QStringList{"", ""} << QStringList{};
    }
    void popUpRows()
    {
        QFETCH(QStringList, categories);
        QFETCH(QStringList, rows);
        int n = 0;
        for (const QString &c : categories)
            list->addProduct(product(QString::number(++n), "P", c, "WAV"));
        QCOMPARE(list->RowCount(), categories.size());
        QCOMPARE(menuRows(category), rows);
        if (!rows.isEmpty())
            QCOMPARE(category->Text(), QString("All"));
        QCOMPARE(menuRows(format), (QStringList{"All", "-", "WAV"}));
    }

    // After the names are cleared, the pop-up shows the new list's names only, even when it has
    // as many as before and ends with the same one; batches and single products add alike.
    void clearedNamesStartAfresh()
    {
        // "b" repeats "B" in other letters, so the first batch gives two names. After clearing,
        // the old "A" must not come back, and "c" is dropped as a repeat of "C".
        list->addProducts({product("1", "P", "A,B", "WAV"), product("2", "P", "b", "WAV")});
        QCOMPARE(menuRows(category), (QStringList{"All", "-", "A", "B"}));
        list->DeleteAllCategories();
        list->ResetAll();
        list->addProducts({product("3", "P", "C", "WAV"), product("4", "P", "B,c", "WAV")});
        QCOMPARE(menuRows(category), (QStringList{"All", "-", "C", "B"}));
        list->addProduct(product("5", "P", "D", "WAV"));
        QCOMPARE(menuRows(category), (QStringList{"All", "-", "C", "B", "D"}));
        // Three rows: ResetAll removed the first batch, leaving two rows from the second batch and
        // one from the single add.
        QCOMPARE(list->RowCount(), 3);
    }

    // A catalogue's rows show as its batches come, each batch in one insertion after the rows
    // before it; a filter run meanwhile keeps its rows and the next batch goes on below them.
    void rowsShowAsBatchesCome()
    {
        QList<int> inserted;
        // Each insertion is logged as a pair of first row and row count, so {0, 2, 2, 1} means two
        // rows at 0 and then one at 2.
        connect(list->model(), &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) { inserted << first << last - first + 1; });
        list->addProducts({product("1", "Alpha", "A", "WAV"), product("2", "Beta", "B", "WAV")});
        QCOMPARE(list->RowCount(), 2);
        list->addProduct(product("3", "Gamma", "A", "WAV"));
        QCOMPARE(inserted, (QList<int>{0, 2, 2, 1}));
        QCOMPARE(menuRows(category), (QStringList{"All", "-", "A", "B"}));

        inserted.clear();
        search->setText("a");
        // The cleared log then shows RefreshList putting the three rows back in one insertion at
        // 0, and the new batch going in as two rows at 3.
        list->RefreshList(); // all three hold an "a"
        list->addProducts({product("4", "Delta", "B", "WAV"), product("5", "Omega", "B", "WAV")});
        QCOMPARE(list->RowCount(), 5);
        QCOMPARE(inserted, (QList<int>{0, 3, 3, 2}));
        QCOMPARE(ids(list), (QStringList{"1", "2", "3", "4", "5"}));
    }

    // Batches of rows move and shorten the scroll bar's knob: the bar repaints where its knob
    // was and is, never its far end, and shows just what a bar drawn afresh shows.
    void scrollBarRepaintsOnlyItsKnob()
    {
        QScrollBar *bar = list->verticalScrollBar();
        QRegion painted;
        PaintSpy spy(&painted);
        bar->installEventFilter(&spy);
        int next = 0;
        auto addRows = [&](int n) {
            QList<Record> batch;
            for (int i = 0; i < n; ++i, ++next)
                batch << product(QString::number(next), "Row " + QString::number(next));
            list->addProducts(batch);
        };
        addRows(20);
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        QTRY_VERIFY(!painted.isEmpty());
        // The bottom 24 pixels of the bar, which a batch must not repaint.
        const QRect farEnd(0, bar->height() - 24, bar->width(), 24);
        // The painted region is emptied before each batch, so each batch's repaint is judged on
        // its own; every batch must also lengthen the range.
        for (int b = 0; b < 5; ++b) {
            const int before = bar->maximum();
            painted = QRegion();
            addRows(20);
            QTRY_VERIFY(bar->maximum() > before);
            QTRY_VERIFY(!painted.isEmpty());
            QVERIFY2(!painted.intersects(farEnd), qPrintable(QString("batch %1 repainted the bar's far end").arg(b)));
        }
        const QPoint at = bar->mapTo(window, QPoint(0, 0));
        // The screen capture and a fresh grab are both turned into RGB32 so that only the pixels
        // are compared, not the image formats.
        const QImage shown = window->screen()->grabWindow(window->winId(), at.x(), at.y(), bar->width(), bar->height())
                                 .toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY2(shown == fresh, "the bar on screen differs from the bar drawn afresh");
    }

    // The raster engine splits a gradient or line taller than about 96 rows over a thread pool
    // that the loop then waits for: the bar is drawn in bands below that, and looks the same.
    void scrollBarIsDrawnInShortBands()
    {
        QList<Record> rows;
        for (int i = 0; i < 200; ++i)
            rows << product(QString::number(i), "Row " + QString::number(i));
        // With 200 rows the bar can scroll; setting its value to a third of the maximum puts the
        // knob away from both ends.
        list->addProducts(rows);
        QScrollBar *bar = list->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        bar->setValue(bar->maximum() / 3);
        const QSize device = bar->size() * bar->devicePixelRatio();
        // The bar must be taller than three bands of 96 device pixels for the banding to show.
        QVERIFY(device.height() > 3 * 96);

        BandRecorder recorder;
        // The recorder is set only around one repaint and removed with setStyle(nullptr) before it
        // goes out of scope, so the bar never keeps a destroyed style.
        bar->setStyle(&recorder);
        recorder.clips.clear();
        bar->repaint();
        bar->setStyle(nullptr);
        QVERIFY(!recorder.clips.isEmpty());
        QRegion covered;
        for (const QRect &clip : std::as_const(recorder.clips)) {
            // Every recorded clip must stay below 96 rows, and their union must form one rectangle
            // the size of the whole bar, so the bands leave no gap.
            QVERIFY2(clip.height() < 96, qPrintable(QString("one drawing of %1 rows").arg(clip.height())));
            covered += clip;
        }
        QCOMPARE(covered.rectCount(), 1);
        QCOMPARE(covered.boundingRect().size(), device);

        // Pixel for pixel a plain bar of the same state, drawn in one piece.
        auto *plain = new QScrollBar(Qt::Vertical, window);
        // The plain bar copies palette, size, range, page step and value so that its knob lands
        // exactly where the list's knob is.
        plain->setPalette(bar->palette());
        plain->setGeometry(QRect(QPoint(400, 0), bar->size()));
        plain->setRange(bar->minimum(), bar->maximum());
        plain->setPageStep(bar->pageStep());
        plain->setValue(bar->value());
        plain->show();
        const QImage banded = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = plain->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(banded.size(), whole.size());
        QVERIFY2(banded == whole, "the bar drawn in bands differs from the bar drawn whole");
    }

    void knownNameKeepsChoice()
    {
        list->addProduct(product("1", "A", "Drums,Loops", "WAV"));
        QVERIFY(pick(category, "Loops"));
        // "drums" and "wav" repeat known names in other letters, so the pop-up is not rebuilt and
        // "Loops" stays chosen.
        list->addProduct(product("2", "B", "drums", "wav"));
        QCOMPARE(category->Text(), QString("Loops"));
        list->addProduct(product("3", "C", "Bass", "WAV"));
        QCOMPARE(category->Text(), QString("All")); // a new name rebuilds the pop-up
    }

    // Traces over the fixture: "drum" matches the names of 1, 2 and 3 in any case; "Maker" occurs
    // only in the company field. Every name holds a blank, so " " keeps all six. Category and
    // format match as substrings: "Bass" hits "Drum & Bass", "Bass Loops" and "Synth,Bass", and
    // "WAV" hits 1, 2 and 5.
    void filters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("categoryChoice");
        QTest::addColumn<QString>("formatChoice");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing chosen: all in order") << "" << "All" << "All" << QStringList{"1", "2", "3", "4", "5", "6"};
        QTest::newRow("search ignores case") << "drum" << "All" << "All" << QStringList{"1", "2", "3"};
        QTest::newRow("search is name only") << "Maker" << "All" << "All" << QStringList{};
        QTest::newRow("one blank is a filter") << " " << "All" << "All" << QStringList{"1", "2", "3", "4", "5", "6"};
        QTest::newRow("search not found") << "zzz" << "All" << "All" << QStringList{};
        QTest::newRow("category on the whole list") << "" << "Bass" << "All" << QStringList{"2", "4", "5"};
        QTest::newRow("hasCat no never passes") << "" << "Drums" << "All" << QStringList{"1"};
        QTest::newRow("format") << "" << "All" << "Kontakt" << QStringList{"3", "5"};
        QTest::newRow("format substring") << "" << "All" << "WAV" << QStringList{"1", "2", "5"};
        // "d" keeps 1, 2, 3, 5 and 6, category "Loops" narrows that to 1 and 6, and format "REX2"
        // leaves 1.
        QTest::newRow("three stages") << "d" << "Loops" << "REX2" << QStringList{"1"};
        QTest::newRow("search and format") << "pads" << "All" << "Apple Loops" << QStringList{"6"};
    }
    void filters()
    {
        QFETCH(QString, text);
        QFETCH(QString, categoryChoice);
        QFETCH(QString, formatChoice);
        QFETCH(QStringList, shown);
        addFixture();
        if (categoryChoice != "All")
            QVERIFY(pick(category, categoryChoice));
        if (formatChoice != "All")
            QVERIFY(pick(format, formatChoice));
        search->setText(text);
        list->RefreshList();
        QCOMPARE(ids(list), shown);
        // After a filter pass the first shown row is selected, or nothing when no row passes.
        QCOMPARE(list->selectedRow, shown.isEmpty() ? -1 : 0);
    }

    void categoryNamedAllIsNoFilter()
    {
        addFixture();
        // The fixture puts "All" in the pop-up twice; picking it must still show all six products,
        // not only product 6.
        QVERIFY(pick(category, "All")); // the first "All" row; product 6's "All" is the same name
        list->RefreshList();
        QCOMPARE(ids(list).size(), 6);
    }

    void neverFilledPopUpFiltersNothing()
    {
        // Products without categories never fill the category pop-up: its initial text is no choice.
        list->addProduct(product("1", "Alpha", "", "WAV"));
        list->addProduct(product("2", "Beta", "", ""));
        search->setText("a");
        // Both names hold an "a", so both rows showing proves the pop-up's initial text "0" is not
        // used as a category filter.
        list->RefreshList();
        QCOMPARE(ids(list), (QStringList{"1", "2"}));
    }

    void detachedControlsFilterNothing()
    {
        // A list with no parent and none of the three control pointers set.
        ProductList bare;
        bare.addProduct(product("1", "Alpha", "Drums", "WAV"));
        bare.addProduct(product("2", "Beta"));
        bare.RefreshList();
        QCOMPARE(ids(&bare), (QStringList{"1", "2"}));
    }

    void recordArrivingDuringFilterIsShownLast()
    {
        addFixture();
        search->setText("pads");
        list->RefreshList();
        QCOMPARE(ids(list), (QStringList{"5", "6"}));
        // "Zither" does not match "pads" but is still appended after the filtered rows; the next
        // RefreshList applies the filter and drops it.
        list->addProduct(product("7", "Zither", "", ""));
        QCOMPARE(ids(list), (QStringList{"5", "6", "7"}));
        list->RefreshList();
        QCOMPARE(ids(list), (QStringList{"5", "6"}));
    }

    void showProducts()
    {
        addFixture();
        // A static value that stays set after this test; only products 2 and 3 carry 19.95.
        DownloadCode::pricePoint = "19.95";
        search->setText("zzz"); // not applied by the narrowing
        list->ShowProducts("pp");
        QCOMPARE(ids(list), (QStringList{"2", "3"}));
        QCOMPARE(list->selectedRow, 0);
        // Both pop-ups are rebuilt from the two kept products: product 3's "Drums" is left out
        // because its hasCat is "no", and "WAV/AIFF" stays whole because formats are not split at
        // slashes.
        QCOMPARE(menuRows(category), (QStringList{"All", "-", "Drum & Bass", " House"}));
        QCOMPARE(menuRows(format), (QStringList{"All", "-", "WAV/AIFF", "Kontakt"}));
        // The full list is narrowed now.
        QVERIFY(!list->ReturnProductByProductID("1"));
        QVERIFY(list->ReturnProductByProductID("3"));
        search->setText("");
        list->RefreshList();
        // With the search emptied the list still holds only 2 and 3, because the narrowing
        // replaced the full list and not just the view.
        QCOMPARE(ids(list), (QStringList{"2", "3"}));
    }

    void showProductsMatchingNothing()
    {
        addFixture();
        DownloadCode::pricePoint = "99.99";
        list->ShowProducts("pp");
        QCOMPARE(list->RowCount(), 0);
        QCOMPARE(list->selectedRow, -1);
        QVERIFY(!list->ReturnProductByProductID("1"));
        // The pop-ups keep what they had.
        QCOMPARE(menuRows(category).size(), 2 + 8);
    }

    void lookups()
    {
        addFixture();
        list->addProduct(product("1", "Second One"));
        // With two records of id "1", the lookup returns the one added first.
        QCOMPARE(ProductList::fieldOf(list->ReturnProductByProductID("1"), "name"), QString("Deep Drum Loops"));
        QVERIFY(!list->ReturnProductByProductID("nope"));
        QCOMPARE(list->ReturnProductByRow(2), list->getProduct(2));
        // Row 4 holds the fifth fixture product, whose id is "5".
        QCOMPARE(list->returnProductID(4), QString("5"));
        // Rows outside the list find nothing; they never crash.
        QVERIFY(!list->getProduct(-1));
        QVERIFY(!list->ReturnProductByRow(list->RowCount()));
        QCOMPARE(list->returnProductID(-1), QString());
        // A record without keys reads them as empty.
        auto bare = std::make_shared<ProductRecord>();
        list->addProduct(bare);
        QCOMPARE(list->returnProductID(list->RowCount() - 1), QString());
        list->RefreshList();
        // Filtering and drawing a record with no keys must get through; the grabbed image is not
        // checked.
        list->grab();
    }

    void resets()
    {
        addFixture();
        list->SelectFirstProduct();
        list->ResetAll();
        QCOMPARE(list->RowCount(), 0);
        // ResetAll empties the rows but leaves the selection from SelectFirstProduct at 0.
        QCOMPARE(list->selectedRow, 0); // left as it was
        list->DeleteAllCategories();
        QCOMPARE(menuRows(category).size(), 2 + 8); // rows stay until the next rebuild
        list->addProduct(product("9", "New", "Fresh", ""));
        // The next add rebuilds the pop-up from the new product only.
        QCOMPARE(menuRows(category), (QStringList{"All", "-", "Fresh"}));
    }

    void selectById()
    {
        addFixture();
        list->addProduct(product("3", "Another Three"));
        list->SelectProductbyID("5");
        // Fixture ids 1 to 6 sit in rows 0 to 5, and the extra "3" sits in row 6.
        QCOMPARE(list->selectedRow, 4);
        list->SelectProductbyID("nope");
        QCOMPARE(list->selectedRow, 4);
        list->SelectProductbyID("9999");
        // The two unknown ids give different outcomes: "nope" leaves row 4 selected, while "9999"
        // selects row 0.
        QCOMPARE(list->selectedRow, 0);
        // Both rows of id 3 are visited; the later one ends selected.
        list->SelectProductbyID("3");
        QCOMPARE(list->selectedRow, 6);
        list->DeselctItem();
        QCOMPARE(list->selectedRow, -1);
        list->DeselctItem();
        QCOMPARE(list->selectedRow, -1);
    }

    void emptyListSelectsNothing()
    {
        search->setFocus();
        list->SelectFirstProduct();
        list->SelectProductbyID("1");
        QCOMPARE(list->selectedRow, -1);
        // With no rows, both selection calls leave the selection at -1 and keep the focus in the
        // search field.
        QVERIFY(search->hasFocus());
    }

    void focusRule()
    {
        addFixture();
        search->setFocus();
        // The flag decides where RefreshList leaves the focus: true keeps it in the search field,
        // false moves it to the list.
        list->SearchFieldFocus = true;
        list->RefreshList();
        QVERIFY(search->hasFocus());
        list->SearchFieldFocus = false;
        list->RefreshList();
        QVERIFY(list->hasFocus());
    }

    void drawing()
    {
        list->addProduct(product("1", "First", "", "WAV"));
        list->addProduct(product("2", "Second", "", "WAV"));
        list->SelectFirstProduct();
        const QImage img = list->viewport()->grab().toImage();
        // Sampled 3 pixels from the right edge. Rows are 48 pixels tall: the selected row 0 shows
        // three shades, changing at y 2 and y 26, and the rows below alternate between #e4e4e4 and
        // #ebebeb.
        const int x = list->viewport()->width() - 3;
        auto at = [&](int y) { return QColor(img.pixel(x, y)).name(); };
        QCOMPARE(at(0), QString("#d1d2ab"));
        QCOMPARE(at(1), QString("#d1d2ab"));
        QCOMPARE(at(2), QString("#d0d1aa"));
        QCOMPARE(at(25), QString("#d0d1aa"));
        QCOMPARE(at(26), QString("#cfd0a9"));
        QCOMPARE(at(47), QString("#cfd0a9"));
        QCOMPARE(at(48 + 10), QString("#e4e4e4"));
        // The bands go on below the last product.
        QCOMPARE(at(2 * 48 + 10), QString("#ebebeb"));
        QCOMPARE(at(3 * 48 + 10), QString("#e4e4e4"));
        // 9 * 48 + 10 is 442, still inside the 480-pixel list, so the bands fill the view below
        // the two products.
        QCOMPARE(at(9 * 48 + 10), QString("#e4e4e4"));
        // The name and the maker in their colours, the maker's grey made dark enough to read.
        auto darkest = [&](QRect r) {
            QColor best = Qt::white;
            for (int yy = r.top(); yy <= r.bottom(); ++yy)
                for (int xx = r.left(); xx <= r.right(); ++xx)
                    if (QColor(img.pixel(xx, yy)).lightness() < best.lightness())
                        best = QColor(img.pixel(xx, yy));
            return best.name();
        };
        // The name line of row 1 has #333333 as its darkest pixel; the maker line below it must
        // match the readable grey computed for a #888888 text on the #e4e4e4 band.
        QCOMPARE(darkest(QRect(50, 48 + 8, 100, 13)), QString("#333333"));
        QCOMPARE(darkest(QRect(50, 48 + 26, 100, 11)),
                 FixedPalette::readableOn(QColor(0x88, 0x88, 0x88), QColor(0xE4, 0xE4, 0xE4)).name());
        // Deselected, the first row shows its band.
        list->DeselctItem();
        const QImage after = list->viewport()->grab().toImage();
        QCOMPARE(QColor(after.pixel(x, 0)).name(), QString("#ebebeb"));
    }

    void emptyListShowsBands()
    {
        // Also with a selection left over from rows that were removed.
        list->addProduct(product("1", "Gone"));
        list->SelectFirstProduct();
        list->ResetAll();
        QCOMPARE(list->selectedRow, 0);
        const QImage img = list->viewport()->grab().toImage();
        // The row-0 band is #ebebeb, not the selection colour, although selectedRow is still 0;
        // row 1 at y 58 shows #e4e4e4.
        QCOMPARE(QColor(img.pixel(100, 10)).name(), QString("#ebebeb"));
        QCOMPARE(QColor(img.pixel(100, 58)).name(), QString("#e4e4e4"));
    }

    void formatIconDrawn()
    {
        QTemporaryDir res;
        // A plain red 20 x 20 image saved under the name FormatIconName gives for "WAV / AIFF", so
        // any red in the row comes from this file.
        QImage red(20, 20, QImage::Format_RGB32);
        red.fill(QColor("#ff0000"));
        QVERIFY(red.save(res.filePath("wav___aiff.png")));
        const QByteArray old = qgetenv("QUILLORA_RESOURCES");
        qputenv("QUILLORA_RESOURCES", res.path().toUtf8());
        list->addProduct(product("1", "Iconic", "", "WAV / AIFF"));
        list->addProduct(product("2", "No icon", "", "Unknown"));
        const QImage img = list->viewport()->grab().toImage();
        // The variable is set back right after the grab, so later tests read the previous value.
        qputenv("QUILLORA_RESOURCES", old);
        // Scaled to 38 x 38 at (0, 5).
        QCOMPARE(QColor(img.pixel(1, 6)).name(), QString("#ff0000"));
        // (1, 6) and (37, 42) lie inside the 38 x 38 square at (0, 5), and (20, 2) lies above it.
        QCOMPARE(QColor(img.pixel(37, 42)).name(), QString("#ff0000"));
        QCOMPARE(QColor(img.pixel(20, 2)).name(), QString("#ebebeb"));
        // A missing icon leaves the band.
        QCOMPARE(QColor(img.pixel(20, 48 + 20)).name(), QString("#e4e4e4"));
    }
};

// QTEST_MAIN provides main, which runs each private slot with init and cleanup around it.
QTEST_MAIN(tst_productlist)
#include "tst_productlist.moc"
