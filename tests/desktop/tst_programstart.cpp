// The program started the way a user starts it, on a real X server with a window manager: how its
// web views get drawn, that the main window the user first sees is the one the home page comes
// into (a window replaced meanwhile loses the keys pressed at it), and what it prints on the
// terminal. The test starts the program's own start function in a child process for each case,
// against a local store, and reads what the child saw of its own main window.
#include "core/App.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/Startup.h"
#include "mainwindow/winMain.h"
#include "support/PrivateDesktop.h"
#include "support/TestSupport.h"
#include "updater/UpdateWindow.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <cstdio>

namespace {

constexpr const char *kWatched = "QUILLORA_START_WATCHED";

bool dark(QRgb p)
{
    return qAlpha(p) > 200 && qGray(p) < 100;
}

// Whether the window's own picture holds the view's page: the page's text where the view shows
// it, and no dark area where the view shows none (a hole the window leaves for the view to be
// composed into, whether clear or black, fails either way).
bool pictureHoldsTheView(const QImage &picture, const QImage &view, QPoint at)
{
    qint64 text = 0, textInPicture = 0, strayInPicture = 0;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
            const bool inView = dark(view.pixel(x, y));
            const bool inPicture = picture.valid(at.x() + x, at.y() + y) && dark(picture.pixel(at.x() + x, at.y() + y));
            text += inView;
            textInPicture += inView && inPicture;
            strayInPicture += !inView && inPicture;
        }
    }
    std::fprintf(stderr, "view text %lld px, in the window's picture %lld, dark elsewhere %lld\n", text, textInPicture,
                 strayInPicture);
    return text > 0 && textInPicture * 10 >= text * 9 && strayInPicture * 20 <= qint64(view.width()) * view.height();
}

// Inside the started program, from the application object's making on: watches the main window,
// and the update window when the start is to offer an update, from their first showing until the
// home page, and the release notes, are in; prints what it saw and ends the program.
class StartWatch : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (finished || !object->isWidgetType() || (event->type() != QEvent::Show && event->type() != QEvent::WinIdChange))
            return false;
        auto *w = static_cast<QWidget *>(object);
        if (w != winMain::existing() && w != UpdateWindow::existing())
            return false;
        QList<WId> &ids = w == winMain::existing() ? mainIds : updateIds;
        if (event->type() == QEvent::Show && ids.isEmpty()) {
            ids << w->winId();
            if (w == winMain::existing()) {
                connect(winMain::existing()->HTMLHome, &HTMLViewer::DocumentComplete, this, &StartWatch::homeComplete);
                QTimer::singleShot(2 * kSlowStepMs, this, [this] { end("the home page or the release notes never came", 1); });
            } else {
                UpdateWindow *update = UpdateWindow::existing();
                updateShown.start();
                // Release notes already on their way when the window first shows started before
                // the home page was in.
                notesEarly = !home && !update->web->url().isEmpty();
                connect(update->web, &QWebEngineView::loadStarted, this, [this] {
                    if (!home && updateShown.elapsed() < UpdateWindow::kNotesWaitMs)
                        notesEarly = true;
                });
                connect(update->web, &QWebEngineView::loadFinished, this, [this](bool ok) {
                    notesIn = ok;
                    endWhenDone();
                });
            }
        } else if (event->type() == QEvent::WinIdChange && !ids.isEmpty()) {
            if (const WId id = w->internalWinId(); id && !ids.contains(id))
                ids << id;
        }
        return false;
    }

private:
    void homeComplete(const QString &address)
    {
        if (finished || home || !address.startsWith(qEnvironmentVariable("QUILLORA_STORE")))
            return;
        home = true;
        // The page is drawn once the engine has sent its first frame: the view then shows its text.
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            winMain *w = winMain::existing();
            QWebEngineView *view = w ? w->HTMLHome->engineView() : nullptr;
            if (!view)
                return end("the home page's view is gone", 1);
            const QImage shown = view->grab().toImage();
            bool text = false;
            for (int y = 0; y < shown.height() && !text; y += 2)
                for (int x = 0; x < shown.width() && !text; ++x)
                    text = dark(shown.pixel(x, y));
            if (!text)
                return;
            poll->stop();
            w->repaint();
            QPaintDevice *device = w->backingStore() ? w->backingStore()->paintDevice() : nullptr;
            if (!device || device->devType() != QInternal::Image)
                return end("the window has no picture of its own", 1);
            const QImage picture = static_cast<QImage *>(device)->copy();
            const QPoint at = view->mapTo(w, QPoint(0, 0)) * w->devicePixelRatio();
            drawn = pictureHoldsTheView(picture, shown.scaled(view->size() * w->devicePixelRatio()), at);
            raster = w->windowHandle()->surfaceType() == QSurface::RasterSurface;
            homeDrawn = true;
            endWhenDone();
        });
        poll->start(20);
    }

    void endWhenDone()
    {
        if (finished || !homeDrawn || (qEnvironmentVariableIsSet("QUILLORA_START_OFFERS_UPDATE") && !notesIn))
            return;
        for (QWidget *w : {static_cast<QWidget *>(winMain::existing()), static_cast<QWidget *>(UpdateWindow::existing())}) {
            QList<WId> &ids = w == winMain::existing() ? mainIds : updateIds;
            if (const WId id = w ? w->internalWinId() : 0; id && !ids.isEmpty() && !ids.contains(id))
                ids << id;
        }
        // The main window's own title, as window lists and tools read it from the X server.
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {"-id", QString::number(mainIds.value(0)), "WM_NAME"});
        const bool read = xprop.waitForFinished(kSlowStepMs);
        const QByteArray title = read ? xprop.readAllStandardOutput().trimmed().replace(' ', '_') : QByteArray("unread");
        std::printf("windows=%lld surface=%s drawn=%d wmname=%s notesEarly=%d update=%lld\n", qint64(mainIds.size()),
                    raster ? "raster" : "other", int(drawn), title.constData(), int(notesEarly), qint64(updateIds.size()));
        end({}, 0);
    }

    void end(const char *why, int code)
    {
        finished = true;
        // A message of the default category, as the engine's sandbox notice is one.
        qInfo("the watch ends the program");
        if (why)
            std::printf("%s\n", why);
        std::fflush(stdout);
        if (App *app = App::instance())
            app->EndSession(code);
    }

    // The windows' native windows, the first one the one first shown.
    QList<WId> mainIds, updateIds;
    bool home = false, homeDrawn = false, notesIn = false, notesEarly = false, drawn = false, raster = false, finished = false;
    QElapsedTimer updateShown;
};

void watchTheStart()
{
    QCoreApplication::instance()->installEventFilter(new StartWatch(QCoreApplication::instance()));
}

struct Run
{
    int exitCode = -1;
    QByteArray out; // what the watch saw
    QByteArray err; // what the program printed on the terminal
};

} // namespace

class tst_programstart : public QObject
{
    Q_OBJECT

    DevStore store;

    // Starts the program with the given settings (NAME=value) on top of an environment without any
    // drawing or logging choice, in the given home or one of its own; iniRules, when given, is the
    // user's qtlogging.ini. Ends once the watch has ended the program.
    Run start(const QStringList &settings, const QString &iniRules = {}, const QTemporaryDir *inHome = nullptr)
    {
        Run run;
        QTemporaryDir ownHome;
        const QTemporaryDir &home = inHome ? *inHome : ownHome;
        if (!home.isValid())
            return run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND", "QT_LOGGING_RULES", "QT_LOGGING_CONF"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("QUILLORA_STORE", store.baseUrl());
        env.insert("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        env.insert(QString::fromLatin1(kWatched), "1");
        for (const QString &setting : settings)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        if (!iniRules.isEmpty()) {
            QDir().mkpath(home.filePath("config/QtProject"));
            QFile ini(home.filePath("config/QtProject/qtlogging.ini"));
            if (!ini.open(QIODevice::WriteOnly) || ini.write(iniRules.toUtf8()) < 0)
                return run;
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(3 * kSlowStepMs)) {
            child.kill();
            child.waitForFinished();
        }
        run.out = child.readAllStandardOutput().trimmed();
        run.err = child.readAllStandardError();
        if (child.exitStatus() == QProcess::NormalExit)
            run.exitCode = child.exitCode();
        return run;
    }

private slots:
    void initTestCase() { QVERIFY(store.start()); }

    void mainWindowKeptAndWebViewsDrawn_data();
    void mainWindowKeptAndWebViewsDrawn();
    void updateWindowKept_data();
    void updateWindowKept();
    void engineReportOnlyWhenAsked_data();
    void engineReportOnlyWhenAsked();
};

void tst_programstart::mainWindowKeptAndWebViewsDrawn_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("drawnIntoTheWindow");
    // The private X server's GL is Mesa's, drawn by the processor: the raster engine draws the web
    // views into the window's own picture.
    QTest::newRow("GL drawn by the processor") << QStringList() << true;
    // As on a graphics card: the web views composed through the GL.
    QTest::newRow("user chose the GL") << QStringList{"QSG_RHI_BACKEND=opengl"} << false;
    QTest::newRow("user chose the raster engine") << QStringList{"QT_QUICK_BACKEND=software"} << true;
}

// One main window from its first showing until the home page is in, however the web views are
// drawn; and they are drawn into the window's own picture where the program's start picks the
// raster engine.
void tst_programstart::mainWindowKeptAndWebViewsDrawn()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, drawnIntoTheWindow);
    const Run run = start(settings);
    QVERIFY2(run.exitCode == 0, run.out + "\n" + run.err);
    QVERIFY2(run.out.startsWith("windows=1 "), run.out + "\n" + run.err);
    // Drawn by the raster engine, the window stays a plain one: nothing made for the GL.
    QVERIFY2(run.out.contains(drawnIntoTheWindow ? " surface=raster " : " surface=other "), run.out + "\n" + run.err);
    // Composed through the GL, whether the window's own picture also holds a copy of the view is
    // the toolkit's business (it does now and then, while the view's frames are in use); only the
    // raster engine's drawing into it is the program's.
    if (drawnIntoTheWindow)
        QVERIFY2(run.out.contains(" drawn=1 "), run.out + "\n" + run.err);
    // Its own title too, not only the name the toolkit gives the window manager.
    QVERIFY2(run.out.contains(" wmname=WM_NAME(STRING)_=_\"Quillora\" "), run.out + "\n" + run.err);
}

void tst_programstart::updateWindowKept_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::newRow("GL drawn by the processor") << QStringList();
    QTest::newRow("user chose the GL") << QStringList{"QSG_RHI_BACKEND=opengl"};
}

// From the second start on, the program asks the store for a newer version on its own; the store
// offers one, and the update window that shows it is the one the release notes come into (its web
// view is made before the window first shows, so the window is made for it from the start). The
// notes wait for the home page: loaded beside it, they hold it back.
void tst_programstart::updateWindowKept()
{
    QFETCH(QStringList, settings);
    QTemporaryDir home;
    const Run first = start(settings, {}, &home);
    QVERIFY2(first.exitCode == 0 && first.out.endsWith(" update=0"), first.out + "\n" + first.err);
    const Run second = start(settings + QStringList{"QUILLORA_START_OFFERS_UPDATE=1"}, {}, &home);
    QVERIFY2(second.exitCode == 0, second.out + "\n" + second.err);
    QVERIFY2(second.out.startsWith("windows=1 ") && second.out.endsWith(" update=1"), second.out + "\n" + second.err);
    // The release notes start only once the home page is in (or after the longest wait for it),
    // not beside it.
    QVERIFY2(second.out.contains(" notesEarly=0 "), second.out + "\n" + second.err);
}

void tst_programstart::engineReportOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("iniRules");
    QTest::addColumn<bool>("printed");
    QTest::newRow("no rule") << QStringList() << QString() << false;
    QTest::newRow("rule in QT_LOGGING_RULES") << QStringList{"QT_LOGGING_RULES=qt.webenginecontext.info=true"} << QString() << true;
    QTest::newRow("wildcard rule") << QStringList{"QT_LOGGING_RULES=qt.webengine*=true"} << QString() << true;
    QTest::newRow("rule in qtlogging.ini") << QStringList() << "[Rules]\nqt.webenginecontext.info=true\n" << true;
    // The toolkit's own order: the environment's rules over the file's.
    QTest::newRow("environment over the file") << QStringList{"QT_LOGGING_RULES=qt.webenginecontext.info=false"}
                                               << "[Rules]\nqt.webenginecontext.info=true\n" << false;
}

// The web engine's report of its graphics set-up stays off the terminal unless the user's logging
// rules ask for it; its sandbox notice stays off it always.
void tst_programstart::engineReportOnlyWhenAsked()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, iniRules);
    QFETCH(bool, printed);
    const Run run = start(settings, iniRules);
    QVERIFY2(run.exitCode == 0 && run.out.startsWith("windows="), run.out + "\n" + run.err);
    QCOMPARE(run.err.contains("qt.webenginecontext"), printed);
    QCOMPARE(run.err.contains("QSG RHI Backend:"), printed);
    // Nor does its notice that the sandbox is off (as for root, in the demo and here), while other
    // messages of its kind still reach the terminal.
    QVERIFY(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    QVERIFY2(!run.err.contains("Sandboxing disabled"), run.err);
    QVERIFY2(run.err.contains("the watch ends the program"), run.err);
}

int main(int argc, char **argv)
{
    if (PrivateDesktop::inside(kWatched)) {
        qAddPreRoutine(watchTheStart);
        return Startup::run(argc, argv);
    }
    if (!PrivateDesktop::inside("QUILLORA_PROGRAM_START_ON_X"))
        return PrivateDesktop::runAgain("QUILLORA_PROGRAM_START_ON_X", argc, argv);
    QCoreApplication app(argc, argv);
    tst_programstart t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_programstart.moc"
