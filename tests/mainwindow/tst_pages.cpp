// Moving between the Home and Catalog pages: toggles, menu commands and their check marks, the
// fields each move empties, and the catalogue asked for once.
#include "support/TestSupport.h"
#include "controls/CustomToggleButton1.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/User.h"
#include "controls/ZandrovexTextField.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_pages : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;

    static bool checked(winMain *w, const char *item) { return w->menuItem(item)->isChecked(); }
    static void clickToggle(CustomToggleButton1 *t) { QTest::mousePress(t, Qt::LeftButton, {}, QPoint(20, 10)); QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(20, 10)); }
    // The main window with its home page loaded, so that the Catalog toggle takes clicks (the
    // callers check that it did load).
    static winMain *openedWindow()
    {
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QTest::qWaitFor([w] { return w->Canvas10->isEnabled(); }, kSlowStepMs);
        return w;
    }

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(store->start(0));
        qputenv("QUILLORA_STORE", store->baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        App::instance()->prefs->updatePrefItem("first_run", "no");
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }
    void cleanupTestCase()
    {
        delete winMain::existing();
        delete store;
    }
    void cleanup()
    {
        delete winMain::existing();
        User::logOutUser();
        store->clearRequests();
    }

    void togglesSwitchPagesAndMarks()
    {
        winMain *w = openedWindow();
        QVERIFY2(w->Canvas10->isEnabled(), "the home page did not load");
        QCOMPARE(w->ppMain->Value(), 0);
        QVERIFY(w->Canvas9->clicked());
        QVERIFY(!checked(w, "NavigationHome") && !checked(w, "NavigationProductListing"));

        w->txtBrowse->setText("brass");
        clickToggle(w->Canvas10);
        QCOMPARE(w->ppMain->Value(), 1);
        QVERIFY(w->Canvas10->clicked());
        QVERIFY(!w->Canvas9->clicked());
        QVERIFY(checked(w, "NavigationProductListing") && !checked(w, "NavigationHome"));
        QVERIFY(w->ProductsLoaded);
        QVERIFY(w->txtBrowse->text().isEmpty());
        // Nobody is signed in: the code panel stays hidden.
        QVERIFY(!w->singedInControls->isVisible());

        // Home: the code field is emptied and its panel goes back to its first page.
        w->txtDownloadCode->setText("CODE-1");
        w->singedInControls->setValue(1);
        clickToggle(w->Canvas9);
        QCOMPARE(w->ppMain->Value(), 0);
        QVERIFY(w->Canvas9->clicked());
        QVERIFY(!w->Canvas10->clicked());
        QVERIFY(checked(w, "NavigationHome") && !checked(w, "NavigationProductListing"));
        QVERIFY(w->txtDownloadCode->text().isEmpty());
        QCOMPARE(w->singedInControls->Value(), 0);

        // The Catalog toggle while the Catalog page shows only empties the search field.
        clickToggle(w->Canvas10);
        w->txtBrowse->setText("x");
        w->singedInControls->setValue(1);
        clickToggle(w->Canvas10);
        QCOMPARE(w->ppMain->Value(), 1);
        QVERIFY(w->txtBrowse->text().isEmpty());
        QCOMPARE(w->singedInControls->Value(), 1);
    }

    void menuCommandsWorkWhileTheToggleIsHeldBack()
    {
        winMain *w = winMain::shared();
        w->show();
        QVERIFY(!w->Canvas10->isEnabled());
        w->menuItem("NavigationProductListing")->trigger();
        QCOMPARE(w->ppMain->Value(), 1);
        QVERIFY(w->Canvas10->clicked());
        QVERIFY(!w->Canvas9->clicked());
        QVERIFY(checked(w, "NavigationProductListing") && !checked(w, "NavigationHome"));

        w->menuItem("NavigationHome")->trigger();
        QCOMPARE(w->ppMain->Value(), 0);
        QVERIFY(w->Canvas9->clicked());
        QVERIFY(!w->Canvas10->clicked());
        QVERIFY(checked(w, "NavigationHome") && !checked(w, "NavigationProductListing"));
    }

    void catalogueAskedForOnce()
    {
        winMain *w = openedWindow();
        QVERIFY2(w->Canvas10->isEnabled(), "the home page did not load");
        clickToggle(w->Canvas10);
        clickToggle(w->Canvas9);
        w->menuItem("NavigationProductListing")->trigger();
        clickToggle(w->Canvas9);
        clickToggle(w->Canvas10);
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("LoadProduct"), 1, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->lbProductList->RowCount() > 0, kSlowStepMs);
        QVERIFY(requestsSettle());
        QCOMPARE(store->requestCount("LoadProduct"), 1);
    }

    // Home reloads the home page when the view moved on, even without a page change.
    void homeReloadsOnlyWhenTheViewMovedOn()
    {
        winMain *w = openedWindow();
        QVERIFY2(w->Canvas10->isEnabled(), "the home page did not load");
        QSignalSpy begun(w->HTMLHome, &HTMLViewer::DocumentBegin);
        QSignalSpy done(w->HTMLHome, &HTMLViewer::DocumentComplete);
        w->lastHomePage = AppColors::HTTP_HOME_LINK.toUpper();
        clickToggle(w->Canvas9); // the same page, in other letters: no reload

        w->lastHomePage = store->baseUrl() + "/about.html";
        clickToggle(w->Canvas9);
        // Once the reload has completed, a load the first click had started would have begun too.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowStepMs);
        QCOMPARE(begun.count(), 1);
        QCOMPARE(QUrl(begun.first().first().toString()), QUrl(AppColors::HTTP_HOME_LINK + "/"));
        QCOMPARE(w->ppMain->Value(), 0);
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_pages>(argc, argv);
}

#include "tst_pages.moc"
