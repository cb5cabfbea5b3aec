// The home and product details views against the local store: the home page holds the Catalog
// toggle back until it has loaded, catalogue links open the catalogue at their product, and the
// details view hands addresses outside the store's domain to the browser.
#include "support/TestSupport.h"
#include "support/PageText.h"
#include "support/ProductPages.h"
#include "controls/CustomButton.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "controls/ProgressBarBVK.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QBackingStore>
#include <QPaintEvent>
#include <QQuickWidget>
#include <QWebEngineView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

// Stands in for the system's browser: records what it was asked to open.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Counts the paint events of the objects it watches, those that reach into an area when one is set.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    QRect area;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && (area.isNull() || static_cast<QPaintEvent *>(e)->region().intersects(area)))
            ++paints;
        return false;
    }
};

class tst_webviews : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;
    BrowserStandIn browser;

    static void runJs(HTMLViewer *v, const QString &js)
    {
        v->page()->runJavaScript(js);
    }

    // Whether the view comes to show a text that is wanted, within the one bound for a slow step.
    static bool showsText(HTMLViewer *v, const std::function<bool(const QString &)> &wanted)
    {
        return pageShowsText(v->page(), wanted);
    }
    static bool showsText(HTMLViewer *v, const QString &part)
    {
        return showsText(v, [part](const QString &t) { return t.contains(part); });
    }

    // Clicks the catalogue row that shows the product.
    static void clickProduct(winMain *w, const QString &id) { QVERIFY(clickProductRow(w, id)); }

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(store->start(0));
        qputenv("QUILLORA_STORE", store->baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &browser, "open");
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }
    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
        delete winMain::existing();
        delete store;
    }
    void init()
    {
        browser.opened.clear();
        Dialogs::clearRecorded();
    }
    void cleanup()
    {
        store->releasePages();
        delete winMain::existing();
    }

    void catalogLinkProductId_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << "http://s/catalog.php?page=xyvcatalog&&id=42" << "42";
        QTest::newRow("more pieces") << "http://s/x?xyvcatalog&&product=77&&x=1" << "77";
        QTest::newRow("second equals sign ends it") << "http://s/xyvcatalog&&a=5=6" << "5";
        QTest::newRow("marker after the pieces") << "http://s/p?&&id=9&&XYVCATALOG" << "9";
        QTest::newRow("not decoded, not trimmed") << "http://s/xyvcatalog&&id= 4%205" << " 4%205";
        QTest::newRow("no &&") << "http://s/xyvcatalog?id=3" << "";
        QTest::newRow("no = after &&") << "http://s/xyvcatalog&&id" << "";
        QTest::newRow("empty id") << "http://s/xyvcatalog&&id=" << "";
    }
    void catalogLinkProductId()
    {
        QFETCH(QString, address);
        QFETCH(QString, id);
        QCOMPARE(winMain::CatalogLinkProductID(address), id);
    }

    void storeDomain_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inStore");
        QTest::addColumn<bool>("toBrowser");
        const QString d = "zandrovex.example";
        QTest::newRow("the domain") << "https://zandrovex.example/v1/p" << true << true;
        QTest::newRow("a host below it") << "http://api.zandrovex.example/v1/p" << true << true;
        QTest::newRow("letter case") << "HTTPS://API.Zandrovex.EXAMPLE/x" << true << true;
        QTest::newRow("with a port") << "http://zandrovex.example:8080/x" << true << true;
        QTest::newRow("look-alike suffix") << "http://evilzandrovex.example/x" << false << true;
        QTest::newRow("domain as a label in front") << "http://zandrovex.example.evil.org/x" << false << true;
        QTest::newRow("domain in the query") << "http://evil.org/?r=zandrovex.example" << false << true;
        QTest::newRow("domain in the path") << "http://evil.org/zandrovex.example/" << false << true;
        QTest::newRow("domain in the user part") << "http://zandrovex.example@evil.org/" << false << true;
        QTest::newRow("mailto") << "mailto:help@zandrovex.example" << false << true;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
        QTest::newRow("ftp on the domain") << "ftp://zandrovex.example/x" << false << false;
    }
    void storeDomain()
    {
        QFETCH(QString, address);
        QFETCH(bool, inStore);
        QFETCH(bool, toBrowser);
        QCOMPARE(winMain::IsStoreAddress(address, "zandrovex.example"), inStore);
        QCOMPARE(winMain::MayOpenInBrowser(address), toBrowser);
    }

    void homePageHoldsTheCatalogToggleUntilLoaded()
    {
        winMain *w = winMain::shared();
        QSignalSpy begun(w->HTMLHome, &HTMLViewer::DocumentBegin);
        store->holdPages("/");
        w->Event_Open();
        w->show();
        QSignalSpy done(w->HTMLHome, &HTMLViewer::DocumentComplete);
        // Loading (the store holds the page back): the toggle ignores clicks, the status line
        // shows the caption.
        QTRY_VERIFY_WITH_TIMEOUT(store->heldPages() >= 1, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(begun.count(), 1, kSlowStepMs);
        QVERIFY(done.isEmpty());
        QVERIFY(!w->Canvas10->isEnabled());
        QCOMPARE(w->Canvas10->Tranparenz, 100);
        QVERIFY(w->ProgressBarBVK1->isVisible());
        QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading, please standby for Quillora data ..."));
        QVERIFY(w->ProgressBarBVK1->hasBorder);
        store->releasePages();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        QVERIFY(w->Canvas10->isEnabled());
        QCOMPARE(w->Canvas10->Tranparenz, 0);
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QCOMPARE(w->lastHomePage, store->baseUrl() + "/");
        QVERIFY(Dialogs::recorded().isEmpty());

        // Clicking a catalogue link opens the catalogue at its product.
        runJs(w->HTMLHome, "document.getElementById('cat-4').click()");
        QTRY_COMPARE_WITH_TIMEOUT(w->ppMain->Value(), 1, kSlowStepMs);
        QVERIFY(w->loadCatalog);
        QCOMPARE(w->SelectedProductID, QString("4"));
        QVERIFY(w->ProductsLoaded);
        QVERIFY(!w->Canvas9->clicked());
        // The product ends selected, its details loaded.
        QTRY_COMPARE_WITH_TIMEOUT(ProductList::fieldOf(w->lbProductList->getProduct(w->lbProductList->selectedRow), "id"),
                                  QString("4"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + "4"), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->HTMLInfo->isLoading(), kSlowStepMs);
        QVERIFY(w->menuItem("NavigationProductListing")->isChecked());
        QVERIFY(!w->menuItem("NavigationHome")->isChecked());
        QCOMPARE(w->lastHomePage, store->baseUrl() + "/");

        // Going Home loads the home page again, since the view moved on to the link's page.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kSlowStepMs);
        w->_NavigationHome_Action();
        QCOMPARE(w->ppMain->Value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 3, kSlowStepMs);
        QVERIFY(!w->loadCatalog);
    }

    void homePageFailureShowsTheMessage()
    {
        QTcpServer gone; // a port that was free a moment ago and is closed now
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(gone.serverPort());
        gone.close();
        winMain *w = winMain::shared();
        QSignalSpy done(w->HTMLHome, &HTMLViewer::DocumentComplete);
        w->Event_Open();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        w->HTMLHome->LoadURL(address);
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        // In words, not the engine's code.
        QCOMPARE(Dialogs::recorded().first().text, QString("The page's server refused the connection."));
        // The toggle stays held back and the caption stays until a document completes.
        QVERIFY(!w->Canvas10->isEnabled());
        QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading, please standby for Quillora data ..."));
    }

    void webViewsShowTheWindowsBackground_data()
    {
        QTest::addColumn<QString>("background");
        QTest::newRow("white") << QStringLiteral("white");
        QTest::newRow("black") << QStringLiteral("black");
    }

    // Where a page draws no background of its own (the store's pages draw none), both views show
    // the window's colour; the view draws it itself, so a new frame of the view does not draw the
    // window beneath it again.
    void webViewsShowTheWindowsBackground()
    {
        QFETCH(QString, background);
        const QString before = AppColors::APP_BACKGROUND;
        const auto restore = qScopeGuard([&] { AppColors::APP_BACKGROUND = before; });
        AppColors::APP_BACKGROUND = background;
        const QColor colour = background == QLatin1String("black") ? QColor(Qt::black) : QColor(Qt::white);
        winMain *w = winMain::shared();
        w->Event_Open();
        w->ppMain->setValue(1);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs); // the home page is in
        QSignalSpy done(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        w->lbLoadHTML("2");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        // What the window shows near a view's bottom right corner, away from the page's text.
        const auto shownIn = [w](HTMLViewer *view) {
            const QImage *store = static_cast<QImage *>(w->backingStore()->paintDevice());
            const QPoint at = view->mapTo(w, QPoint(view->width() - 40, view->height() - 40));
            return store->pixelColor(at * store->devicePixelRatio());
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(w->HTMLInfo), colour, kSlowStepMs);

        auto *frames = w->HTMLInfo->engineView()->findChild<QQuickWidget *>();
        QVERIFY(frames);
        PaintCounter viewDrawn, windowDrawn;
        // Beneath the view's text, away from its scroll bar's edge: the window's other controls
        // (the status line the page's load hid) may still draw elsewhere.
        windowDrawn.area = QRect(w->HTMLInfo->mapTo(w, QPoint(0, 0)), w->HTMLInfo->size() / 2);
        frames->installEventFilter(&viewDrawn);
        w->installEventFilter(&windowDrawn);
        runJs(w->HTMLInfo, "document.body.insertAdjacentHTML('afterbegin', '<h2>Another frame</h2>')");
        QTRY_VERIFY_WITH_TIMEOUT(viewDrawn.paints > 0, kSlowStepMs);
        QCoreApplication::processEvents();
        QCOMPARE(windowDrawn.paints, 0);
        w->removeEventFilter(&windowDrawn);
        frames->removeEventFilter(&viewDrawn);

        w->ppMain->setValue(0);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(w->HTMLHome), colour, kSlowStepMs);
    }

    void detailsViewKeepsToTheStore()
    {
        winMain *w = winMain::shared();
        w->Event_Open();
        w->ppMain->setValue(1);
        w->show();
        // The home view shares the status line: let its page finish first.
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs);
        QSignalSpy done(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        QSignalSpy errors(w->HTMLInfo, &HTMLViewer::Error);
        QSignalSpy begun(w->HTMLInfo, &HTMLViewer::DocumentBegin);
        // The store holds the page back until the loading state has been looked at.
        store->holdPages("/v1/product_info_velline.php");
        w->lbLoadHTML("2");
        QTRY_COMPARE_WITH_TIMEOUT(begun.count(), 1, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(store->heldPages(), 1, kSlowStepMs);
        QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading Product Information ..."));
        QVERIFY(w->ProgressBarBVK1->isVisible());
        QVERIFY(done.isEmpty());
        store->releasePages();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + "2"));
        QVERIFY(!w->ProgressBarBVK1->isVisible());

        // The maker's site is outside the store: the browser gets it, the view stays on its page.
        runJs(w->HTMLInfo, "document.getElementById('outside').click()");
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, kSlowStepMs);
        QCOMPARE(browser.opened.first(), QUrl("http://www.example.org/maker/2"));
        // Handed on from inside the view's decision, which refused the page there and then.
        QCOMPARE(begun.count(), 2);
        QCOMPARE(begun.last().first().toString(), QString("http://www.example.org/maker/2"));
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + "2"));
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(done.count(), 1);

        // A local file is neither shown nor handed on.
        w->HTMLInfo->LoadURL("file:///etc/hostname");
        QTRY_COMPARE_WITH_TIMEOUT(begun.count(), 3, kSlowStepMs); // the view's decision on it has been made
        QCOMPARE(browser.opened.size(), 1);
        // The engine names a refused address as the page's until it has dropped that load.
        QTRY_COMPARE_WITH_TIMEOUT(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + "2"), kSlowStepMs);

        // The thank-you page lies on the store's domain and shows in the view.
        w->HTMLInfo->LoadURL(AppColors::HTTP_THANKS_LINK);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kSlowStepMs);
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::HTTP_THANKS_LINK));
    }

    // A details page that does not answer within the view's time-out leaves no caption behind,
    // and selecting the product again loads it, also when the selection comes while the view is
    // still putting up its empty page.
    void detailsPageGivenUpLeavesAUsableView_data()
    {
        QTest::addColumn<bool>("whileEmptyPageLoads");
        QTest::newRow("after the empty page") << false;
        QTest::newRow("while the empty page loads") << true;
    }
    void detailsPageGivenUpLeavesAUsableView()
    {
        QFETCH(bool, whileEmptyPageLoads);
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs);
        QSignalSpy done(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        ProductList *list = w->lbProductList;
        auto selectFirstRow = [list] {
            const QRect cell = list->visualRect(list->model()->index(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        };
        bool selectedEarly = false;
        int heldBefore = 0;
        // Whether the selected product's page was asked of the store before the empty page was up;
        // the store holds it until then.
        std::optional<bool> askedBeforeEmptyPage;
        if (whileEmptyPageLoads) {
            // The page's renderer held busy as the load is given up: the empty page goes up only
            // well after the selection, as on a busy machine, whatever this one's timing.
            connect(w->HTMLInfo, &HTMLViewer::Error, this, [w] {
                runJs(w->HTMLInfo, QStringLiteral("{ const t = Date.now(); while (Date.now() - t < 1500) {} }"));
            });
            auto blankStarted = std::make_shared<bool>(false);
            connect(w->HTMLInfo->page(), &QWebEnginePage::loadingChanged, this,
                    [&, blankStarted](const QWebEngineLoadingInfo &info) {
                        if (info.url() != QUrl("about:blank"))
                            return;
                        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                            *blankStarted = true;
                        else if (selectedEarly && !askedBeforeEmptyPage) {
                            askedBeforeEmptyPage = store->heldPages() > heldBefore;
                            store->releasePages();
                        }
                    });
            connect(w->HTMLInfo->page(), &QWebEnginePage::loadProgress, this, [&, blankStarted] {
                if (*blankStarted && !std::exchange(selectedEarly, true)) {
                    heldBefore = store->heldPages(); // the page given up, still held
                    selectFirstRow();
                }
            });
        }
        store->holdPages("/v1/product_info_velline.php");
        QTest::mouseClick(w->Canvas10, Qt::LeftButton); // the catalogue selects its first product
        QTRY_COMPARE_WITH_TIMEOUT(store->heldPages(), 1, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->ProgressBarBVK1->isVisible() || selectedEarly, kSlowStepMs);
        if (!whileEmptyPageLoads) {
            QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading Product Information ..."));
            QCOMPARE(done.count(), 0);
            store->releasePages();
            QCOMPARE(list->selectedRow, 0);
            selectFirstRow();
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + list->returnProductID(0)));
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        // The page waited for the empty page: the engine may drop a load asked for before then.
        if (whileEmptyPageLoads)
            QCOMPARE(askedBeforeEmptyPage, std::optional<bool>(false));
    }

    // A details page that times out or fails leaves the view empty, never on the product shown
    // before, while the demo player holds the selected product's demos; once the store answers,
    // selecting the product shows its page.
    void failedDetailsPageShowsNoOtherProduct_data()
    {
        QTest::addColumn<bool>("refused"); // else the store holds the page back past the time-out
        QTest::newRow("times out") << false;
        QTest::newRow("connection refused") << true;
    }
    void failedDetailsPageShowsNoOtherProduct()
    {
        QFETCH(bool, refused);
        const QString detailsAddress = AppColors::URL_PRODUCT_DETAILS;
        auto restore = qScopeGuard([detailsAddress] { AppColors::URL_PRODUCT_DETAILS = detailsAddress; });
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs);
        QTest::mouseClick(w->Canvas10, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QVERIFY(showsProductPage(w, "1", "Dusty Breaks Vol. 1", false));

        QVERIFY(showsProductPage(w, "2", "Neon Bass Lines"));
        QVERIFY(w->PlayDemoSounds1->b5->isVisible()); // its demo download only

        QSignalSpy errors(w->HTMLInfo, &HTMLViewer::Error);
        QSignalSpy begun(w->HTMLInfo, &HTMLViewer::DocumentBegin);
        QSignalSpy done(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        if (refused)
            AppColors::URL_PRODUCT_DETAILS = "http://127.0.0.1:1/v1/product_info_velline.php?product_id=";
        else
            store->holdPages("/v1/product_info_velline.php");
        clickProduct(w, "3");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kSlowStepMs);
        QVERIFY(showsText(w->HTMLInfo, [](const QString &t) { return t.trimmed().isEmpty(); }));
        QVERIFY(!w->HTMLInfo->url().toString().contains("product_id"));
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        // The demo player holds the selected product's one demo, not the product shown before.
        QCOMPARE(ProductList::fieldOf(w->tmpProduct, "id"), QString("3"));
        QVERIFY(w->PlayDemoSounds1->b1->isVisible());
        QVERIFY(!w->PlayDemoSounds1->b5->isVisible());
        QVERIFY(Dialogs::recorded().isEmpty());

        // The store answers again.
        AppColors::URL_PRODUCT_DETAILS = detailsAddress;
        store->releasePages();
        clickProduct(w, "3");
        QVERIFY(showsText(w->HTMLInfo, "Brass & Reeds"));
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + "3"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->ProgressBarBVK1->isVisible(), kSlowStepMs);
        // The empty page was the view's own doing: no document event told of it.
        QCOMPARE(begun.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        QCOMPARE(QUrl(done.first().first().toString()), QUrl(AppColors::URL_PRODUCT_DETAILS + "3"));
    }

    void productIdCannotChangeTheAddress()
    {
        winMain *w = winMain::shared();
        QSignalSpy begun(w->HTMLInfo, &HTMLViewer::DocumentBegin);
        w->lbLoadHTML("3&product_id=1#x");
        QTRY_COMPARE_WITH_TIMEOUT(begun.count(), 1, kSlowStepMs);
        const QUrl asked(begun.first().first().toString());
        QCOMPARE(asked.path(), QUrl(AppColors::URL_PRODUCT_DETAILS).path());
        QCOMPARE(QUrlQuery(asked).queryItemValue("product_id", QUrl::FullyDecoded), QString("3&product_id=1#x"));
        QVERIFY(asked.fragment().isEmpty());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_webviews>(argc, argv);
}

#include "tst_webviews.moc"
