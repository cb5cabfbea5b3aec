// The program on a Wayland desktop (Weston's headless output, 1600 x 1000): it starts, its main
// window with the frame the toolkit draws around it fits the available area, the user signs in,
// a message box comes up and is answered, and the menu's Quit ends the program cleanly. The test
// starts the program's own start function in a child process, against a local store.
#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "mainwindow/Startup.h"
#include "mainwindow/winMain.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>

namespace {

constexpr const char *kWatched = "QUILLORA_WAYLAND_WATCHED";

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
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kWatched)) {
        qAddPreRoutine(watchTheStart);
        return Startup::run(argc, argv);
    }
    QCoreApplication app(argc, argv);
    tst_wayland t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_wayland.moc"
