// The "Are you sure?" question of the download-code sheets: its look and place over the main window,
// its check box that turns the question off, its keys, the title-bar close, and how it finds the
// sheet that asked.
#include "CodeTestFixture.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "support/DesktopScreen.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace CodeTest;

// Qt Test case for the question asked before a code is redeemed. Every case opens it from a sheet
// button, or makes and shows it by hand, while the "sure_dialog" setting is "yes".
class tst_codedialogsure : public QObject
{
    Q_OBJECT
    DevStore store;
    // Set once in initTestCase and deleted in cleanupTestCase. centredOnTheMainWindow moves its
    // frame and puts it back.
    winMain *w = nullptr;

    // Sets a code for product "1" and selects that product's row, then shows the one-product
    // sheet. The QPointer lets callers see when the sheet deletes itself.
    QPointer<oneProductDownloadWindow> openOne()
    {
        setCode("5001", "sp", "1");
        w->lbProductList->selectedRow = rowOf(w->lbProductList, "1");
        QPointer<oneProductDownloadWindow> d = oneProductDownloadWindow::shared();
        d->show();
        return d;
    }
    // The point (5, 5) lies inside each 150 × 28 sheet button. These buttons act on the press.
    static void press(CustomButton *b) { QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5)); }

private slots:
    void initTestCase() { QVERIFY((w = start(store)) != nullptr); }
    void init()
    {
        // checkBoxWritesTheSettingAtOnce and titleBarCloseLeavesTheSheetOpen both store "no".
        // Resetting it here makes every case's button ask the question again.
        prefs()->updatePrefItem("sure_dialog", "yes");
        store.clearRequests();
    }
    void cleanup()
    {
        delete oneProductDownloadWindow::existing();
        delete multipleProductDownloadWindow::existing();
        tidy();
    }
    void cleanupTestCase() { delete winMain::existing(); }

    void layout()
    {
        QPointer<oneProductDownloadWindow> d = openOne();
        // With the setting at "yes", Download Now opens the question instead of redeeming at once.
        press(d->bcDownloadNow);
        winAreYouShure *q = winAreYouShure::existing();
        QVERIFY(q);
        QVERIFY(QTest::qWaitForWindowExposed(q));
        QCOMPARE(q->windowTitle(), QString("Are you sure?"));
        QCOMPARE(q->size(), QSize(529, 130));
        QCOMPARE(q->minimumSize(), QSize(64, 64));
        QCOMPARE(q->windowModality(), Qt::ApplicationModal);
        QVERIFY(q->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(q->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(q->Canvas1->geometry(), QRect(20, 14, 64, 64));
        QCOMPARE(q->Canvas1->pixmap().cacheKey(), Pictures::Qlra_64().cacheKey());
        QCOMPARE(q->Label1->geometry(), QRect(96, 14, 413, 20));
        QCOMPARE(q->Label1->text(), QString("Are you sure to use this Download Code?"));
        QVERIFY(q->Label1->font().bold());
        QCOMPARE(q->Label2->geometry(), QRect(96, 46, 413, 32));
        QCOMPARE(q->Label2->text(), QString("By clicking 'yes' the download code will be redeemed and added to your "
                                            "account. Click 'no' if you don't wish to do this."));
        QCOMPARE(q->pbUseCode->geometry(), QRect(429, 89, 80, 20));
        QCOMPARE(q->pbUseCode->text(), QString("Yes"));
        // Being the default button is what makes Return answer Yes in keysAnswer.
        QVERIFY(q->pbUseCode->isDefault());
        QCOMPARE(q->pbCancel->geometry(), QRect(337, 89, 80, 20));
        QCOMPARE(q->pbCancel->text(), QString("No"));
        QCOMPARE(q->ckShowDialog->geometry(), QRect(20, 90, 229, 20));
        QCOMPARE(q->ckShowDialog->text(), QString("Don't show this Dialog again."));
        QVERIFY(!q->ckShowDialog->isChecked());
        // Tab moves from Yes to No to the check box.
        QCOMPARE(q->pbUseCode->nextInFocusChain(), static_cast<QWidget *>(q->pbCancel));
        QCOMPARE(q->pbCancel->nextInFocusChain(), static_cast<QWidget *>(q->ckShowDialog));
        // Resizing keeps every control's distance from the top left.
        q->resize(700, 300);
        QCOMPARE(q->pbUseCode->geometry(), QRect(429, 89, 80, 20));
    }

    void centredOnTheMainWindow()
    {
        const QRect saved = w->contentFrame();
        // The main window's frame is set to a known rectangle, so the question's centred position
        // can be worked out from it.
        w->setContentFrame(QRect(100, 50, 1300, 900));
        // Moving a top-level window is asynchronous, so the check waits until the frame reports
        // the new rectangle.
        QTRY_COMPARE(w->contentFrame(), QRect(100, 50, 1300, 900));
        QPointer<oneProductDownloadWindow> d = openOne();
        press(d->bcDownloadLater);
        winAreYouShure *q = winAreYouShure::existing();
        QVERIFY(q);
        // 100 + 650 - 264.5 = 485.5, truncated; 50 + 450 - 65 = 435.
        QCOMPARE(q->pos(), QPoint(485, 435));
        // Puts the frame back so later cases see the main window where it started.
        w->setContentFrame(saved);
    }

    void checkBoxWritesTheSettingAtOnce_data()
    {
        // Number of clicks on the check box, and the setting value they must leave. One click
        // ticks the box and stores "no"; a second click unticks it and stores "yes".
        QTest::addColumn<int>("toggles");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ticked") << 1 << "no";
        QTest::newRow("ticked and unticked") << 2 << "yes";
    }
    void checkBoxWritesTheSettingAtOnce()
    {
        QFETCH(int, toggles);
        QFETCH(QString, stored);
        QPointer<oneProductDownloadWindow> d = openOne();
        press(d->bcDownloadNow);
        QPointer<winAreYouShure> q = winAreYouShure::existing();
        for (int i = 0; i < toggles; ++i)
            QTest::mouseClick(q->ckShowDialog, Qt::LeftButton);
        // The setting changes on the click itself, before Yes or No is pressed.
        QCOMPARE(prefs()->getPrefItem("sure_dialog"), stored);
        // Written to the file too: a fresh settings store reads it back.
        AppPreferences fresh;
        fresh.loadPreferences();
        QCOMPARE(fresh.getPrefItem("sure_dialog"), stored);

        // No keeps what the box wrote, and closes both windows without a request.
        QTest::mouseClick(q->pbCancel, Qt::LeftButton);
        QTRY_VERIFY(!q);
        QTRY_VERIFY(!d);
        QCOMPARE(prefs()->getPrefItem("sure_dialog"), stored);
        QVERIFY(requestsSettle());
        QVERIFY(functs(store).isEmpty());

        // The next Download Now asks again only while the setting is not "no".
        d = openOne();
        press(d->bcDownloadNow);
        // The question appears only when the setting is still "yes".
        QCOMPARE(bool(winAreYouShure::existing()), stored != "no");
        if (stored == "no") {
            // Without the question, Download Now redeems at once: one history entry, then one
            // GetDownload for each of product "1"'s files.
            QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("InsertIntoDownloadHistory"), 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("GetDownload"), store.fileCount("1"), 10000);
        }
    }

    void keysAnswer_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("redeems");
        QTest::newRow("Return answers Yes") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape answers No") << int(Qt::Key_Escape) << false;
    }
    void keysAnswer()
    {
        QFETCH(int, key);
        QFETCH(bool, redeems);
        QPointer<oneProductDownloadWindow> d = openOne();
        press(d->bcDownloadLater);
        QPointer<winAreYouShure> q = winAreYouShure::existing();
        // The key must reach the question, so the test waits until its window is the active one.
        QVERIFY(QTest::qWaitForWindowActive(q));
        QTest::keyClick(q, Qt::Key(key));
        QTRY_VERIFY(!q);
        // Both answers close the sheet here, so only the request count tells them apart.
        QTRY_VERIFY(!d); // Download Later: both answers close the sheet
        QVERIFY(requestsSettle());
        if (redeems)
            QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("InsertIntoDownloadHistory"), 1, 10000);
        else
            QCOMPARE(store.requestCount("InsertIntoDownloadHistory"), 0);
    }

    void titleBarCloseLeavesTheSheetOpen()
    {
        QPointer<oneProductDownloadWindow> d = openOne();
        press(d->bcDownloadNow);
        QPointer<winAreYouShure> q = winAreYouShure::existing();
        q->ckShowDialog->setChecked(true);
        // The title-bar close is neither Yes nor No. It writes the ticked box's "no", leaves the
        // sheet open and sends nothing.
        q->close();
        QTRY_VERIFY(!q);
        QVERIFY(requestsSettle());
        QVERIFY(d);
        QVERIFY(functs(store).isEmpty());
        QCOMPARE(prefs()->getPrefItem("sure_dialog"), QString("no"));
        // The next question is a new one.
        prefs()->updatePrefItem("sure_dialog", "yes");
        press(d->bcDownloadNow);
        QVERIFY(winAreYouShure::existing());
        // A question made after the old one closed starts with the box unticked and type 0.
        // Nothing carries over from the closed one.
        QVERIFY(!winAreYouShure::existing()->ckShowDialog->isChecked());
        QCOMPARE(winAreYouShure::existing()->type, 0);
    }

    void anyOtherTypeMeansTheChosenProductSheet()
    {
        // type 2 and downloadType 2 act as 1: Download Now for the chosen-product sheet.
        setCode("5002", "pp", "", "19.95");
        w->lbProductList->selectedRow = rowOf(w->lbProductList, "4");
        QPointer<multipleProductDownloadWindow> multi = multipleProductDownloadWindow::shared();
        multi->show();
        QPointer<oneProductDownloadWindow> one = openOne(); // must not be the one used
        // Built by hand so that type and downloadType can take values no sheet button sets.
        winAreYouShure *q = winAreYouShure::shared();
        q->type = 2;
        q->downloadType = 2;
        q->showModal();
        QTest::mouseClick(q->pbUseCode, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("GetFileInfo"), 1, 10000);
        // Both requests name the chosen-product sheet's product, not product "1" of the open
        // one-product sheet.
        QCOMPARE(store.lastRequest("GetFileInfo").field("ProductID"), QString("4"));
        QCOMPARE(store.lastRequest("InsertIntoDownloadHistory").field("ProductID"), QString("4"));
        QTRY_VERIFY_WITH_TIMEOUT(!multi, 10000);
        QVERIFY(one);
        QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("GetDownload"), store.fileCount("4"), 10000);
    }

    void yesWithoutAnOpenSheetOnlyCloses()
    {
        winAreYouShure *q = winAreYouShure::shared();
        // q may delete itself on Yes. The guard turns null when that happens, while q would
        // dangle.
        QPointer<winAreYouShure> guard = q;
        q->type = 0;
        q->downloadType = 1;
        // type 0 points Yes at the one-product sheet. None is open, so Yes can only close the
        // question.
        q->showModal();
        QTest::mouseClick(q->pbUseCode, Qt::LeftButton);
        QTRY_VERIFY(!guard);
        QVERIFY(!oneProductDownloadWindow::existing()); // found, never created
        QVERIFY(requestsSettle());
        QVERIFY(functs(store).isEmpty());
    }
};

int main(int argc, char **argv)
{
    // The placement case puts the main window at 1300 x 900: a screen that holds it, or the
    // dialog over it would be kept on a smaller one.
    QTemporaryDir screen;
    // A 1920 × 1200 screen holds the 1300 × 900 frame, so the check at (485, 435) is not moved by
    // the screen's edges.
    DesktopScreen::use(screen.path(), 1920, 1200, false);
    return CodeTest::exec<tst_codedialogsure>(argc, argv);
}

#include "tst_codedialogsure.moc"
