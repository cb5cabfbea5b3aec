// The program on a real X server with a window manager (Xvfb and openbox), where the offscreen
// platform cannot look: where its windows open, which stays above which, and that the main window
// fits a small screen whole. Run by CTest like any test: the process starts its own X servers and
// window manager and runs the cases again inside them, once on a 1600 x 1000 screen and once on a
// 1366 x 768 one. Every position is read back from the X server, frames included.
// QUILLORA_DESKTOP_SHOTS=<folder> keeps a picture of the screen at each step.
#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/MenuBar1.h"
#include "devstore/DevStore.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "downloads/winDownloadManager.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "mainwindow/AppHandlers.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/aboutWindow.h"
#include "mainwindow/winMain.h"
#include "mainwindow/winTutorial.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"
#include "updater/UpdateWindow.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <signal.h>

namespace {


DevStore *store = nullptr;

// ---- what the X server says ----------------------------------------------------------------

QString output(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

struct XWindow
{
    QRect client;     // the window's own area, in screen coordinates
    QMargins frame;   // the window manager's frame around it
    bool viewable = false;
    QRect outer() const { return client.marginsAdded(frame); }
    bool framed() const { return viewable && !frame.isNull(); }
};

XWindow xWindow(const QWidget *w)
{
    XWindow x;
    const QString id = QString::number(w->winId());
    const QString info = output("xwininfo", {"-id", id});
    const auto number = [&info](const QString &label) {
        const auto m = QRegularExpression(label + QStringLiteral(":\\s*(-?\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    x.client = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    x.viewable = info.contains("Map State: IsViewable");
    // left, right, top, bottom
    const auto m = QRegularExpression("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")
                       .match(output("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}));
    if (m.hasMatch())
        x.frame = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    return x;
}

// The program's windows from bottom to top, as the window manager stacks them.
QList<WId> stacking()
{
    const QString list = output("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QList<WId> ids;
    auto it = QRegularExpression("0x[0-9a-fA-F]+").globalMatch(list);
    while (it.hasNext())
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}

bool above(const QWidget *upper, const QWidget *lower)
{
    const QList<WId> ids = stacking();
    const auto u = ids.indexOf(upper->winId());
    const auto l = ids.indexOf(lower->winId());
    return u >= 0 && l >= 0 && u > l;
}

// For failure messages: the stacking and what the window manager holds the window transient for.
QString stackingOf(const QWidget *w, const QWidget *owner)
{
    QStringList ids;
    for (WId id : stacking())
        ids << QString::number(id, 16);
    return QString("stack %1; window %2 transient for %3; owner %4")
        .arg(ids.join(' '), QString::number(w->winId(), 16),
             output("xprop", {"-id", QString::number(w->winId()), "WM_TRANSIENT_FOR"}).trimmed(),
             QString::number(owner->winId(), 16));
}

QString xTitle(const QWidget *w)
{
    const QString s = output("xprop", {"-id", QString::number(w->winId()), "_NET_WM_NAME"});
    const auto m = QRegularExpression("= \"(.*)\"").match(s);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Within 3 pixels: a window is placed before the window manager has framed it, so against the
// frame of another window, whose lower edge may be a few pixels thicker (a resize handle).
bool centredOver(const QRect &inner, const QRect &outer)
{
    return qAbs(inner.center().x() - outer.center().x()) <= 3 && qAbs(inner.center().y() - outer.center().y()) <= 3;
}

QString describe(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The main window's content area (below its menu bar and drawn title) on the screen.
QRect contentOnScreen(winMain *w, const XWindow &x)
{
    const QWidget *content = w->centralWidget();
    return QRect(x.client.topLeft() + content->mapTo(w, QPoint(0, 0)), content->size());
}

void shoot(const QString &name, QWidget *shown = nullptr)
{
    const QString folder = qEnvironmentVariable("QUILLORA_DESKTOP_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Drawn before the picture is taken, not only mapped.
    if (shown)
        shown->repaint();
    QCoreApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

// Waits until the window manager has framed the window and until holds, or the time is up; the
// X server's last answer in either case.
XWindow settled(const QWidget *w, const std::function<bool(const XWindow &)> &until)
{
    XWindow x;
    // The caller checks the answer.
    static_cast<void>(QTest::qWaitFor([&] { return (x = xWindow(w)).framed() && until(x); }, kSlowStepMs));
    return x;
}

// A message box runs a loop of its own until it is answered, so it is looked at from there: once
// framed and centred over its window (or out of time), what the X server says is kept, and the
// box is answered with its button.
struct Caught
{
    QString text;
    QPointer<QWidget> ownerWidget;
    XWindow box, owner;
    bool aboveEverything = false;
};

class BoxCatcher : public QObject
{
public:
    BoxCatcher()
    {
        connect(&timer, &QTimer::timeout, this, &BoxCatcher::look);
        timer.start(50);
    }
    QList<Caught> caught;
    std::function<void()> whileUp; // runs with the box up, after it was measured
    // Boxes come up so far, the one being measured too.
    qsizetype seen() const { return boxes.size(); }

private:
    void look()
    {
        if (busy)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || boxes.contains(box))
                continue;
            busy = true;
            boxes << box;
            Caught c;
            c.text = box->text();
            QWidget *owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            c.ownerWidget = owner;
            c.box = settled(box, [&](const XWindow &x) {
                c.owner = owner ? xWindow(owner) : XWindow();
                const QList<WId> ids = stacking();
                c.aboveEverything = !ids.isEmpty() && ids.last() == box->winId();
                return centredOver(x.outer(), c.owner.outer()) && c.aboveEverything;
            });
            if (whileUp)
                whileUp();
            shoot("box-" + QString::number(caught.size()), box);
            caught << c;
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            busy = false;
            return;
        }
    }
    QTimer timer;
    QList<QPointer<QMessageBox>> boxes;
    bool busy = false;
};

// For failure messages: the program's windows that are up, as the program and the X server see
// them.
QString onScreen()
{
    QStringList up;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        QString line = QString::fromLatin1(w->metaObject()->className());
        if (!w->windowTitle().isEmpty())
            line += " \"" + w->windowTitle() + "\"";
        if (auto *box = qobject_cast<QMessageBox *>(w))
            line += " saying \"" + box->text() + "\"";
        if (w == QApplication::activeModalWidget())
            line += " (modal)";
        const XWindow x = xWindow(w);
        line += x.framed() ? " framed at " + describe(x.outer()) : x.viewable ? " unframed" : " not mapped";
        up << line;
    }
    return up.isEmpty() ? QStringLiteral("no window") : up.join("; ");
}

// The count-th box, once it came up (as long as any step waits) and was measured (each of the
// catcher's own waits is as long again); otherwise a failure that says what was on screen.
std::optional<Caught> waitForBox(BoxCatcher &catcher, int count, QString &failure)
{
    if (!QTest::qWaitFor([&] { return catcher.seen() >= count; }, kSlowStepMs)) {
        failure = QStringLiteral("no box %1 came up within %2 ms; on screen: %3").arg(count).arg(kSlowStepMs).arg(onScreen());
        return std::nullopt;
    }
    if (!QTest::qWaitFor([&] { return catcher.caught.size() >= count; }, 3 * kSlowStepMs)) {
        failure = QStringLiteral("box %1 came up but was not measured; on screen: %2").arg(count).arg(onScreen());
        return std::nullopt;
    }
    return catcher.caught.at(count - 1);
}

// The settings of a user who starts the program for the first time, signing in automatically.
void writeSettings(const QString &password)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/Quillora";
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString digest =
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
    QString sql = "CREATE TABLE infos (id integer PRIMARY KEY AUTOINCREMENT UNIQUE,'pref_version' text NOT NULL);"
                  "CREATE TABLE settings ('settings_id' integer PRIMARY KEY AUTOINCREMENT UNIQUE,"
                  "'settings_key' text NOT NULL,'settings_value' text NOT NULL);"
                  "insert into infos (pref_version) VALUES ('1.0.0');";
    const QList<QPair<QString, QString>> rows{{"first_run", "yes"},    {"show_login_info", "no"}, {"auto_login", "yes"},
                                              {"username", "demo"},    {"password", digest},      {"win_left", "100"},
                                              {"win_top", "100"},      {"win_width", "1360"},     {"win_height", "960"},
                                              {"sure_dialog", "yes"}};
    for (const auto &[key, value] : rows)
        sql += QString("insert into settings (settings_key, settings_value) VALUES ('%1', '%2');").arg(key, value);
    QFile file(folder + "/settings.dat"); // an empty file is an empty database
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(SettingsFile::run(folder + "/settings.dat", sql));
    QFile::setPermissions(folder + "/settings.dat", QFile::ReadOwner | QFile::WriteOwner);
}

// A window that runs a loop of its own while it is up (a modal form) is looked at from inside
// that loop: the menu item is chosen, and once the window is up, look runs and closes it.
bool lookWhileUp(QAction *item, const std::function<QWidget *()> &find, const std::function<void(QWidget *)> &look)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *up = find();
        if (seen || !up || !up->isVisible())
            return;
        seen = true;
        poll.stop();
        look(up);
    });
    poll.start(50);
    QTimer::singleShot(0, item, &QAction::trigger);
    return QTest::qWaitFor([&] { return seen; }, kSlowStepMs);
}

// The window manager is paused when the program starts (the fixture stops it once it is up), as a
// slow one would be: the program's first windows are shown, and re-attached to the main window's
// new native window when it gets its web views, before the window manager has seen any of them.
// It goes on once that has happened and the program has had two turns of its loop, or when the
// time is up.
class WindowManagerPause : public QObject
{
public:
    explicit WindowManagerPause(std::function<bool()> shownEnough) : shownEnough(std::move(shownEnough))
    {
        qApp->installEventFilter(this);
        connect(&poll, &QTimer::timeout, this, &WindowManagerPause::check);
        poll.start(10);
        clock.start();
    }
    ~WindowManagerPause() override { resume(); }
    // The main window has made its native window anew.
    bool remade = false;
    bool resumed = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange && qobject_cast<winMain *>(watched))
            remade = true;
        return false;
    }

private:
    void check()
    {
        if (clock.elapsed() > kSlowStepMs) {
            resume();
        } else if (!going && remade && shownEnough()) {
            going = true;
            QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { resume(); }); });
        }
    }
    void resume()
    {
        poll.stop();
        if (!resumed && qEnvironmentVariableIntValue("QUILLORA_DESKTOP_WM_PID") > 0)
            ::kill(qEnvironmentVariableIntValue("QUILLORA_DESKTOP_WM_PID"), SIGCONT);
        resumed = true;
    }
    std::function<bool()> shownEnough;
    QTimer poll;
    QElapsedTimer clock;
    bool going = false;
};

winMain *startProgram(const std::function<bool()> &shownEnough)
{
    WindowManagerPause pause(shownEnough);
    App::instance()->start();
    static_cast<void>(QTest::qWaitFor(
        [] { return winMain::existing() && winMain::existing()->isVisible(); }, kSlowStepMs));
    // Not before the window manager goes on: a window it has not seen is not framed.
    static_cast<void>(QTest::qWaitFor([&] { return pause.resumed; }, kSlowStepMs));
    return winMain::existing();
}

} // namespace

// ---- on a 1600 x 1000 screen ----------------------------------------------------------------

class tst_desktop : public QObject
{
    Q_OBJECT

    BoxCatcher catcher;
    winMain *w = nullptr;
    bool welcomeAboveMainUnderTheFirstBox = false;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QCOMPARE(area().size(), QSize(1600, 1000));
        // A first start whose automatic sign-in fails: a message box comes up at start, over the
        // main window and the welcome window.
        writeSettings("not the password");
        // With the box up: the welcome window above the main window, the box above both.
        catcher.whileUp = [this] {
            if (!catcher.caught.isEmpty())
                return;
            welcomeAboveMainUnderTheFirstBox = QTest::qWaitFor(
                [] {
                    winTutorial *welcome = winTutorial::existing();
                    QWidget *box = QApplication::activeModalWidget();
                    return welcome && box && xWindow(welcome).framed() && above(welcome, winMain::existing())
                           && above(box, welcome);
                },
                kSlowStepMs);
        };
        // The box is up (before the window manager has framed either window).
        w = startProgram([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; });
        QVERIFY(w);
    }

    void boxAtStartIsCentredAndTheWelcomeStaysAboveTheMainWindow()
    {
        QString failure;
        const std::optional<Caught> caught = waitForBox(catcher, 1, failure);
        QVERIFY2(caught, qPrintable(failure));
        const Caught &c = *caught;
        QCOMPARE(c.text, QString("Login was not succesful. Please check you Login details."));
        QCOMPARE(c.ownerWidget.data(), static_cast<QWidget *>(w));
        QVERIFY2(centredOver(c.box.outer(), c.owner.outer()),
                 qPrintable("box " + describe(c.box.outer()) + ", main window " + describe(c.owner.outer())));
        QVERIFY(c.aboveEverything);
        QVERIFY(welcomeAboveMainUnderTheFirstBox);

        winTutorial *welcome = winTutorial::existing();
        QVERIFY(welcome);
        // Once the box is gone too (the welcome may be on its way back from being attached to the
        // main window's new native window).
        // Both may still be on their way to where the program put them: the window manager
        // applies the moves in its own time.
        XWindow main;
        const XWindow x = settled(welcome, [&](const XWindow &x) {
            main = xWindow(w);
            return above(welcome, w) && centredOver(x.client, contentOnScreen(w, main));
        });
        QVERIFY2(x.framed() && above(welcome, w), qPrintable(stackingOf(welcome, w)));
        QVERIFY2(centredOver(x.client, contentOnScreen(w, main)),
                 qPrintable(describe(x.client) + " over " + describe(contentOnScreen(w, main)) + ", main window "
                            + describe(main.outer()) + ", where the program has it "
                            + describe(w->geometry())));
        shoot("welcome", welcome);
        welcome->pbBack->click();
        QTRY_VERIFY(!winTutorial::existing());
    }

    void mainWindowIsWholeOnTheScreen()
    {
        const XWindow x = settled(w, [](const XWindow &x) { return area().contains(x.outer()); });
        QVERIFY2(area().contains(x.outer()), qPrintable(describe(x.outer())));
        QCOMPARE(x.client.width(), 1360);
    }

    // The window manager's process keeps to the test's own home: nothing of the user's is touched.
    void windowManagerKeepsToTheTestsHome()
    {
        const QString home = qEnvironmentVariable("QUILLORA_DESKTOP_HOME");
        QVERIFY(!home.isEmpty());
        QFile environ("/proc/" + qEnvironmentVariable("QUILLORA_DESKTOP_WM_PID") + "/environ");
        QVERIFY(environ.open(QIODevice::ReadOnly));
        QMap<QString, QString> env;
        for (const QByteArray &entry : environ.readAll().split('\0')) {
            const int at = entry.indexOf('=');
            if (at > 0)
                env.insert(QString::fromLocal8Bit(entry.left(at)), QString::fromLocal8Bit(entry.mid(at + 1)));
        }
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR"}) {
            const QString value = env.value(name);
            QVERIFY2(value == home || value.startsWith(home + "/"), qPrintable(QString(name) + "=" + value));
        }
    }

    // A failed catalogue load shows its box over the main window, wherever the user has put that
    // window; the next Catalog click asks again.
    void catalogueFailureBoxIsCentredAndCatalogAsksAgain()
    {
        QVERIFY(QTest::qWaitFor([&] { return w->Canvas10->isEnabled(); }, kSlowStepMs));
        // Moved by the user to the screen's left edge, through the window manager.
        output("xdotool", {"windowmove", "--sync", QString::number(w->winId()), "1", "20"});
        const XWindow moved = settled(w, [](const XWindow &x) { return x.outer().left() <= 2; });
        QVERIFY2(moved.outer().left() <= 2, qPrintable(describe(moved.outer())));
        QVERIFY(qAbs(moved.outer().center().x() - area().center().x()) > 50);
        store->setRawReply("LoadProduct", "<not a reply");
        QTest::mouseClick(w->Canvas10, Qt::LeftButton);
        QString failure;
        const std::optional<Caught> caught = waitForBox(catcher, 2, failure);
        store->clearRawReply("LoadProduct");
        QVERIFY2(caught, qPrintable(failure));
        const Caught &c = *caught;
        QCOMPARE(c.text, QString("Something went wrong while loding the product list. Please try it again."));
        QCOMPARE(c.ownerWidget.data(), static_cast<QWidget *>(w));
        QVERIFY2(centredOver(c.box.outer(), c.owner.outer()),
                 qPrintable("box " + describe(c.box.outer()) + ", main window " + describe(c.owner.outer())));
        QCOMPARE(w->lbProductList->RowCount(), 0);

        const int asked = store->requestCount("LoadProduct");
        QTest::mouseClick(w->Canvas10, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("LoadProduct"), asked + 1, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->lbProductList->RowCount() > 0, kSlowStepMs);
        shoot("catalog", w);
    }

    // A window the user has moved stays where the user put it: the program places a window again
    // once the window manager has framed it, and only then, not after the user has moved it.
    void aWindowTheUserMovedStaysThere_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("About, from the Help menu") << "about";
        QTest::newRow("the main window") << "main";
    }
    void aWindowTheUserMovedStaysThere()
    {
        QFETCH(QString, window);
        QWidget *moved = w;
        if (window == "about") {
            MenuBar1::shared()->item("HelpAbout")->trigger();
            QTRY_VERIFY(aboutWindow::existing());
            moved = aboutWindow::existing();
        }
        // Once the program has put it where it opens.
        const XWindow opened = settled(moved, [&](const XWindow &x) {
            return x.client.topLeft() == moved->geometry().topLeft() && area().contains(x.outer());
        });
        QVERIFY2(opened.framed(), qPrintable(describe(opened.outer())));

        // Dragged by its title bar towards the farther side of the screen, through the window
        // manager, as the user does.
        const bool toRight = opened.outer().center().x() < area().center().x();
        const int left = toRight ? area().right() - 20 - opened.outer().width() : area().left() + 20;
        const QPoint to(left + opened.frame.left(), opened.client.top());
        output("xdotool", {"windowmove", "--sync", QString::number(moved->winId()), QString::number(to.x()),
                           QString::number(to.y())});
        const XWindow dropped = settled(moved, [&](const XWindow &x) {
            return qAbs(x.outer().left() - opened.outer().left()) > 50
                   && x.client.topLeft() == moved->geometry().topLeft();
        });
        QVERIFY2(qAbs(dropped.outer().left() - opened.outer().left()) > 50, qPrintable(describe(dropped.outer())));
        QCOMPARE(moved->geometry().topLeft(), dropped.client.topLeft());

        // The program has seen the move (above) and has had its turns after it: whatever it would
        // place again because of the move, it has asked for by now.
        bool turned = false;
        QTimer::singleShot(0, this, [&] { QTimer::singleShot(0, this, [&] { turned = true; }); });
        QTRY_VERIFY(turned);
        QCOMPARE(moved->geometry().topLeft(), dropped.client.topLeft());
        const XWindow still = xWindow(moved);
        QVERIFY2(still.outer() == dropped.outer(),
                 qPrintable(describe(still.outer()) + ", dropped at " + describe(dropped.outer())));
        shoot("moved-" + window, moved);
        if (window == "about")
            moved->close();
    }

    void aboutWindowIsCentred()
    {
        MenuBar1::shared()->item("HelpAbout")->trigger();
        QTRY_VERIFY(aboutWindow::existing());
        const XWindow x = settled(aboutWindow::existing(), [](const XWindow &x) { return centredOver(x.outer(), area()); });
        QVERIFY2(centredOver(x.outer(), area()), qPrintable(describe(x.outer())));
        QCOMPARE(x.client.size(), QSize(270, 276));
        shoot("about", aboutWindow::existing());
        aboutWindow::existing()->close();
    }

    void downloadManagerIsCentred()
    {
        winDownloadManager *dm = winDownloadManager::shared();
        const XWindow x = settled(dm, [](const XWindow &x) { return centredOver(x.outer(), area()); });
        QVERIFY2(centredOver(x.outer(), area()), qPrintable(describe(x.outer())));
        QCOMPARE(x.client.size(), QSize(390, 400));
        shoot("download-manager", dm);
        dm->close();
    }

    // The update offer, as "Check for Updates" brings it when the store has a newer version.
    void updateOfferIsCentred()
    {
        store->setUpdateVersion("9.0.0");
        MenuBar1::shared()->item("mItemCheckUpdate")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(UpdateWindow::existing() && UpdateWindow::existing()->isVisible(), kSlowStepMs);
        UpdateWindow *offer = UpdateWindow::existing();
        const XWindow x = settled(offer, [](const XWindow &x) { return centredOver(x.outer(), area()); });
        QVERIFY2(centredOver(x.outer(), area()), qPrintable(describe(x.outer())));
        QCOMPARE(x.client.size(), QSize(600, 400));
        shoot("update-offer", offer);
        offer->close();
        QTRY_VERIFY(!UpdateWindow::existing());
        store->setUpdateVersion(QString());
    }

    // The bug report form from the Help menu.
    void reportFormIsCentred()
    {
        XWindow x;
        const auto find = []() -> QWidget * {
            for (QWidget *t : QApplication::topLevelWidgets()) {
                if (qobject_cast<BugReporter *>(t))
                    return t;
            }
            return nullptr;
        };
        QVERIFY(lookWhileUp(MenuBar1::shared()->item("mItemBugReport"), find, [&](QWidget *form) {
            x = settled(form, [](const XWindow &x) { return centredOver(x.outer(), area()); });
            shoot("report-form", form);
            static_cast<QDialog *>(form)->reject();
        }));
        QVERIFY2(centredOver(x.outer(), area()), qPrintable(describe(x.outer())));
        QTRY_VERIFY(!find());
    }

    // The download-code sheets hang from the top of the main window's content, centred across it.
    void codeSheetsHangFromTheMainWindow_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("invalid code") << "NO-SUCH-CODE";
        QTest::newRow("single-product code") << "SP-DEMO";
    }
    void codeSheetsHangFromTheMainWindow()
    {
        QFETCH(QString, code);
        const bool valid = code.startsWith("SP");
        w->txtDownloadCode->setText(code);
        w->CheckDownloadCode();
        const auto sheet = [valid]() -> QWidget * {
            return valid ? static_cast<QWidget *>(oneProductDownloadWindow::existing())
                         : static_cast<QWidget *>(invalidCodeWindow::existing());
        };
        QTRY_VERIFY_WITH_TIMEOUT(sheet() && sheet()->isVisible(), kSlowStepMs);
        const auto hangs = [this](const XWindow &x) {
            const QRect content = contentOnScreen(w, xWindow(w));
            return x.outer().top() == content.top() && qAbs(x.outer().center().x() - content.center().x()) <= 3;
        };
        const XWindow x = settled(sheet(), hangs);
        QVERIFY2(hangs(x), qPrintable(describe(x.outer()) + " over " + describe(contentOnScreen(w, xWindow(w)))));
        QVERIFY(above(sheet(), w));
        // The invalid-code window's title bar shows the program's name, not a foreign placeholder.
        if (!valid)
            QCOMPARE(xTitle(sheet()), AppColors::APP_TITLE);
        shoot("sheet-" + code, sheet());
        sheet()->close();
        QTRY_VERIFY(!sheet());
    }
};

// ---- on a 1366 x 768 screen -----------------------------------------------------------------

class tst_desktop_small : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowIsWholeWithItsBottomStripInView()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1366, 768));
        writeSettings("demo");
        winMain *w = startProgram([] { return true; });
        QVERIFY(w);
        // Signed in on the Catalog page, so the download-code strip shows.
        QTRY_VERIFY_WITH_TIMEOUT(w->labelSignIn->text() == "demo", kSlowStepMs);
        MenuBar1::shared()->item("NavigationProductListing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->singedInControls->isVisible(), kSlowStepMs);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const XWindow x = settled(w, [&](const XWindow &x) { return area().contains(x.outer()); });
        QVERIFY2(area().contains(x.outer()) && screen.contains(x.outer()), qPrintable(describe(x.outer())));
        // Narrowed to the small screen's width, and centred at that width.
        QVERIFY2(centredOver(x.outer(), area()), qPrintable(describe(x.outer()) + " on " + describe(area())));
        shoot("small-screen", w);

        // The strip at the foot of the list and the store's mark lie inside the content area; the
        // list gave up the height.
        const QWidget *content = w->centralWidget();
        for (const QWidget *c : {static_cast<QWidget *>(w->singedInControls), static_cast<QWidget *>(w->Canvas2),
                                 static_cast<QWidget *>(w->PlayDemoSounds1)}) {
            const QRect r(c->mapTo(content, QPoint(0, 0)), c->size());
            QVERIFY2(content->rect().contains(r), qPrintable(c->objectName() + " " + describe(r)));
        }
        const QRect list(w->listBorder->mapTo(content, QPoint(0, 0)), w->listBorder->size());
        const QRect strip(w->singedInControls->mapTo(content, QPoint(0, 0)), w->singedInControls->size());
        QVERIFY(list.bottom() < strip.top());
        QVERIFY(list.height() > 300);
        // Nor can the user make it bigger than the screen by its minimum.
        QVERIFY(w->minimumSize().height() + x.frame.top() + x.frame.bottom() <= area().height());
    }
};

// ---- the X servers ---------------------------------------------------------------------------

namespace {

// Starts an X server with a screen of that size and openbox on it; the display's name, or "" when
// either would not start.
QString startDesktop(const QString &size, QProcess &xserver, QProcess &wm)
{
    // What the server and the window manager say goes to the test's log, not into pipes nobody
    // reads: a full one would stop the writer in the middle of a run.
    xserver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm.setProcessChannelMode(QProcess::ForwardedChannels);
    // The server picks a free display itself and says which: nothing collides with other servers.
    xserver.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"});
    if (!xserver.waitForStarted(30000))
        return {};
    QByteArray number;
    QElapsedTimer t;
    t.start();
    while (!number.contains('\n') && xserver.state() == QProcess::Running && t.elapsed() < kSlowStepMs) {
        xserver.waitForReadyRead(1000);
        number += xserver.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return {};
    const QString display = ":" + QString::fromLatin1(number.trimmed());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    wm.setProcessEnvironment(env);
    // Ready once it has run its start-up command: its check window on the root comes earlier, while
    // it is still starting, and a window mapped then may wait unmanaged until some later event
    // wakes it (seen with a slow openbox).
    const QString ready = qEnvironmentVariable("QUILLORA_DESKTOP_HOME") + "/wm-ready-" + size;
    QFile::remove(ready);
    wm.start("openbox", {"--startup", "touch " + ready});
    if (!wm.waitForStarted(30000))
        return {};
    while (t.elapsed() < kSlowStepMs && wm.state() == QProcess::Running) {
        if (QFile::exists(ready)) {
            // Paused until the program has shown its first windows (WindowManagerPause).
            ::kill(wm.processId(), SIGSTOP);
            return display;
        }
        wm.waitForFinished(100); // returns at once if openbox ends
    }
    return {};
}

int runOnDesktop(const QString &size, const QString &cases, const QStringList &arguments)
{
    QProcess xserver, wm;
    const QString display = startDesktop(size, xserver, wm);
    int result = 1;
    if (display.isEmpty()) {
        qCritical("tst_desktop: could not start Xvfb with openbox for a %s screen (scripts/setup-deps installs them)",
                  qPrintable(size));
    } else {
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QUILLORA_DESKTOP_CASES", cases);
        env.insert("QUILLORA_DESKTOP_WM_PID", QString::number(wm.processId()));
        env.remove("WAYLAND_DISPLAY");
        if (!env.contains("QTWEBENGINE_CHROMIUM_FLAGS"))
            env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        if (!env.contains("QTWEBENGINE_DISABLE_SANDBOX"))
            env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::ForwardedChannels);
        inner.start(QCoreApplication::applicationFilePath(), arguments);
        inner.waitForFinished(-1);
        result = inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
    }
    if (wm.state() == QProcess::Running)
        ::kill(wm.processId(), SIGCONT);
    for (QProcess *p : {&wm, &xserver}) {
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished();
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const QString cases = qEnvironmentVariable("QUILLORA_DESKTOP_CASES");
    if (cases.isEmpty()) {
        QCoreApplication outer(argc, argv);
        // The X servers, the window manager and the program get a home and XDG folders of their
        // own: the window manager writes its cache and session there, not into the user's.
        QTemporaryDir home;
        if (!home.isValid())
            return 1;
        SettingsFile::pointHomeAt(home.path());
        qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        qputenv("QUILLORA_DESKTOP_HOME", home.path().toUtf8());
        const QStringList arguments = outer.arguments().mid(1);
        const int large = runOnDesktop("1600x1000", "large", arguments);
        const int small = runOnDesktop("1366x768", "small", arguments);
        return large != 0 ? large : small;
    }

    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    DevStore devStore;
    if (!devStore.start())
        return 1;
    store = &devStore;
    qputenv("QUILLORA_STORE", devStore.baseUrl().toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
    // The report form checks that some well-known hosts resolve: not through the site's DNS.
    useTestResolver();
    AppColors::init();
    App app(argc, argv);
    AppHandlers::install();
    if (cases == "small") {
        tst_desktop_small t;
        return QTest::qExec(&t, argc, argv);
    }
    tst_desktop t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_desktop.moc"
