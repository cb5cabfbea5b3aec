// The program started as a user starts it on a high-DPI desktop (a scale factor of 1.5 or 2), on a
// real X server with a window manager, its main window shown or started minimized by a window rule
// of the desktop: the window's fade memory is made a moment after it shows, before the window has
// ever drawn when it starts minimized, and later the window is restored and switches pages with a
// fade. The test starts the program's own start function in a child process for each case, against
// a local store, and reads what the child saw.
#include "controls/CustomToggleButton1.h"
#include "controls/FadeTransition.h"
#include "core/App.h"
#include "core/MenuBar1.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/Startup.h"
#include "mainwindow/winMain.h"
#include "platform/WindowStore.h"
#include "support/PrivateDesktop.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>

namespace {

constexpr const char *kWatched = "QUILLORA_HIDPI_START_WATCHED";
// The window rule that starts the program's windows minimized, as a desktop's rule does.
constexpr const char *kIconicName = "quillora-iconic";

// Inside the started program: from the main window's first showing until its fade memory is made
// and the home page is in; then the window is restored (when minimized) and switched to the
// Catalog page through its menu item, and once the fade is over the program ends.
class StartWatch : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (started || event->type() != QEvent::Show || object != winMain::existing())
            return false;
        started = true;
        winMain *w = winMain::existing();
        connect(w->HTMLHome, &HTMLViewer::DocumentComplete, this, [this](const QString &address) {
            if (address.startsWith(qEnvironmentVariable("QUILLORA_STORE")))
                home = true;
        });
        QTimer::singleShot(2 * kSlowStepMs, this, [this] { end("the steps never came to an end", 1); });
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, &StartWatch::step);
        poll.start();
        return false;
    }

private:
    void step()
    {
        winMain *w = winMain::existing();
        if (!w)
            return end("the main window is gone", 1);
        if (!memoryMade) {
            QObject *memory = w->findChild<QObject *>(QStringLiteral("fadePictureMemory"));
            QTimer *settle = memory ? memory->findChild<QTimer *>() : nullptr;
            if (!settle || settle->isActive() || !home)
                return;
            memoryMade = true;
            std::printf("minimized=%d drawnBefore=%d ", int(w->isMinimized()), int(WindowStore::picture(w) != nullptr));
            w->showNormal();
            w->activateWindow();
            return;
        }
        if (!switched) {
            if (!WindowStore::picture(w) || !w->windowHandle()->isExposed() || !w->Canvas10->isEnabled())
                return;
            MenuBar1::shared()->item(QStringLiteral("NavigationProductListing"))->trigger();
            switched = true;
            return;
        }
        if (w->ppMain->Value() == 1 && w->findChildren<FadeTransition *>().isEmpty()) {
            std::printf("catalog=1 scale=%g\n", w->devicePixelRatioF());
            end(nullptr, 0);
        }
    }

    void end(const char *why, int code)
    {
        if (finished)
            return;
        finished = true;
        poll.stop();
        if (why)
            std::printf("%s\n", why);
        std::fflush(stdout);
        if (App *app = App::instance())
            app->EndSession(code);
    }

    QTimer poll;
    bool started = false, home = false, memoryMade = false, switched = false, finished = false;
};

void watchTheStart()
{
    QCoreApplication::instance()->installEventFilter(new StartWatch(QCoreApplication::instance()));
}

} // namespace

class tst_hidpistart : public QObject
{
    Q_OBJECT

    DevStore store;

private slots:
    void initTestCase() { QVERIFY(store.start()); }

    void startSurvives_data();
    void startSurvives();
};

void tst_hidpistart::startSurvives_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("minimized");
    QTest::newRow("scale 2, shown") << "2" << false;
    QTest::newRow("scale 2, started minimized") << "2" << true;
    QTest::newRow("scale 1.5, shown") << "1.5" << false;
    QTest::newRow("scale 1.5, started minimized") << "1.5" << true;
}

// The start survives on a high-DPI desktop, whether the main window has drawn when its fade
// memory is made or (started minimized) has not; restored, it fades to the Catalog page.
void tst_hidpistart::startSurvives()
{
    QFETCH(QString, scale);
    QFETCH(bool, minimized);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = programEnvironment(home.path(), store.baseUrl());
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert(QString::fromLatin1(kWatched), "1");
    if (minimized)
        env.insert("RESOURCE_NAME", QString::fromLatin1(kIconicName));
    const ChildRun run = runChild(env);
    QVERIFY2(run.ok, run.report);
    // Started minimized, the window had not drawn when its fade memory was made.
    QVERIFY2(run.out.startsWith(minimized ? "minimized=1 drawnBefore=0 " : "minimized=0 "), run.report);
    QVERIFY2(run.out.endsWith("catalog=1 scale=" + scale.toLatin1()), run.report);
}

int main(int argc, char **argv)
{
    if (PrivateDesktop::inside(kWatched)) {
        qAddPreRoutine(watchTheStart);
        return Startup::run(argc, argv);
    }
    if (!PrivateDesktop::inside("QUILLORA_HIDPI_START_ON_X"))
        return PrivateDesktop::runAgain("QUILLORA_HIDPI_START_ON_X", argc, argv,
                                        QStringLiteral("<application name=\"%1\"><iconic>yes</iconic></application>\n")
                                            .arg(QString::fromLatin1(kIconicName)));
    QCoreApplication app(argc, argv);
    tst_hidpistart t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_hidpistart.moc"
