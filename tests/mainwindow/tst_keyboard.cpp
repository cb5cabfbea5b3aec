// The main tasks by keyboard alone, through the real windows against the local store: every step
// is a key sent to whatever holds the keyboard (the open menu, else the focused control); the test
// only reads what the windows show and what the store received.
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ZandrovexTextField.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/WorkThread.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/DemoStreamPlayer.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "mainwindow/winTutorial.h"
#include "platform/Dialogs.h"
#include "signin/winSignIn.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The widget that takes the next key: an open menu, else the focused control of the active window.
QWidget *keyTarget()
{
    if (QWidget *popUp = QApplication::activePopupWidget())
        return popUp;
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow();
}

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(keyTarget(), k, modifiers);
}

void type(const QString &text)
{
    QTest::keyClicks(keyTarget(), text);
}

bool inWebView()
{
    for (QWidget *f = QApplication::focusWidget(); f; f = f->parentWidget())
        if (qobject_cast<HTMLViewer *>(f))
            return true;
    return false;
}

bool holdsFocus(QWidget *w)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && w && (focus == w || w->isAncestorOf(focus));
}

// Presses Tab until the control has the focus; false when the window's controls went round twice
// without it. A web page takes Tab in a process of its own, link after link, and hands the focus
// back after its last: there each Tab waits a little for the focus to come back before the next.
bool tabTo(QWidget *w, Qt::KeyboardModifiers modifiers = {})
{
    QStringList seen;
    for (int i = 0; i < 80 && !holdsFocus(w); ++i) {
        const bool inPage = inWebView();
        QWidget *before = QApplication::focusWidget();
        key(Qt::Key_Tab, modifiers);
        if (inPage)
            QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }, 250);
        QWidget *f = QApplication::focusWidget();
        seen << (f ? QString::fromLatin1(f->metaObject()->className()) + ":" + f->objectName() : QString("none"));
    }
    if (!holdsFocus(w))
        qWarning() << "Tab went" << seen << "in" << QApplication::activeWindow();
    return holdsFocus(w);
}

// In the open menu, the Down key until the row of that text is active, then Return.
bool pickInMenu(const QString &row)
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (int i = 0; i < menu->actions().size() + 1; ++i) {
        if (menu->activeAction() && menu->activeAction()->text() == row) {
            key(Qt::Key_Return);
            return true;
        }
        key(Qt::Key_Down);
    }
    return false;
}

} // namespace

class tst_keyboard : public QObject
{
    Q_OBJECT

    DevStore store;
    winMain *w = nullptr;

    QStringList functs() const
    {
        QStringList out;
        for (const DevStore::Request &r : store.requests())
            if (!r.funct.isEmpty())
                out << r.funct;
        return out;
    }

    void activateMain()
    {
        // What the window manager does when the window in front closes.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

    // Each task after the sign-in starts signed in, whatever became of the sign-in's own test.
    void signedIn()
    {
        if (User::isSignIn)
            return;
        User::ID = store.accountId("demo");
        User::Username = "demo";
        User::isSignIn = true;
        w->changeSignInLabel(User::Username);
        Helper::ShowSignInControls(w->ppMain->Value() == 1);
    }

    // Ctrl+2, then the whole catalogue in the list.
    void catalogPage()
    {
        activateMain();
        if (w->ppMain->Value() != 1)
            key(Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(w->ppMain->Value(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w->lbProductList->RowCount() > 0, kSlowStepMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pointProgramAtStore(&store));
        AppPreferences *prefs = App::instance()->prefs;
        prefs->updatePrefItem("auto_login", "no");
        prefs->updatePrefItem("show_login_info", "no");
        prefs->updatePrefItem("sure_dialog", "no");
        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

    void cleanup()
    {
        // What a failed step left open.
        delete oneProductDownloadWindow::existing();
        delete multipleProductDownloadWindow::existing();
        delete invalidCodeWindow::existing();
        if (w && w->singedInControls->Value() == 1)
            w->bCancel_Action();
    }

    void cleanupTestCase()
    {
        delete winMain::existing();
        DownloadJobList::instance().clearForTests();
    }

    // After the welcome window, Tab reaches the SignIn label; Return opens the sign-in window, and
    // Return right after typing the password signs in.
    void signInAfterTheWelcomeWindow()
    {
        catalogPage();
        // The offscreen platform leaves the main window active under the welcome window: its keys
        // are sent to it.
        QPointer<winTutorial> welcome = winTutorial::shared();
        QVERIFY(QTest::qWaitForWindowExposed(welcome));
        QTest::keyClick(welcome, Qt::Key_Tab);
        QTest::keyClick(welcome->focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(!welcome);

        activateMain();
        QVERIFY2(tabTo(w->lbProductList, Qt::ShiftModifier), "Tab never reaches the product list");
        QVERIFY2(tabTo(w->labelSignIn, Qt::ShiftModifier), "Tab never reaches the SignIn label");
        key(Qt::Key_Return);
        QPointer<winSignIn> signIn = winSignIn::existing();
        QVERIFY(signIn);
        QVERIFY(QTest::qWaitForWindowActive(signIn));
        QVERIFY(holdsFocus(signIn->tfUsername));
        type("demo");
        QVERIFY(tabTo(signIn->tfPassword));
        type("demo");
        store.clearRequests();
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(User::isSignIn, kSlowStepMs);
        QCOMPARE(functs(), QStringList{"SignInCustomer"});
        QCOMPARE(w->labelSignIn->text(), QString("demo"));
        QTRY_VERIFY(!signIn);
    }

    // Category and format pop-ups: Tab, Space, the arrows and Return pick a row.
    void chooseACategoryAndAFormat()
    {
        catalogPage();
        ProductList *list = w->lbProductList;
        const int all = list->RowCount();

        QVERIFY2(tabTo(w->pmCategory, Qt::ShiftModifier), "Tab never reaches the Category pop-up");
        key(Qt::Key_Space);
        QVERIFY(QApplication::activePopupWidget());
        QVERIFY(pickInMenu("Keys"));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(w->pmCategory->Text(), QString("Keys"));
        QVERIFY(list->RowCount() > 0 && list->RowCount() < all);
        const QString format = list->getProduct(0)->value("format").section(',', 0, 0);

        QVERIFY2(tabTo(w->pmFormat, Qt::ShiftModifier), "Tab never reaches the Format pop-up");
        key(Qt::Key_Down);
        QVERIFY(pickInMenu(format));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(w->pmFormat->Text(), format);
        QVERIFY(list->RowCount() > 0);
        for (int row = 0; row < list->RowCount(); ++row) {
            QVERIFY(list->getProduct(row)->value("category").contains("Keys", Qt::CaseInsensitive));
            QVERIFY(list->getProduct(row)->value("format").contains(format, Qt::CaseInsensitive));
        }

        // Back to every product, by the same keys.
        for (CustomPopUp *popUp : {w->pmFormat, w->pmCategory}) {
            QVERIFY(tabTo(popUp, Qt::ShiftModifier));
            key(Qt::Key_Return);
            QVERIFY(pickInMenu("All"));
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        QCOMPARE(list->RowCount(), all);
    }

    // The arrow keys select a product with demos; Tab and Space play its first demo.
    void selectAProductAndPlayADemo()
    {
        catalogPage();
        ProductList *list = w->lbProductList;
        QVERIFY2(tabTo(list, Qt::ShiftModifier), "Tab never reaches the product list");
        const int first = list->selectedRow;
        do
            key(Qt::Key_Down);
        while (list->selectedRow < list->RowCount() - 1 && list->getProduct(list->selectedRow)->value("demo1").isEmpty());
        QVERIFY(list->selectedRow > first);
        const QString demo = list->getProduct(list->selectedRow)->value("demo1");
        QVERIFY(!demo.isEmpty());

        PlayDemoSounds *player = w->PlayDemoSounds1;
        QVERIFY2(tabTo(player->b1, Qt::ShiftModifier), "Tab never reaches Play Demo");
        key(Qt::Key_Space);
        QVERIFY(player->b1->clicked());
        QVERIFY(player->mLiveStreaming);
        QCOMPARE(player->mLiveStreaming->address().toString(), AppColors::HTTP_STREAM_LINK + demo);
        // Space again stops it.
        key(Qt::Key_Space);
        QVERIFY(!player->b1->clicked());
        QVERIFY(!player->audioResetTimer->isActive());
    }

    // A code typed and sent with Return; on its sheet Return takes the code, Escape leaves it.
    void redeemACode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<Qt::Key>("answer");
        QTest::addColumn<QStringList>("sent"); // after the code check
        QTest::newRow("one product, Return") << "SP-DEMO" << Qt::Key_Return
                                             << QStringList{"InsertIntoDownloadHistory", "GetFileInfo"};
        QTest::newRow("one product, Escape") << "SP-DEMO" << Qt::Key_Escape << QStringList();
        QTest::newRow("chosen product, Return") << "PP-DEMO" << Qt::Key_Return
                                                << QStringList{"InsertIntoDownloadHistory", "GetFileInfo"};
        QTest::newRow("chosen product, Escape") << "PP-DEMO" << Qt::Key_Escape << QStringList();
        QTest::newRow("not valid, Return") << "NO-SUCH-CODE" << Qt::Key_Return << QStringList();
        QTest::newRow("not valid, Escape") << "NO-SUCH-CODE" << Qt::Key_Escape << QStringList();
    }
    void redeemACode()
    {
        QFETCH(QString, code);
        QFETCH(Qt::Key, answer);
        QFETCH(QStringList, sent);
        signedIn();
        catalogPage();

        QVERIFY2(tabTo(w->lbProductList, Qt::ShiftModifier), "Tab never reaches the product list");
        QVERIFY2(tabTo(w->txtDownloadCode), "Tab never reaches the code field");
        type(code);
        store.clearRequests();
        key(Qt::Key_Return);

        QPointer<QWidget> sheet;
        if (code.startsWith("SP")) {
            QTRY_VERIFY_WITH_TIMEOUT(sheet = oneProductDownloadWindow::existing(), kSlowStepMs);
        } else if (code.startsWith("PP")) {
            // The list narrows to the code's price point; a product is chosen with the keys.
            QTRY_COMPARE_WITH_TIMEOUT(w->singedInControls->Value(), 1, kSlowStepMs);
            QVERIFY(tabTo(w->lbProductList, Qt::ShiftModifier));
            key(Qt::Key_Down);
            QVERIFY2(tabTo(w->bDownload), "Tab never reaches Select Product");
            key(Qt::Key_Space);
            QVERIFY(sheet = multipleProductDownloadWindow::existing());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(sheet = invalidCodeWindow::existing(), kSlowStepMs);
        }
        // The offscreen platform does not always hand a new window the keyboard, as a window
        // manager does: the keys go to the sheet's focused control.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QWidget *focus = sheet->focusWidget();
        QVERIFY2(focus, "nothing on the sheet takes the keys");
        store.clearRequests();
        QTest::keyClick(focus, answer);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, kSlowStepMs);
        QVERIFY(requestsSettle());
        QStringList got = functs();
        got.removeAll("GetDownload"); // the files the Download Manager then asks for
        got.sort();
        sent.sort();
        QCOMPARE(got, sent);

        if (code.startsWith("PP")) {
            // The panel's Cancel brings the whole catalogue back.
            activateMain();
            QVERIFY(tabTo(w->lbProductList, Qt::ShiftModifier));
            QVERIFY(tabTo(w->bCancel));
            key(Qt::Key_Return);
            QCOMPARE(w->singedInControls->Value(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
        }
        if (winDownloadManager *manager = winDownloadManager::existing())
            manager->close();
        DownloadJobList::instance().CancelAllDownloads();
        activateMain();
    }

    // Ctrl+3 opens the Download Manager on the running downloads; Down and Up go between the rows,
    // Space pauses a row's download and Return resumes it.
    void pauseAndResumeADownload()
    {
        signedIn();
        DownloadJobList::instance().clearForTests();
        const qint64 size = store.fileSize("7", 1);
        store.setFileSize("7", 4 * 1024 * 1024);
        store.setTransferRate(256 * 1024);
        catalogPage();
        QVERIFY(tabTo(w->lbProductList, Qt::ShiftModifier));
        QVERIFY(tabTo(w->txtDownloadCode));
        type("SP-DEMO");
        key(Qt::Key_Return);
        QPointer<QWidget> sheet;
        QTRY_VERIFY_WITH_TIMEOUT(sheet = oneProductDownloadWindow::existing(), kSlowStepMs);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY2(sheet->focusWidget(), "nothing on the sheet takes the keys");
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
        const QList<WorkThread *> &jobs = DownloadJobList::instance().downloadList();
        QTRY_COMPARE_WITH_TIMEOUT(jobs.size(), 3, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.at(1)->DownloadStatus.contains("MB of"), kSlowStepMs);

        activateMain();
        key(Qt::Key_3, Qt::ControlModifier);
        QPointer<winDownloadManager> manager = winDownloadManager::existing();
        QVERIFY(manager);
        QVERIFY(QTest::qWaitForWindowExposed(manager));
        manager->RefreshList();
        QCOMPARE(manager->lbDownloads->RowCount(), 3);
        // The offscreen platform may leave the keyboard with the main window: keys go to the list.
        QCOMPARE(manager->focusWidget(), manager->lbDownloads);
        const auto press = [&](Qt::Key k) { QTest::keyClick(manager->lbDownloads, k); };

        press(Qt::Key_Down);
        QCOMPARE(manager->lbDownloads->ListIndex, 0);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Down); // stays on the last row
        press(Qt::Key_Up);
        QCOMPARE(manager->lbDownloads->ListIndex, 1);
        press(Qt::Key_Space);
        QVERIFY(!jobs.at(1)->isActive());
        QVERIFY(jobs.at(0)->isActive() && jobs.at(2)->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(jobs.at(1)->DownloadStatus, QString("Download was stopped."), kSlowStepMs);

        press(Qt::Key_Down);
        press(Qt::Key_Up);
        store.setTransferRate(0);
        press(Qt::Key_Return);
        QVERIFY(jobs.at(1)->isActive());
        QVERIFY(jobs.at(1)->Resume);
        for (WorkThread *job : jobs)
            QTRY_COMPARE_WITH_TIMEOUT(job->DownloadStatus, QString("Download done."), kSlowStepMs);
        manager->close();
        store.setFileSize("7", size);
    }

    // The Home and Catalog tabs take Tab and Space; Tab leaves the home page's web view.
    void pageTabsAndTheHomePage()
    {
        catalogPage();
        QVERIFY2(tabTo(w->lbProductList, Qt::ShiftModifier), "Tab never reaches the product list");
        QVERIFY2(tabTo(w->Canvas9, Qt::ShiftModifier), "Tab never reaches the Home tab");
        key(Qt::Key_Space);
        QCOMPARE(w->ppMain->Value(), 0);
        QVERIFY(w->Canvas9->clicked());
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs); // the home page has loaded
        QVERIFY2(tabTo(w->HTMLHome), "Tab never reaches the home page");
        // Through the page's links and out again, round to the tabs.
        QVERIFY2(tabTo(w->Canvas10), "Tab never leaves the home page for the Catalog tab");
        key(Qt::Key_Return);
        QCOMPARE(w->ppMain->Value(), 1);
        QVERIFY(w->Canvas10->clicked());
        QVERIFY(!w->Canvas9->clicked());
    }

    // Quit by its shortcut: the window closes and the question is asked only with downloads running.
    void quit()
    {
        activateMain();
        QPointer<winMain> main = w;
        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!main);
        w = nullptr;
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_keyboard>(argc, argv);
}

#include "tst_keyboard.moc"
