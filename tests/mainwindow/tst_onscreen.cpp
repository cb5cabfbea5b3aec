// Windows on a 1600 x 1000 screen whose window system draws frames: the main window fits whole
// whatever frame the settings hold, a sign-in page that grows near the top edge stays on the
// screen, and the windows that open over the main window are placed against its content area.
#include "account/winAccount.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/User.h"
#include "mainwindow/winMain.h"
#include "mainwindow/winTutorial.h"
#include "platform/Dialogs.h"
#include "signin/winSignIn.h"
#include "support/DesktopScreen.h"
#include "support/SettingsFile.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

QRect screenArea()
{
    // availableGeometry leaves out areas the desktop reserves, so this is the space a window may
    // fill.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

bool wholeOnScreen(QWidget *w)
{
    // frameGeometry includes the frame drawn by the window system, so the title bar must fit on
    // the screen too.
    return screenArea().contains(w->frameGeometry());
}

} // namespace

class tst_onscreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checks that the 1600x1000 screen set up in main is really in use before any layout is
        // tested.
        QCOMPARE(screenArea(), QRect(0, 0, 1600, 1000));
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }
    void cleanup()
    {
        // The windows that open over the main window are removed first, and the main window last.
        delete winSignIn::existing();
        delete winTutorial::existing();
        if (winAccount *a = winAccount::existing())
            a->close();
        delete winMain::existing();
    }

    void mainWindowFitsWhole_data()
    {
        QTest::addColumn<QString>("firstRun");
        QTest::addColumn<QRect>("saved"); // the content frame kept in the settings
        // An empty QRect writes 0 for each of the four keys.
        QTest::newRow("first run") << "yes" << QRect();
        QTest::newRow("top above the menu bar's height") << "no" << QRect(100, 5, 1300, 850);
        QTest::newRow("top at 0") << "no" << QRect(100, 0, 1300, 850);
        // 300 + 850 = 1150 reaches past the 1000-pixel screen, so the window has to move up.
        QTest::newRow("bottom below the screen") << "no" << QRect(100, 300, 1300, 850);
        // Content of 1600x1000 plus the frame and menu bar cannot fit, so this row can pass only
        // if the window shrinks.
        QTest::newRow("taller than the screen") << "no" << QRect(0, 20, 1600, 1000);
    }
    void mainWindowFitsWhole()
    {
        QFETCH(QString, firstRun);
        QFETCH(QRect, saved);
        AppPreferences *p = App::instance()->prefs;
        p->updatePrefItem("first_run", firstRun);
        p->updatePrefItem("win_left", QString::number(saved.left()));
        p->updatePrefItem("win_top", QString::number(saved.top()));
        p->updatePrefItem("win_width", QString::number(saved.width()));
        p->updatePrefItem("win_height", QString::number(saved.height()));
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // On failure the message gives the frame that fell outside the screen.
        QVERIFY2(wholeOnScreen(w), qPrintable(QString("frame %1,%2 %3x%4")
                                                 .arg(w->frameGeometry().x())
                                                 .arg(w->frameGeometry().y())
                                                 .arg(w->frameGeometry().width())
                                                 .arg(w->frameGeometry().height())));
        // The menu bar must not start above the top of the screen.
        QVERIFY(w->menuWidget()->geometry().top() >= 0);
        // Every saved frame shorter than 900 fits once moved, so its size must stay the same.
        if (firstRun == "no" && saved.height() < 900)
            QCOMPARE(w->contentFrame().size(), saved.size()); // moved, not shrunk
    }

    void signInPagesGrowOnTheScreen_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("Terms") << "terms";
        QTest::newRow("Create New Account") << "create";
    }
    void signInPagesGrowOnTheScreen()
    {
        QFETCH(QString, page);
        winMain *w = winMain::shared();
        w->show();
        w->setContentFrame(QRect(120, 40, 1360, 900));
        winSignIn *s = winSignIn::shared();
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s));
        // The first click leads to the Terms page; the create row then ticks agree and moves on to
        // the account form.
        QTest::mouseClick(s->pbCreateNewAccount, Qt::LeftButton);
        if (page == "create") {
            s->cbAgree->click();
            QTest::mouseClick(s->pbAgree, Qt::LeftButton);
            QCOMPARE(s->height(), 564);
        } else {
            QCOMPARE(s->height(), 551);
        }
        // Once the page has grown, the whole frame must still lie on the screen.
        QVERIFY(wholeOnScreen(s));
    }

    void windowsPlacedAgainstTheContentArea_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("aboveCentre"); // pixels above the content area's centre
        QTest::newRow("sign-in") << "sign-in" << 250;
        QTest::newRow("welcome") << "welcome" << 0;
        QTest::newRow("account") << "account" << 0;
    }
    void windowsPlacedAgainstTheContentArea()
    {
        QFETCH(QString, window);
        QFETCH(int, aboveCentre);
        // Signed in for the whole test and signed out again at its end.
        User::isSignIn = true;
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect content(100, 120, 1360, 800);
        w->setContentFrame(content);
        // The content frame starts below the window's top, so centring on the content area differs
        // from centring on the window.
        QVERIFY(w->contentFrame().top() > w->geometry().top()); // the menu bar and strip lie above it
        QWidget *opened = nullptr;
        if (window == "sign-in") {
            opened = winSignIn::shared();
            opened->show();
        } else if (window == "welcome") {
            opened = winTutorial::shared();
        } else {
            opened = winAccount::showPage(0);
        }
        const QRect g = opened->geometry();
        // A 400-wide window, for example, gets 100 + (1360 − 400) / 2 = 580.
        QCOMPARE(g.left(), content.left() + (content.width() - g.width()) / 2);
        // The sign-in window sits 250 above the content area's centre; the other two are centred
        // exactly.
        QCOMPARE(g.top(), content.top() + (content.height() - g.height()) / 2 - aboveCentre);
        User::isSignIn = false;
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Settings stay inside the temporary directory, as in tst_mainwindow.
    SettingsFile::pointHomeAt(home.path());
    // A screen of the demo's size, with frames drawn around the windows.
    if (!DesktopScreen::use(home.path(), 1600, 1000, true))
        return 1;
    AppColors::init();
    // The application is built only after the screen has been set up.
    App app(argc, argv);
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    tst_onscreen t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_onscreen.moc"
