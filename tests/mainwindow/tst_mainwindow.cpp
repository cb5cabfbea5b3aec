// The main window: its controls' places and locks, the screen rule, the frame kept in the settings,
// the divider rule, the sign-in label and the menus that follow the session.
#include "controls/CustomToggleButton1.h"
#include "support/SettingsFile.h"
#include "controls/ProgressBarBVK.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/MenuBar1.h"
#include "core/User.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/WindowSplitter.h"
#include "mainwindow/winMain.h"
#include "mainwindow/winTutorial.h"
#include "downloads/winDownloadManager.h"
#include "signin/winSignIn.h"
#include "platform/Dialogs.h"
#include "platform/FixedPalette.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every expected rectangle in this file is measured from the central widget, so the menu bar and
// the window-system frame never shift the numbers.
QWidget *contentOf(winMain *w)
{
    return w->centralWidget();
}

// Returns the named child's rectangle in central-widget coordinates by mapping its origin up
// through any pages and panels between them.
QRect contentRect(winMain *w, const char *name)
{
    auto *c = w->findChild<QWidget *>(QLatin1String(name));
    // A missing child gives (-1,-1,-1,-1), which matches no data row, so a renamed control fails
    // the comparison instead of crashing on a null pointer.
    if (!c)
        return QRect(-1, -1, -1, -1);
    return QRect(c->mapTo(contentOf(w), QPoint(0, 0)), c->size());
}

// The arguments run top before left, as in screenRule's saved column; QRect runs left before top,
// which is why the row with saved 120, 90 expects QRect(90, 120, …).
void setPrefs(const QString &firstRun, const QString &top, const QString &left, const QString &width, const QString &height)
{
    AppPreferences *p = App::instance()->prefs;
    p->updatePrefItem("first_run", firstRun);
    p->updatePrefItem("win_top", top);
    p->updatePrefItem("win_left", left);
    p->updatePrefItem("win_width", width);
    p->updatePrefItem("win_height", height);
}

void closeWelcome()
{
    // Deleting a null pointer does nothing, so this is harmless when no welcome window is open.
    delete winTutorial::existing();
}

} // namespace

// The label's grey 7F7F7F, made dark enough to read on the top strip's white.
static const QColor kSignInGrey = FixedPalette::readableOn(QColor(0x7F, 0x7F, 0x7F), Qt::white);

// Each slot takes the shared main window, and cleanup deletes it, so every test starts from a
// freshly built window and its default state.
class tst_mainwindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Every dialog answers at once with its action button, so no modal dialog blocks the run;
        // the texts are still recorded for the tests that read them.
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
        // Clearing the record lets helpMessageNamesTheSupportAddress and automaticSignInReply
        // count only the dialogs their own steps raised.
        Dialogs::clearRecorded();
        // Each test starts signed out, whatever the previous test left in User.
        User::logOutUser();
    }
    void cleanup()
    {
        // Deleting the window makes the next winMain::shared() build a new one, so divider
        // positions, page values and label text do not carry over.
        delete winMain::existing();
        closeWelcome();
    }

    // Controls pinned to the left and top keep their rectangle after growing; right-anchored ones
    // move by 200 and 100 (Label8 goes from 1235,921 to 1435,1021); stretching ones gain 200 and
    // 100 (ppMain goes from 1360x917 to 1560x1017).
    void controlsAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("at");
        QTest::addColumn<QRect>("afterGrowing"); // the window 200 wider and 100 taller

        // The object name doubles as the row tag, so a failure names the control.
        auto row = [](const char *n, QRect at, QRect grown) { QTest::newRow(n) << QString(n) << at << grown; };
        row("ppMain", {1, 41, 1360, 917}, {1, 41, 1560, 1017});
        row("Label1", {17, 117, 42, 20}, {17, 117, 42, 20});
        row("HTMLHome", {17, 41, 1338, 903}, {17, 41, 1538, 1003});
        row("lbCategory", {17, 82, 51, 20}, {17, 82, 51, 20});
        row("Label10", {17, 45, 49, 20}, {17, 45, 49, 20});
        row("Canvas1", {74, 41, 314, 28}, {74, 41, 314, 28});
        row("txtBrowse", {87, 46, 285, 18}, {87, 46, 285, 18});
        row("HTMLInfo", {396, 41, 961, 877}, {396, 41, 1161, 977});
        row("Label8", {1235, 921, 108, 17}, {1435, 1021, 108, 17});
        row("Label9", {1239, 935, 115, 23}, {1439, 1035, 115, 23});
        row("Canvas2", {1196, 921, 35, 35}, {1396, 1021, 35, 35});
        row("listBorder", {17, 149, 371, 765}, {17, 149, 371, 865});
        row("lbProductList", {18, 150, 369, 763}, {18, 150, 369, 863});
        row("pmFormat", {74, 113, 314, 28}, {74, 113, 314, 28});
        row("pmCategory", {74, 77, 314, 28}, {74, 77, 314, 28});
        row("WindowSplitter1", {389, 43, 7, 913}, {389, 43, 7, 1013});
        row("singedInControls", {17, 924, 371, 28}, {17, 1024, 371, 28});
        row("dCodeCanvas", {17, 924, 248, 28}, {17, 1024, 248, 28});
        row("txtDownloadCode", {28, 929, 225, 18}, {28, 1029, 225, 18});
        row("bVerify", {277, 924, 111, 28}, {277, 1024, 111, 28});
        row("bCancel", {21, 924, 115, 28}, {21, 1024, 115, 28});
        row("bDownload", {243, 924, 145, 28}, {243, 1024, 145, 28});
        row("PlayDemoSounds1", {394, 919, 799, 38}, {394, 1019, 999, 38});
        row("Canvas4", {401, 5, 947, 28}, {401, 5, 1147, 28});
        row("labelSignIn", {1140, 9, 198, 20}, {1340, 9, 198, 20});
        row("ProgressBarBVK1", {406, 9, 431, 20}, {406, 9, 431, 20});
        row("Canvas9", {17, 5, 180, 28}, {17, 5, 180, 28});
        row("Canvas10", {207, 5, 180, 28}, {207, 5, 180, 28});
    }
    void controlsAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, at);
        QFETCH(QRect, afterGrowing);
        winMain *w = winMain::shared();
        // The first check runs before show, so it covers the layout as built, before any resize.
        QCOMPARE(contentRect(w, name.toLatin1()), at);

        // Every page and panel shows, so that all their controls follow the window.
        w->ppMain->setValue(name == "HTMLHome" ? 0 : 1);
        // Value 1 is used only for the rows bCancel and bDownload and 0 for the rest, so the
        // control under test sits on the visible page.
        w->singedInControls->show();
        w->singedInControls->setValue(name == "bCancel" || name == "bDownload" ? 1 : 0);
        w->show();
        // Waits for the window to be exposed so the frame change below acts on a window that is
        // actually on screen.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QRect f = w->contentFrame();
        // Keeps the top-left corner and asks for 1560x1060, which is the default 1360x960 content
        // area grown by 200 and 100.
        w->setContentFrame(QRect(f.topLeft(), QSize(1560, 1060)));
        // QTRY polls because the resize can land only after the event loop runs.
        QTRY_COMPARE(contentOf(w)->size(), QSize(1560, 1060));
        QCOMPARE(contentRect(w, name.toLatin1()), afterGrowing);
    }

    void initialStates()
    {
        winMain *w = winMain::shared();
        // Page 0 is the one that holds HTMLHome, as the row selection in controlsAtTheirPlaces
        // shows.
        QCOMPARE(w->ppMain->Value(), 0);
        QVERIFY(!w->Canvas10->isEnabled());
        // The Catalog toggle starts both disabled and drawn at transparency 50.
        QCOMPARE(w->Canvas10->Tranparenz, 50);
        QCOMPARE(w->Canvas9->Text, QString("Home"));
        QCOMPARE(w->Canvas10->Text, QString("Catalog"));
        QVERIFY(w->singedInControls->isHidden());
        QCOMPARE(w->singedInControls->Value(), 0);
        QVERIFY(w->PlayDemoSounds1->isHidden());
        QCOMPARE(w->labelSignIn->text(), QString("SignIn"));
        // The signed-out colour is the darkened grey from kSignInGrey, not the raw 7F7F7F.
        QCOMPARE(w->labelSignIn->palette().color(QPalette::WindowText), kSignInGrey);
        QVERIFY(w->ProgressBarBVK1->hasBorder);
        QCOMPARE(w->ProgressBarBVK1->Value(), 0);
        // All three sockets exist from construction, and the auto-login one starts idle.
        QVERIFY(w->TCPSocketLoadProducts && w->TCPSocketAutoLogin && w->TCPSocketCheckCode);
        QVERIFY(!w->TCPSocketAutoLogin->isBusy());
        // Its own title is the program name, for window lists; the title view draws what the user sees.
        QCOMPARE(w->windowTitle(), QString("Quillora"));
    }

    void cannotBeMadeSmallerThanTheMinimum()
    {
        winMain *w = winMain::shared();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect f = w->contentFrame();
        // Both axes are below the minimum (900 < 1260, 500 < 790), so each is raised on its own to
        // 1260x790.
        w->setContentFrame(QRect(f.topLeft(), QSize(900, 500)));
        QTRY_COMPARE(w->contentFrame().size(), QSize(1260, 790));
    }

    // Narrowing the window moves the divider so that the details keep 500 pixels; widening never does.
    void dividerKeepsTheDetailsSideUsable()
    {
        // Page 1 shows the list, the divider and HTMLInfo, which this test measures.
        winMain *w = winMain::shared();
        w->ppMain->setValue(1);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        WindowSplitter *s = w->WindowSplitter1;
        // In the default rows the divider is 7 wide at x 389, so HTMLInfo starts 7 to the right of
        // the position and the list widens by position minus 389.
        s->setPosition(800);
        QCOMPARE(s->Position(), 800);
        const QRect info = contentRect(w, "HTMLInfo");
        // 800 + 7 = 807.
        QCOMPARE(info.left(), 807);
        const QRect list = contentRect(w, "listBorder");
        // The list grows by 800 − 389 = 411 over its default width of 371.
        QCOMPARE(list.width(), 371 + 411);

        const QRect f = w->contentFrame();
        // At width 1300 the divider would leave the details too narrow, so it moves to 1300 − 507
        // = 793; 507 is the 500-pixel details area plus the 7-pixel divider.
        w->setContentFrame(QRect(f.topLeft(), QSize(1300, 960)));
        QTRY_COMPARE(contentOf(w)->width(), 1300);
        QCOMPARE(s->Position(), 1300 - 507);
        // The 4-pixel slack allows for the margin between the content edge and HTMLInfo.
        QVERIFY(contentRect(w, "HTMLInfo").width() >= 500 - 4);
        // 793 − 389 = 404 added to 371 gives 775.
        QCOMPARE(contentRect(w, "listBorder").width(), 371 + 1300 - 507 - 389);

        w->setContentFrame(QRect(f.topLeft(), QSize(1500, 960)));
        QTRY_COMPARE(contentOf(w)->width(), 1500);
        // Widening to 1500 leaves the divider at 793 instead of moving it back to 800.
        QCOMPARE(s->Position(), 1300 - 507);

        // A drag never leaves less than the minimum areas.
        const QPoint grip(3, s->height() / 2);
        // The press lands at x 3, inside the 7-pixel divider, halfway down its height.
        QTest::mousePress(s, Qt::LeftButton, {}, grip);
        QTest::mouseMove(s, grip + QPoint(-2000, 0));
        QTest::mouseRelease(s, Qt::LeftButton, {}, grip + QPoint(-2000, 0));
        // A drag 2000 to the left stops at 386, three short of the default 389, and HTMLInfo
        // follows at 386 + 7 = 393.
        QCOMPARE(s->Position(), 386);
        QCOMPARE(contentRect(w, "HTMLInfo").left(), 393);
        const QPoint grip2(3, s->height() / 2);
        QTest::mousePress(s, Qt::LeftButton, {}, grip2);
        QTest::mouseMove(s, grip2 + QPoint(3000, 0));
        QTest::mouseRelease(s, Qt::LeftButton, {}, grip2 + QPoint(3000, 0));
        // A drag 3000 to the right stops where the details keep 500: 1500 − 7 − 500 = 993.
        QCOMPARE(s->Position(), 1500 - 7 - 500);
    }

    // A first_run of "yes" in any case, or empty, gives the default size, opens the welcome window
    // and writes "no"; other text restores the saved frame and is left as it was.
    void screenRule_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("firstRun");
        QTest::addColumn<QStringList>("saved"); // top, left, width, height
        QTest::addColumn<QRect>("expected");    // empty position: only the size is checked
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<QString>("firstRunAfter");

        // In order: top, left, width, height.
        const QStringList defaults{"100", "100", "1360", "960"};
        const QRect big(0, 0, 1920, 1080);
        QTest::newRow("first run") << big << "yes" << defaults << QRect(0, 0, 1360, 960) << true << "no";
        QTest::newRow("first run, other case") << big << "YeS" << defaults << QRect(0, 0, 1360, 960) << true << "no";
        QTest::newRow("first run, empty") << big << "" << defaults << QRect(0, 0, 1360, 960) << true << "no";
        QTest::newRow("saved frame") << big << "no" << QStringList{"120", "90", "1400", "900"} << QRect(90, 120, 1400, 900) << false << "no";
        QTest::newRow("other text restores") << big << "maybe" << defaults << QRect(100, 100, 1360, 960) << false << "maybe";
        // The large-screen limits are strict: 1281x801 counts as large, while a width of 1280 or a
        // height of 800 counts as small. A small screen gives 1260x740, no welcome window, and
        // first_run is left at "yes".
        QTest::newRow("1281 x 801 is large") << QRect(0, 0, 1281, 801) << "yes" << defaults << QRect(0, 0, 1360, 960) << true << "no";
        QTest::newRow("1280 wide is small") << QRect(0, 0, 1280, 1024) << "yes" << defaults << QRect(0, 0, 1260, 740) << false << "yes";
        QTest::newRow("800 high is small") << QRect(0, 0, 1920, 800) << "yes" << defaults << QRect(0, 0, 1260, 740) << false << "yes";
        QTest::newRow("small, not first run") << QRect(0, 0, 1024, 768) << "no" << QStringList{"300", "300", "1500", "999"} << QRect(0, 0, 1260, 740) << false << "no";
        // A left of 5000 is on neither screen, so the frame is centred on the first one: (1920 −
        // 1360) / 2 = 280 and (1080 − 960) / 2 = 60.
        QTest::newRow("frame on no screen is centred") << big << "no" << QStringList{"100", "5000", "1360", "960"} << QRect(280, 60, 1360, 960) << false << "no";
        // A left of 2000 falls on the second screen passed at x 1920, so the frame is kept as
        // saved.
        QTest::newRow("frame on the second screen") << big << "no" << QStringList{"100", "2000", "1360", "960"} << QRect(2000, 100, 1360, 960) << false << "no";
        // "12.9px" reads as top 12 and "abc" as left 0; an empty width and a height of −5 both
        // give the minimum, 1260x790.
        QTest::newRow("numbers that are not numbers") << big << "no" << QStringList{"12.9px", "abc", "", "-5"} << QRect(0, 12, 1260, 790) << false << "no";
    }
    void screenRule()
    {
        QFETCH(QRect, screen);
        QFETCH(QString, firstRun);
        QFETCH(QStringList, saved);
        QFETCH(QRect, expected);
        QFETCH(bool, welcome);
        QFETCH(QString, firstRunAfter);

        setPrefs(firstRun, saved[0], saved[1], saved[2], saved[3]);
        winMain *w = winMain::shared();
        // Every row passes a second 1920x1080 screen to the right of its own screen; only the
        // second-screen row places the frame on it.
        w->SizeWindow({screen, QRect(1920, 0, 1920, 1080)});
        const QRect f = w->contentFrame();
        QCOMPARE(f.size(), expected.size());
        // Rows that expect a top-left of (0,0) check only the size.
        if (!expected.topLeft().isNull())
            QCOMPARE(f.topLeft(), expected.topLeft());
        QCOMPARE(winTutorial::existing() != nullptr, welcome);
        QCOMPARE(App::instance()->prefs->getPrefItem("first_run"), firstRunAfter);
    }

    void signInLabelAndMenusFollowTheSession()
    {
        winMain *w = winMain::shared();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // These items must show only while a user is signed in, including the two separators
        // around them.
        const QStringList signedInOnly{"DownloadItem", "NavigationDownloadHistory", "NavigationAccountPanel",
                                       "UntitledSeparator0", "UntitledSeparator"};
        QMenu *nav = MenuBar1::shared()->menu("NavigationMenu");
        QVERIFY(nav);
        // Emitting aboutToShow runs whatever the menu does when it opens, so the visibility checks
        // reflect a menu that has been opened once.
        emit nav->aboutToShow();
        for (const QString &n : signedInOnly)
            QVERIFY2(!w->menuItem(n)->isVisible(), qPrintable(n));
        for (const char *n : {"NavigationHome", "NavigationProductListing", "mItemBugReport", "mItemFeature", "mItemCheckUpdate"})
            QVERIFY2(w->menuItem(n)->isVisible(), n);

        // A sign-in shows in the label and, at once, in the menus: Ctrl+3 works before any menu opens.
        User::isSignIn = true;
        User::Username = "ann@example.org";
        // The state is set directly and then pushed through changeSignInLabel; the checks below
        // show the menus follow without another aboutToShow.
        w->changeSignInLabel(User::Username);
        QCOMPARE(w->labelSignIn->text(), QString("ann@example.org"));
        for (const QString &n : signedInOnly)
            QVERIFY2(w->menuItem(n)->isVisible(), qPrintable(n));
        // The spy counts how often the Downloads item fires, once from Ctrl+3 here and never after
        // sign-out.
        QSignalSpy ctrl3(w->menuItem("DownloadItem"), &QAction::triggered);
        // The window is activated so the shortcut's key press reaches it.
        w->activateWindow();
        QTest::keyClick(w, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(ctrl3.count(), 1);
        QVERIFY(winDownloadManager::existing() && winDownloadManager::existing()->isVisible());
        // Closing the download manager keeps it from covering the label that the next step
        // presses.
        winDownloadManager::existing()->close();

        // Pressing colours the label D1D2AB (made dark enough to read); a click inside opens the menu.
        QTest::mousePress(w->labelSignIn, Qt::LeftButton, {}, QPoint(150, 10));
        QCOMPARE(w->labelSignIn->palette().color(QPalette::WindowText), FixedPalette::readableOn(QColor(0xD1, 0xD2, 0xAB), Qt::white));
        // The press and the release both land at (150,10), inside the 198x20 label, which counts
        // as a click.
        QTest::mouseRelease(w->labelSignIn, Qt::LeftButton, {}, QPoint(150, 10));
        // QTRY polls because the menu may appear only after the release event has been processed.
        QTRY_VERIFY(w->signInMenu());
        QStringList rows;
        // Separators are recorded as "-" so the comparison checks the order of rows and where the
        // break falls.
        for (QAction *a : w->signInMenu()->actions())
            rows << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(rows, (QStringList{"Account", "Downloads", "-", "SignOut"}));

        // SignOut: the session ends, the label reads "SignIn", the signed-in items go.
        for (QAction *a : w->signInMenu()->actions())
            if (a->text() == "SignOut")
                a->trigger();
        // Triggering SignOut ends the session.
        QVERIFY(!User::isSignIn);
        QCOMPARE(w->labelSignIn->palette().color(QPalette::WindowText), kSignInGrey);
        for (const QString &n : signedInOnly)
            QVERIFY2(!w->menuItem(n)->isVisible(), qPrintable(n));
        // Ctrl+3 no longer fires the hidden item, so the count stays at 1.
        QTest::keyClick(w, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(ctrl3.count(), 1);
    }

    void signInLabelReleasedOutsideOpensNoMenu()
    {
        winMain *w = winMain::shared();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->changeSignInLabel("bob");
        QTest::mousePress(w->labelSignIn, Qt::LeftButton, {}, QPoint(150, 10));
        // A release at y 40 falls outside the label's 20-pixel height, so it cancels the press.
        QTest::mouseRelease(w->labelSignIn, Qt::LeftButton, {}, QPoint(150, 40));
        QVERIFY(!w->signInMenu());
        // A cancelled press still restores the grey.
        QCOMPARE(w->labelSignIn->palette().color(QPalette::WindowText), kSignInGrey);
        QVERIFY(!winSignIn::existing());
        // A name that reads "SignIn" looks signed out: no menu, the sign-in window instead,
        // wherever the button is released.
        w->changeSignInLabel("SIGNIN");
        QTest::mousePress(w->labelSignIn, Qt::LeftButton, {}, QPoint(150, 10));
        QTest::mouseRelease(w->labelSignIn, Qt::LeftButton, {}, QPoint(150, 40));
        QVERIFY(!w->signInMenu());
        QVERIFY(winSignIn::existing() && winSignIn::existing()->isVisible());
        // Deleting the sign-in window keeps it from outliving this test.
        delete winSignIn::existing();
    }

    void helpMessageNamesTheSupportAddress()
    {
        // With the test responder the message returns at once, leaving exactly one recorded
        // dialog.
        winMain::shared()->ShowHelpMessage();
        const auto shown = Dialogs::recorded();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, "If you experience any problems feel free to email\n" + AppColors::SUPPORT_EMAIL);
    }

    void automaticSignInReply()
    {
        winMain *w = winMain::shared();
        // The stored password is what User::Password must hold after the reply.
        App::instance()->prefs->updatePrefItem("password", "ABCDEF0123456789ABCDEF0123456789");
        const QByteArray ok = "<r><h><s>200</s><m/><id/></h><d><id>7</id><fn>Ann</fn><ln>Lee</ln><u>ann@example.org</u>"
                              "<c>Chile</c><q>Pet?</q><a>Rex</a><ns>y</ns><no>n</no></d></r>";
        // The reply is emitted straight from the socket, so no network is used; the header's s of
        // 200 makes it a success, and the user name comes from the u element.
        emit w->TCPSocketAutoLogin->PageReceived("", 200, {}, ok);
        QVERIFY(User::isSignIn);
        QCOMPARE(w->labelSignIn->text(), QString("ann@example.org"));
        QCOMPARE(User::Password, QString("ABCDEF0123456789ABCDEF0123456789"));
        // A successful sign-in shows no dialog.
        QVERIFY(Dialogs::recorded().isEmpty());

        // Logging out and resetting the label first means the failing reply is judged from a
        // signed-out start.
        User::logOutUser();
        w->changeSignInLabel("SignIn");
        // A header status of 404 leaves the user signed out and raises exactly one dialog with the
        // text below.
        emit w->TCPSocketAutoLogin->PageReceived("", 200, {}, "<r><h><s>404</s></h><d/></r>");
        QVERIFY(!User::isSignIn);
        QCOMPARE(w->labelSignIn->text(), QString("SignIn"));
        QCOMPARE(Dialogs::recorded().size(), 1);
        QCOMPARE(Dialogs::recorded().first().text, QString("Login was not succesful. Please check you Login details."));
    }

    // Last: closing asks the application to quit.
    void frameWrittenOnCloseAndRestoredNextTime()
    {
        setPrefs("no", "100", "100", "1360", "960");
        winMain *w = winMain::shared();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Only the content frame is set; the settings below hold these same four numbers.
        w->setContentFrame(QRect(130, 70, 1300, 820));
        QTRY_COMPARE(w->contentFrame(), QRect(130, 70, 1300, 820));
        w->close();
        // QTRY polls because the window can be deleted only after the close event has been
        // handled.
        QTRY_VERIFY(!winMain::existing());
        AppPreferences *p = App::instance()->prefs;
        // win_top holds the frame's y, 70, and win_left its x, 130.
        QCOMPARE(p->getPrefItem("win_top"), QString("70"));
        QCOMPARE(p->getPrefItem("win_left"), QString("130"));
        QCOMPARE(p->getPrefItem("win_width"), QString("1300"));
        QCOMPARE(p->getPrefItem("win_height"), QString("820"));

        // A settings store read afresh from the file gives the same frame to the next window.
        AppPreferences reread;
        // A fresh store loaded from the file sees 1300, so the close wrote the frame to disk and
        // not only to the store in memory.
        reread.loadPreferences();
        QCOMPARE(reread.getPrefItem("win_width"), QString("1300"));
        // The old window is gone, so this call builds a new one that reads the saved frame.
        winMain *next = winMain::shared();
        next->SizeWindow({QRect(0, 0, 1920, 1080)});
        QCOMPARE(next->contentFrame(), QRect(130, 70, 1300, 820));
    }

    // The focus ring round the user name leaves every letter as it was, the last one included.
    void signInLabelFocusRingLeavesTheNameWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("SignIn") << "SignIn";
        QTest::newRow("e-mail") << "ann@example.org";
        // A wide final letter is where a ring drawn too close to the text would cut into it.
        QTest::newRow("ends in a wide letter") << "mmmmmmmmmmmW";
    }
    void signInLabelFocusRingLeavesTheNameWhole()
    {
        QFETCH(QString, name);
        winMain *w = winMain::shared();
        w->show();
        w->activateWindow();
        // The window must be active, or setFocus would not move the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->changeSignInLabel(name);
        QLabel *label = w->labelSignIn;
        // The unfocused label is grabbed first to serve as the reference picture.
        const QImage plain = label->grab().toImage();
        // Reached by Tab, from elsewhere.
        w->lbProductList->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!label->hasFocus());
        // TabFocusReason matters here because the ring is meant for focus reached by the keyboard.
        label->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(label->hasFocus());
        const QImage ringed = label->grab().toImage();
        QVERIFY(plain != ringed); // the ring shows
        // Where the name is inked, the ring paints nothing.
        const QRgb background = plain.pixel(0, plain.height() / 2);
        int inked = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != background) {
                    ++inked;
                    QVERIFY2(ringed.pixel(x, y) == plain.pixel(x, y), qPrintable(QString("at %1,%2").arg(x).arg(y)));
                }
        // Makes sure the comparison above actually checked some ink.
        QVERIFY(inked > 0);
    }
};

int main(int argc, char **argv)
{
    // The temporary directory lives until main returns, so the settings file written in it lasts
    // for the whole run.
    QTemporaryDir home;
    // Settings are read and written only under the temporary directory, so each run starts from an
    // empty home.
    SettingsFile::pointHomeAt(home.path());
    AppColors::init();
    App app(argc, argv);
    // Tests reach this store through App::instance()->prefs, so it must be created and loaded
    // before qExec runs them.
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    tst_mainwindow t;
    // Qt Test runs the slots in the order they are declared, which is why the close-and-quit test
    // comes after the others.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mainwindow.moc"
