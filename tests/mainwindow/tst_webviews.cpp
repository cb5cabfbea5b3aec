// The home and product details views against the local store: the home page holds the Catalog
// toggle back until it has loaded, catalogue links open the catalogue at their product, and the
// details view hands addresses outside the store's domain to the browser.
#include "support/TestSupport.h"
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
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>

// Stands in for the system's browser: records what it was asked to open.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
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
        QVERIFY(Dialogs::recorded().first().text.contains("ERR_CONNECTION_REFUSED"));
        // The toggle stays held back and the caption stays until a document completes.
        QVERIFY(!w->Canvas10->isEnabled());
        QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading, please standby for Quillora data ..."));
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
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + "2"));

        // The thank-you page lies on the store's domain and shows in the view.
        w->HTMLInfo->LoadURL(AppColors::HTTP_THANKS_LINK);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kSlowStepMs);
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::HTTP_THANKS_LINK));
    }

    // A details page that does not answer within the view's time-out leaves no caption behind,
    // and selecting the product again loads it.
    void detailsPageGivenUpLeavesAUsableView()
    {
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs);
        QSignalSpy done(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        store->holdPages("/v1/product_info_velline.php");
        QTest::mouseClick(w->Canvas10, Qt::LeftButton); // the catalogue selects its first product
        QTRY_COMPARE_WITH_TIMEOUT(store->heldPages(), 1, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->ProgressBarBVK1->isVisible(), kSlowStepMs);
        QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading Product Information ..."));
        QCOMPARE(done.count(), 0);

        store->releasePages();
        ProductList *list = w->lbProductList;
        QCOMPARE(list->selectedRow, 0);
        const QRect cell = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        QCOMPARE(w->HTMLInfo->url(), QUrl(AppColors::URL_PRODUCT_DETAILS + list->returnProductID(0)));
        QVERIFY(!w->ProgressBarBVK1->isVisible());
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
