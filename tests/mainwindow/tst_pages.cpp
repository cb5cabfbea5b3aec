// Moving between the Home and Catalog pages: toggles, menu commands and their check marks, the
// fields each move empties, and the catalogue asked for once.
#include "support/TestSupport.h"
#include "controls/CustomToggleButton1.h"
#include "controls/FadeTransition.h"
#include "controls/FadeTransitionWindow.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/User.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QBackingStore>
#include <QPointer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        static_cast<void>(QTest::qWaitFor([w] { return w->Canvas10->isEnabled(); }, kSlowStepMs));
        return w;
    }

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(pointProgramAtStore(store));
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

    // The catalogue fades in through the picture of the home page: wherever in the fade the list
    // has rows, the window shows them under the picture at that step's opacity, and the menu bar
    // above the page is not covered.
    void catalogueRowsShowThroughTheFade()
    {
        winMain *w = openedWindow();
        QVERIFY2(w->Canvas10->isEnabled(), "the home page did not load");
        w->menuItem("NavigationProductListing")->trigger();
        const QList<FadeTransition *> fades = w->findChildren<FadeTransition *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(fades.size(), 1);
        QPointer<FadeTransition> fade = fades.first();
        QVERIFY(fade->overlay);
        QCOMPARE(fade->overlay->geometry(), w->centralWidget()->geometry());
        QVERIFY(fade->overlay->keepsWhatLiesBeneath());
        ProductList *list = w->lbProductList;
        const QPoint inRow(60, ProductList::DefaultRowHeight / 2); // the first row's name
        QStringList wrong;
        int seen = 0;
        connect(fade.data(), &QTimer::timeout, this, [&] { // after a step has been drawn
            if (!fade || !fade->overlay || list->RowCount() == 0)
                return;
            ++seen;
            const double opacity = fade->overlay->Transparency();
            const QColor under = list->viewport()->grab(QRect(inRow, QSize(1, 1))).toImage().pixelColor(0, 0);
            const QPoint inContent = list->viewport()->mapTo(w->centralWidget(), inRow);
            const QColor picture = fade->cgimage.pixelColor(inContent * fade->cgimage.devicePixelRatio());
            QPaintDevice *device = w->backingStore()->paintDevice();
            const auto *store = static_cast<QImage *>(device);
            const QColor shown = store->pixelColor(list->viewport()->mapTo(w, inRow) * store->devicePixelRatio());
            const auto near = [&](int s, int p, int b) { return qAbs(s - (opacity * p + (1 - opacity) * b)) <= 3; };
            if (!near(shown.red(), picture.red(), under.red()) || !near(shown.green(), picture.green(), under.green())
                || !near(shown.blue(), picture.blue(), under.blue()))
                wrong << QStringLiteral("%1 at %2 over %3: %4").arg(picture.name()).arg(opacity).arg(under.name(), shown.name());
        });
        QVERIFY(QTest::qWaitFor([&] { return fade.isNull(); }, kSlowStepMs));
        QVERIFY2(seen > 0, "no step came after the first rows");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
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

    // A catalogue request that gets no data for the configured time is a failed load: its message,
    // and the next Catalog click (button or Ctrl+2, on the page or back from Home) asks again.
    void catalogueWithoutAnswerAsksAgain_data()
    {
        QTest::addColumn<bool>("shortcut");
        QTest::addColumn<bool>("viaHome");
        QTest::newRow("Catalog button, back from Home") << false << true;
        QTest::newRow("Ctrl+2, on the page") << true << false;
    }
    void catalogueWithoutAnswerAsksAgain()
    {
        QFETCH(bool, shortcut);
        QFETCH(bool, viaHome);
        qputenv("QUILLORA_CATALOGUE_NO_DATA_S", "1");
        auto unset = qScopeGuard([this] {
            qunsetenv("QUILLORA_CATALOGUE_NO_DATA_S");
            store->releasePages();
        });
        Dialogs::clearRecorded();
        winMain *w = openedWindow();
        QVERIFY2(w->Canvas10->isEnabled(), "the home page did not load");
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto catalog = [&] {
            if (shortcut)
                QTest::keyClick(w, Qt::Key_2, Qt::ControlModifier);
            else
                clickToggle(w->Canvas10);
        };

        store->holdPages("/v1/");
        catalog();
        QCOMPARE(w->ppMain->Value(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(store->heldPages(), 1, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgressBarBVK1->isVisible(), kSlowStepMs);
        QCOMPARE(w->ProgressBarBVK1->text(), QString("Loading List of Products ..."));

        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        QCOMPARE(Dialogs::recorded().first().text,
                 QString("Something went wrong while loding the product list. Please try it again."));
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QCOMPARE(w->lbProductList->RowCount(), 0);
        QVERIFY(!w->TCPSocketLoadProducts->isBusy()); // the request given up is dropped

        // The store answers again; the next Catalog click asks it. The request given up stays
        // given up: its late answer does not fill the list behind the message.
        store->releasePages();
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("LoadProduct"), 1, kSlowStepMs);
        QVERIFY(requestsSettle());
        QCOMPARE(w->lbProductList->RowCount(), 0);
        if (viaHome) {
            if (shortcut)
                QTest::keyClick(w, Qt::Key_1, Qt::ControlModifier);
            else
                clickToggle(w->Canvas9);
            QCOMPARE(w->ppMain->Value(), 0);
        }
        catalog();
        QCOMPARE(w->ppMain->Value(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        // The held request reached the store once released, the new one after it.
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("LoadProduct"), 2, kSlowStepMs);
        QCOMPARE(w->lbProductList->selectedRow, 0);
        QCOMPARE(Dialogs::recorded().size(), 1);
    }

    // The time limit is on silence, not on the whole reply: a catalogue that keeps arriving for
    // longer than the limit fills the list, and a finished request is never failed afterwards.
    void slowCatalogueThatKeepsComingIsNoTimeout()
    {
        qputenv("QUILLORA_CATALOGUE_NO_DATA_S", "2");
        store->setReplyPace("LoadProduct", 8, 500);
        auto unset = qScopeGuard([this] {
            qunsetenv("QUILLORA_CATALOGUE_NO_DATA_S");
            store->setReplyPace("LoadProduct", 0, 0);
        });
        Dialogs::clearRecorded();
        winMain *w = openedWindow();
        QVERIFY2(w->Canvas10->isEnabled(), "the home page did not load");
        QElapsedTimer took;
        took.start();
        clickToggle(w->Canvas10);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QVERIFY2(took.elapsed() > 2000, "the reply came faster than the limit: the test shows nothing");
        QVERIFY(Dialogs::recorded().isEmpty());
        // The limit no longer runs after the reply: no message can come later.
        QVERIFY(!w->findChild<QTimer *>("catalogNoData")->isActive());
        QVERIFY(Dialogs::recorded().isEmpty());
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
