// The program on a Wayland desktop (Weston's headless output, 1600 x 1000): it starts, its main
// window with the frame the toolkit draws around it fits the available area, the user signs in,
// a message box comes up and is answered, and the menu's Quit ends the program cleanly. As an X
// program under Xwayland on a scale-2 output, its main window and the frame Weston's window
// manager puts around it lie on the screen. The test starts the program's own start function in a
// child process, against a local store.
#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "mainwindow/Startup.h"
#include "mainwindow/winMain.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace {

// Weston ends with the test, even a test killed on its time-out; it ends what it started itself.
void endWithTheTest(QProcess &weston)
{
    weston.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

constexpr const char *kWatched = "QUILLORA_WAYLAND_WATCHED";
constexpr const char *kFitWatched = "QUILLORA_XWAYLAND_FIT_WATCHED";
constexpr const char *kPlacedByItself = "QUILLORA_XWAYLAND_PLACED_BY_ITSELF";

template<typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// As the X server has them: the screen (the root window), and the window manager's frame around
// the window (its outermost ancestor below the root); an empty frame while it has none.
struct XPlace
{
    QRect screen;
    QRect frame;
    QRect window;
};

XPlace askTheXServer(const QWidget *w)
{
    XPlace p;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !w->internalWinId())
        return p;
    const auto window = xcb_window_t(w->internalWinId());
    xcb_window_t top = window;
    xcb_window_t root = XCB_WINDOW_NONE;
    for (int depth = 0; depth < 16; ++depth) {
        XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
        if (!tree)
            return p;
        root = tree->root;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    XReply<xcb_get_geometry_reply_t> screen(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr), &std::free);
    XReply<xcb_get_geometry_reply_t> frame(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr), &std::free);
    XReply<xcb_get_geometry_reply_t> self(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    XReply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &std::free);
    if (!screen || !frame || !self || !at)
        return p;
    p.screen = QRect(0, 0, screen->width, screen->height);
    p.window = QRect(at->dst_x, at->dst_y, self->width, self->height);
    if (top != window)
        p.frame = QRect(frame->x, frame->y, frame->width + 2 * frame->border_width,
                        frame->height + 2 * frame->border_width);
    return p;
}

QString text(const QRect &r)
{
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x() < 0 ? "" : "+")
        .arg(r.x())
        .arg(r.y() < 0 ? "" : "+")
        .arg(r.y());
}

// Inside the started program under Xwayland: waits until the main window, framed by the window
// manager, lies with its frame on the screen, then quits; says where it lay if that never comes.
class FitSteps : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!started && event->type() == QEvent::Show && object == winMain::existing()) {
            started = true;
            QTimer::singleShot(kSlowStepMs, this, [this] {
                std::printf("never whole on the screen: window %s frame %s screen %s\n", qPrintable(text(last.window)),
                            last.frame.isEmpty() ? "none" : qPrintable(text(last.frame)), qPrintable(text(last.screen)));
                std::fflush(stdout);
                if (App *app = App::instance())
                    app->EndSession(1);
            });
            poll.setInterval(20);
            connect(&poll, &QTimer::timeout, this, &FitSteps::step);
            poll.start();
        }
        return false;
    }

private:
    void step()
    {
        winMain *w = winMain::existing();
        if (!w || !w->windowHandle() || !w->windowHandle()->isExposed())
            return;
        last = askTheXServer(w);
        if (last.frame.isEmpty())
            return;
        // Weston frames a window at the screen's corner and moves the frame to the place the
        // window asked for once it shows it: one that asked is whole only once it lies there.
        if (!last.screen.contains(last.frame) || (placedByItself && last.frame.topLeft() == last.screen.topLeft()))
            return;
        poll.stop();
        std::printf("platform=%s whole=1\n", qPrintable(QGuiApplication::platformName()));
        std::fflush(stdout);
        MenuBar1::shared()->item(QStringLiteral("FileQuit"))->trigger();
    }

    QTimer poll;
    XPlace last;
    const bool placedByItself = qEnvironmentVariableIsSet(kPlacedByItself);
    bool started = false;
};

void watchTheFit()
{
    QCoreApplication::instance()->installEventFilter(new FitSteps(QCoreApplication::instance()));
}

// A process's state and parent, from "pid (name) state ppid ...": the name may hold spaces.
QList<QByteArray> statOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Still running: a process that has ended but is not reaped yet (a zombie) has not.
bool running(pid_t pid)
{
    const QList<QByteArray> stat = statOf(pid);
    return !stat.isEmpty() && stat.at(0) != "Z" && stat.at(0) != "X";
}

// The processes a process started that still run (Weston's Xwayland, shell and keyboard).
QList<pid_t> childrenOf(qint64 parent)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        const QList<QByteArray> stat = number ? statOf(pid) : QList<QByteArray>();
        if (stat.size() > 1 && stat.at(1).toLongLong() == parent && running(pid))
            found.append(pid);
    }
    return found;
}

// Weston with Xwayland on a headless output, ended with all it started when the test ends.
class XwaylandDesktop
{
public:
    QProcess weston;
    QTemporaryDir runtime;
    QString display;
    QByteArray log;

    ~XwaylandDesktop()
    {
        if (weston.state() == QProcess::NotRunning)
            return;
        const QList<pid_t> started = childrenOf(weston.processId());
        weston.terminate();
        if (!weston.waitForFinished(10000)) {
            weston.kill();
            weston.waitForFinished();
        }
        // Its children end once their compositor is gone; any that does not is ended here.
        QDeadlineTimer deadline(10000);
        for (pid_t pid : started) {
            while (running(pid) && !deadline.hasExpired())
                QTest::qWait(20);
            if (running(pid))
                ::kill(pid, SIGKILL);
        }
    }
};

// Inside the started program: goes through the steps one at a time, each once the one before has
// come about, and prints what it saw.
class Steps : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!started && event->type() == QEvent::Show && object == winMain::existing()) {
            started = true;
            QTimer::singleShot(2 * kSlowStepMs, this, [] {
                std::printf("the steps never came to an end\n");
                std::fflush(stdout);
                if (App *app = App::instance())
                    app->EndSession(1);
            });
            poll.setInterval(20);
            connect(&poll, &QTimer::timeout, this, &Steps::step);
            poll.start();
        }
        return false;
    }

private:
    void step()
    {
        winMain *w = winMain::existing();
        if (!w)
            return;
        switch (stage) {
        case 0: {
            if (!w->windowHandle() || !w->windowHandle()->isExposed() || w->windowHandle()->frameMargins().isNull())
                return;
            const QRect frame = w->frameGeometry();
            const QRect available = w->screen()->availableGeometry();
            std::printf("platform=%s fits=%d ", qPrintable(QGuiApplication::platformName()),
                        int(frame.width() <= available.width() && frame.height() <= available.height()));
            winSignIn *s = winSignIn::shared();
            s->show();
            s->tfUsername->setText(QStringLiteral("demo"));
            s->tfPassword->setText(QStringLiteral("demo"));
            stage = 1;
            return;
        }
        case 1: {
            winSignIn *s = winSignIn::existing();
            if (s && s->pbSignIn->isEnabled()) {
                s->pbSignIn->click();
                stage = 2;
            }
            return;
        }
        case 2:
            if (!User::isSignIn || !winSignInSuccess::existing())
                return;
            if (!winSignInSuccess::existing()->windowHandle() || !winSignInSuccess::existing()->isVisible())
                return;
            // A dialog hangs from a window of the program, for compositors that place it over that.
            std::printf("signedIn=1 dialog=%d ", int(winSignInSuccess::existing()->windowHandle()->transientParent() != nullptr));
            // The user closes the window that says so.
            winSignInSuccess::existing()->close();
            // The store's catalogue reply is unreadable: the program says so in a message box.
            MenuBar1::shared()->item(QStringLiteral("NavigationProductListing"))->trigger();
            stage = 3;
            return;
        case 3:
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                std::printf("box=%d ", int(box->windowHandle() && box->windowHandle()->transientParent()));
                box->accept();
                stage = 4;
            }
            return;
        case 4:
            if (QApplication::activeModalWidget())
                return;
            std::printf("quit\n");
            std::fflush(stdout);
            poll.stop();
            MenuBar1::shared()->item(QStringLiteral("FileQuit"))->trigger();
            stage = 5;
            return;
        }
    }

    QTimer poll;
    bool started = false;
    int stage = 0;
};

void watchTheStart()
{
    QCoreApplication::instance()->installEventFilter(new Steps(QCoreApplication::instance()));
}

} // namespace

class tst_wayland : public QObject
{
    Q_OBJECT

    DevStore store;
    QTemporaryDir runtime;
    QProcess weston;
    const QString socket = QStringLiteral("wayland-quillora-test");

private slots:
    void initTestCase()
    {
        QVERIFY(store.start());
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        weston.setProcessEnvironment(env);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        endWithTheTest(weston);
        weston.start(QStringLiteral("weston"), {"--backend=headless-backend.so", "--use-pixman", "--width=1600",
                                                "--height=1000", "--socket=" + socket, "--idle-time=0"});
        QVERIFY2(weston.waitForStarted(kSlowStepMs), "weston did not start (scripts/setup-deps installs it)");
        // Ready once it listens on its socket.
        QTRY_VERIFY2(weston.state() == QProcess::Running && QFile::exists(runtime.filePath(socket)),
                     weston.readAll().constData());
    }

    void cleanupTestCase()
    {
        if (weston.state() != QProcess::NotRunning) {
            weston.terminate();
            if (!weston.waitForFinished(10000)) {
                weston.kill();
                weston.waitForFinished();
            }
        }
    }

    void startSignInBoxQuit()
    {
        store.setRawReply(QStringLiteral("LoadProduct"), "<not xml");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = programEnvironment(home.path(), store.baseUrl());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("WAYLAND_DISPLAY", socket);
        env.insert("QT_QPA_PLATFORM", "wayland");
        env.remove("DISPLAY");
        env.insert(QString::fromLatin1(kWatched), "1");
        const ChildRun run = runChild(env);
        QVERIFY2(run.ok, run.report);
        QCOMPARE(run.out, QByteArray("platform=wayland fits=1 signedIn=1 dialog=1 box=1 quit"));
    }

    // On a 1600 x 1000 output at scale 2 the X screen is 1600 x 1000 pixels; Weston's window
    // manager frames windows without saying how (its frame with title bar and shadow is larger
    // than the toolkit's guess), keeps a window where it was first mapped and carries out no move.
    void xwaylandMainWindowWhole_data()
    {
        QTest::addColumn<QRect>("left"); // the content frame the last session left, none at first
        QTest::newRow("first start") << QRect();
        // Started again, it asks for the place it was left at, and the window manager maps it
        // there and keeps it there: only the size can still make it fit.
        QTest::newRow("started again where it was left") << QRect(44, 128, 1360, 834);
    }
    void xwaylandMainWindowWhole()
    {
        QFETCH(QRect, left);
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
            QSKIP("weston or Xwayland is not installed (scripts/setup-deps installs both)");
        XwaylandDesktop desktop;
        QVERIFY(desktop.runtime.isValid());
        QFile::setPermissions(desktop.runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", desktop.runtime.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        desktop.weston.setProcessEnvironment(env);
        desktop.weston.setProcessChannelMode(QProcess::MergedChannels);
        endWithTheTest(desktop.weston);
        desktop.weston.start(QStringLiteral("weston"),
                             {"--backend=headless-backend.so", "--use-pixman", "--width=1600", "--height=1000",
                              "--scale=2", "--xwayland", "--socket=wayland-quillora-xwl", "--idle-time=0"});
        QVERIFY2(desktop.weston.waitForStarted(kSlowStepMs), "weston did not start");
        // Ready once its X server listens; Weston says on which display.
        const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        QTRY_VERIFY2_WITH_TIMEOUT((desktop.log += desktop.weston.readAll(),
                                   desktop.display = listening.match(QString::fromLatin1(desktop.log)).captured(1),
                                   !desktop.display.isEmpty() || desktop.weston.state() == QProcess::NotRunning),
                                  desktop.log.constData(), kSlowStepMs);
        QVERIFY2(!desktop.display.isEmpty(), desktop.log.constData());

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment program = programEnvironment(home.path(), store.baseUrl());
        program.insert("XDG_RUNTIME_DIR", desktop.runtime.path());
        program.insert("DISPLAY", desktop.display);
        program.insert("QT_QPA_PLATFORM", "xcb");
        program.remove("WAYLAND_DISPLAY");
        program.remove("QT_SCALE_FACTOR");
        program.insert(QString::fromLatin1(kFitWatched), "1");
        for (int start = 1; start <= (left.isNull() ? 1 : 2); ++start) {
            if (start == 2) {
                const QString settings = home.filePath(QStringLiteral("data/Quillora/settings.dat"));
                QVERIFY(SettingsFile::run(settings, QStringLiteral("UPDATE settings SET settings_value = CASE settings_key"
                                                                  " WHEN 'win_left' THEN '%1' WHEN 'win_top' THEN '%2'"
                                                                  " WHEN 'win_width' THEN '%3' WHEN 'win_height' THEN '%4'"
                                                                  " ELSE settings_value END")
                                                       .arg(left.left())
                                                       .arg(left.top())
                                                       .arg(left.width())
                                                       .arg(left.height())));
                QCOMPARE(SettingsFile::query(settings, "SELECT settings_value FROM settings WHERE settings_key = 'win_top'"),
                         QList<QStringList>{{QString::number(left.top())}});
                program.insert(QString::fromLatin1(kPlacedByItself), "1");
            }
            const ChildRun run = runChild(program);
            QVERIFY2(run.ok, qPrintable(QStringLiteral("start %1: %2").arg(start).arg(QString::fromUtf8(run.report))));
            QCOMPARE(run.out, QByteArray("platform=xcb whole=1"));
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kFitWatched)) {
        qAddPreRoutine(watchTheFit);
        return Startup::run(argc, argv);
    }
    if (qEnvironmentVariableIsSet(kWatched)) {
        qAddPreRoutine(watchTheStart);
        return Startup::run(argc, argv);
    }
    QCoreApplication app(argc, argv);
    tst_wayland t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_wayland.moc"
