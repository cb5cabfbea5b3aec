// The program's windows on a desktop: the menu bar's shortcuts work whichever window is in front,
// the Edit commands reach the web views' pages, and a message box stays the active window above
// the window it belongs to.
#include "account/winAccount.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/MenuBar1.h"
#include "core/User.h"
#include "mainwindow/aboutWindow.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadCURL.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/AppHandlers.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/winMain.h"
#include "mainwindow/winTutorial.h"
#include "platform/Dialogs.h"
#include "signin/winSignIn.h"
#include "support/SettingsFile.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Checks the program's real windows on a desktop against a local store that main starts before the
// App object is made. Each test opens windows through openWindow, drives the menu bar by key
// clicks or by triggering its actions, and checks the effect on the main window's page panel, on
// the recorded dialogs, on the clipboard, or on page text read back through runJsText. init makes
// every dialog answer Cancel and be recorded, and cleanup removes the windows left open, so each
// test starts with no window but the ones it opens. The two box tests clear that responder so real
// message boxes come up, and they watch those boxes with BoxWatch.
DevStore *store = nullptr;

// Maps a data row's name to its window, and any name not matched falls through to About; only the
// sign-in and About windows are shown here, the others are returned as their own functions leave
// them.
QWidget *openWindow(const QString &which)
{
    if (which == "welcome")
        return winTutorial::shared();
    if (which == "sign-in") {
        winSignIn *w = winSignIn::shared();
        w->show();
        return w;
    }
    if (which == "account")
        return winAccount::showPage(0);
    if (which == "Download Manager")
        return winDownloadManager::shared();
    aboutWindow *about = aboutWindow::shared();
    about->show();
    return about;
}

// Each window that exists is deleted, except the account window, which is only closed.
void closeOthers()
{
    delete winTutorial::existing();
    delete winSignIn::existing();
    if (winAccount *w = winAccount::existing())
        w->close();
    delete winDownloadManager::existing();
    delete aboutWindow::existing();
}

// The script's result as text; a null text when no answer came in time.
QString runJsText(HTMLViewer *v, const QString &js)
{
    // The answer may come after this has given up on it.
    const auto result = std::make_shared<std::optional<QString>>();
    // Whatever the script returns is turned into text, so a number comes back as its digits; the
    // shared optional outlives this function if the answer is late.
    v->page()->runJavaScript(js, [result](const QVariant &r) { *result = r.toString(); });
    // A null text on time-out lets QTRY_COMPARE and QTRY_VERIFY simply try again.
    if (!QTest::qWaitFor([&] { return result->has_value(); }, kSlowStepMs))
        return {};
    return **result;
}

void loadAndFocus(winMain *w, HTMLViewer *view, const QString &address)
{
    // Only the completion of this very address counts: another document may complete first.
    QSignalSpy done(view, &HTMLViewer::DocumentComplete);
    view->LoadURL(address);
    QTRY_VERIFY(std::any_of(done.cbegin(), done.cend(), [&](const QList<QVariant> &args) {
        return args.value(0).toString() == address;
    }));
    // The page's own location must match as well, not only the view's completion signal.
    QTRY_COMPARE(runJsText(view, "location.href"), address);
    QVERIFY(QTest::qWaitForWindowActive(w));
    view->engineView()->setFocus();
    // The focus may land on a widget inside the engine view, so the check is that the view
    // contains the focus widget rather than that it is the focus widget.
    QTRY_VERIFY(QApplication::focusWidget() && view->isAncestorOf(QApplication::focusWidget()));
}

// Watches for the real message box and answers it once the check has run.
struct BoxWatch
{
    QString text;
    bool answered = false;
    bool activeAndAttached = false;
    QElapsedTimer shownFor;
    // Taken out before it runs, so a box that is still up at the next tick is checked rather than
    // handed to the step again.
    std::function<void(QMessageBox *)> whileShown; // runs once while the box is up
    QTimer timer;

    // Polls every 20 ms from construction; the owner must outlive the watch, because each tick
    // reads the owner's native window.
    explicit BoxWatch(QWidget *owner)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, owner] {
            auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!b)
                return;
            // The tick that runs the step does no check, so the 3 s allowance below starts only at
            // a later tick.
            if (whileShown) {
                auto step = std::move(whileShown);
                whileShown = nullptr;
                step(b);
                return;
            }
            if (!shownFor.isValid())
                shownFor.start();
            // Holds only when the box is the application's active window and its native window is
            // attached to the owner's native window.
            activeAndAttached = QApplication::activeWindow() == b && b->windowHandle()
                                && b->windowHandle()->transientParent() == owner->windowHandle();
            // A box that is not yet active and attached is looked at again for up to 3 s; after
            // that it is answered anyway with the flag false, so the test fails on its check
            // instead of waiting on a box nobody closes.
            if (!activeAndAttached && shownFor.elapsed() < 3000)
                return; // looked at again at the next tick
            text = b->text();
            answered = true;
            timer.stop();
            // Accepting closes the box, which lets the code that raised it go on.
            b->accept();
        });
        timer.start();
    }
};

} // namespace

class tst_everywindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppColors::init();
        App::instance()->authPhp = Helper::createAccessURL();
    }
    // Every dialog answers Cancel and is recorded afresh, no user is signed in, and the store's
    // product list is no longer replaced with the raw reply that one of the box tests sets.
    void init()
    {
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::CancelButton); });
        Dialogs::clearRecorded();
        User::logOutUser();
        store->clearRawReply("LoadProduct");
    }
    // The job list is emptied so no running download is left to make a later Quit ask, and the
    // responder is put back because the box tests clear it.
    void cleanup()
    {
        closeOthers();
        delete winMain::existing();
        DownloadJobList::instance().clearForTests();
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::CancelButton); });
    }

    // About is triggered twice; the second trigger must leave exactly one visible About window,
    // not open a second.
    void helpMenuAboutShowsOneWindow()
    {
        // The program as it starts: the menu bar's About is bound by the application object.
        App::instance()->start();
        QTRY_VERIFY_WITH_TIMEOUT(winMain::existing() && winMain::existing()->isVisible(), 10000);
        QAction *about = MenuBar1::shared()->item("HelpAbout");
        about->trigger();
        QTRY_VERIFY(aboutWindow::existing() && aboutWindow::existing()->isVisible());
        about->trigger();
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<aboutWindow *>(w) && w->isVisible() ? 1 : 0;
        QCOMPARE(count, 1);
    }

    void menuShortcutsReachEveryWindow_data()
    {
        QTest::addColumn<QString>("which");
        for (const char *w : {"welcome", "sign-in", "account", "Download Manager", "About"})
            QTest::newRow(w) << QString(w);
    }
    // Ctrl+2 and Ctrl+1 are sent to a window other than the main one and must still switch the
    // main window's page panel, to 1 and then 0.
    void menuShortcutsReachEveryWindow()
    {
        QFETCH(QString, which);
        User::ID = "1001";
        User::Username = "demo";
        User::isSignIn = true;
        winMain *main = winMain::shared();
        main->show();
        QWidget *w = openWindow(which);
        QVERIFY(w && w != main);
        w->raise();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));

        QTest::keyClick(w, Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(main->ppMain->Value(), 1);
        QTest::keyClick(w, Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(main->ppMain->Value(), 0);

        // Quit asks about the running download; Cancel keeps the program and the window.
        auto *job = new WorkThread;
        job->title = "Running";
        job->d = new DownloadCURL(job);
        // A job whose cancel flag is false is the running download that the quit question asks
        // about.
        job->d->cancel = false;
        DownloadJobList::instance().append(job);
        // Ctrl+Q goes to whichever window is active, so every row except the Download Manager
        // first makes its own window active again.
        if (which != "Download Manager") {
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
        }
        QTest::keyClick(QApplication::activeWindow(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(Dialogs::recorded().size(), 1);
        // The responder answers this recorded question with Cancel, so the program must not be
        // quitting.
        QCOMPARE(Dialogs::recorded().first().text, QString("Quillora still downloads some Files."));
        QVERIFY(!App::instance()->isQuitting());
    }

    // The menu bar's own Alt handling comes and goes around these keys; windows shown after them
    // still answer the shortcuts.
    void menuShortcutsAfterAltKeys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Alt+F, Escape") << "Alt+F, Escape";
        QTest::newRow("Alt+F4") << "Alt+F4";
    }
    void menuShortcutsAfterAltKeys()
    {
        QFETCH(QString, keys);
        User::ID = "1001";
        User::Username = "demo";
        User::isSignIn = true;
        winMain *main = winMain::shared();
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QVERIFY(MenuBar1::shared()->isVisible());

        if (keys == "Alt+F4") {
            aboutWindow *about = aboutWindow::shared();
            about->show();
            about->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(about));
            QTest::keyClick(about, Qt::Key_F4, Qt::AltModifier);
            // What the window manager does with it.
            about->close();
            QTRY_VERIFY(!aboutWindow::existing());
            main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main));
        } else {
            QTest::keyClick(main, Qt::Key_F, Qt::AltModifier);
            // Alt+F must open the menu bar's File menu as the active popup, and Escape must then
            // close it.
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY2(menu, "Alt+F opens no menu");
            QCOMPARE(menu, MenuBar1::shared()->menu("FileMenu"));
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }

        // About, shown now: Ctrl+3 brings the Download Manager.
        aboutWindow *about = aboutWindow::shared();
        about->show();
        about->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(about));
        // No Download Manager exists yet, so a window seen after Ctrl+3 was made by that shortcut.
        QVERIFY(!winDownloadManager::existing());
        QTest::keyClick(about, Qt::Key_3, Qt::ControlModifier);
        QTRY_VERIFY(winDownloadManager::existing() && winDownloadManager::existing()->isVisible());

        // In the Download Manager, Ctrl+Q asks about the running download.
        auto *job = new WorkThread;
        job->title = "Running";
        job->d = new DownloadCURL(job);
        job->d->cancel = false;
        DownloadJobList::instance().append(job);
        winDownloadManager *manager = winDownloadManager::existing();
        manager->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(manager));
        QTest::keyClick(manager, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(Dialogs::recorded().size(), 1);
        QCOMPARE(Dialogs::recorded().first().text, QString("Quillora still downloads some Files."));
        QVERIFY(!App::instance()->isQuitting());
    }

    // Escape closes the Download Manager, as the close box does.
    void escapeClosesTheDownloadManager()
    {
        winMain::shared()->show();
        QPointer<winDownloadManager> manager = winDownloadManager::shared();
        manager->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(manager));
        // Escape goes to the focused widget when there is one, since that is where a real key
        // press would arrive.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : manager.data(), Qt::Key_Escape);
        // The guard turns null only once the window is deleted, so a window that is merely hidden
        // fails here.
        QTRY_VERIFY(!manager);
        QVERIFY(!winDownloadManager::existing());
    }

    void editCommandsReachTheWebPages_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("expected"); // a piece of the copied text
        QTest::newRow("home") << "home" << "sample store";
        QTest::newRow("details") << "details" << "Price point:";
    }
    void editCommandsReachTheWebPages()
    {
        QFETCH(QString, view);
        QFETCH(QString, expected);
        winMain *w = winMain::shared();
        // The window loads its home page a moment after it opens: a page the test loads before
        // that would be replaced, and its selection with it.
        QSignalSpy homeOpened(w->HTMLHome, &HTMLViewer::DocumentComplete);
        w->show();
        QTRY_VERIFY(!homeOpened.isEmpty());
        HTMLViewer *v = view == "home" ? w->HTMLHome : w->HTMLInfo;
        w->ppMain->setValue(view == "home" ? 0 : 1);
        loadAndFocus(w, v, view == "home" ? store->baseUrl() + "/?edit" : AppColors::URL_PRODUCT_DETAILS + "2");
        MenuBar1 *bar = MenuBar1::shared();

        QGuiApplication::clipboard()->setText("nothing copied");
        bar->item("EditSelectAll")->trigger();
        // Select All must reach the page the panel shows: its selection has to contain the row's
        // expected text before Copy is tried.
        QTRY_VERIFY(runJsText(v, "window.getSelection().toString()").contains(expected));
        bar->item("EditCopy")->trigger();
        QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(expected));

        // Paste and Delete act on a field of the page.
        QCOMPARE(runJsText(v, "var f = document.createElement('input'); f.id = 'f'; document.body.prepend(f); f.focus(); 'ok'"),
                 QString("ok"));
        QGuiApplication::clipboard()->setText("pasted words");
        bar->item("EditPaste")->trigger();
        QTRY_COMPARE(runJsText(v, "document.getElementById('f').value"), QString("pasted words"));
        const QString selected = "var f = document.getElementById('f'); String(f.selectionEnd - f.selectionStart)";
        bar->item("EditSelectAll")->trigger();
        // The pasted text has 12 characters, so a selection of 12 covers the whole field.
        QTRY_COMPARE(runJsText(v, selected), QString("12"));
        // Cut must empty the field and leave the clipboard holding the cut words, which the next
        // Paste then puts back.
        bar->item("EditCut")->trigger();
        QTRY_COMPARE(runJsText(v, "document.getElementById('f').value"), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("pasted words"));
        bar->item("EditPaste")->trigger();
        QTRY_COMPARE(runJsText(v, "document.getElementById('f').value"), QString("pasted words"));
        bar->item("EditSelectAll")->trigger();
        QTRY_COMPARE(runJsText(v, selected), QString("12"));
        // Clear must empty the selected field, like Cut.
        bar->item("EditClear")->trigger();
        QTRY_COMPARE(runJsText(v, "document.getElementById('f').value"), QString());
    }

    void boxWithoutParentStaysAboveTheMainWindow()
    {
        Dialogs::clearTestResponder();
        // A reply that is not XML makes the product list fail to load, and the box that failure
        // raises is the one watched here.
        store->setRawReply("LoadProduct", "<not xml");
        winMain *w = winMain::shared();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        BoxWatch watch(w);
        // Ctrl+2 on the main window, with real boxes allowed, is what brings up that box.
        QTest::keyClick(w, Qt::Key_2, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(watch.answered, 10000);
        QVERIFY(watch.activeAndAttached);
        QCOMPARE(watch.text, QString("Something went wrong while loding the product list. Please try it again."));
    }

    void boxStaysAboveItsWindowWhenTheWindowIsMadeAnew()
    {
        // The failed automatic sign-in: its box is up when the main window's native window is
        // made anew (as when its web views arrive), and stays the active window attached to it.
        Dialogs::clearTestResponder();
        AppPreferences *prefs = App::instance()->prefs;
        prefs->updatePrefItem("auto_login", "yes");
        prefs->updatePrefItem("username", "demo");
        // Auto sign-in with a wrong password, so the sign-in that Event_Open starts fails and
        // raises its box.
        prefs->updatePrefItem("password", Helper::CreateMD5Password("wrong"));
        winMain *w = winMain::shared();
        BoxWatch watch(w);
        bool madeAnew = false;
        watch.whileShown = [w, &madeAnew](QMessageBox *) {
            // Setting the window flags again gives the main window a new native window and hides
            // it, so it is shown again while the box is still up.
            w->setWindowFlags(w->windowFlags());
            w->show();
            madeAnew = true;
        };
        w->Event_Open();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(watch.answered, 10000);
        QVERIFY(madeAnew);
        QVERIFY(watch.activeAndAttached);
        QCOMPARE(watch.text, QString("Login was not succesful. Please check you Login details."));
        // Turns auto sign-in off again so the next start of the main window makes no sign-in
        // attempt.
        prefs->updatePrefItem("auto_login", "no");
    }
};

// The settings home and the store's address are set before the App object is made, so the program
// reads its settings and store address from them; the run ends with 1 when the store cannot start.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    DevStore devStore;
    if (!devStore.start(0))
        return 1;
    store = &devStore;
    qputenv("QUILLORA_STORE", devStore.baseUrl().toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
    App app(argc, argv);
    AppHandlers::install();
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    tst_everywindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_everywindow.moc"
