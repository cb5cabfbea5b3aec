// The home page's arrival after the program starts, as the user meets it: the program's own start
// on a real X server with a window manager (a private Xvfb and openbox the bench starts), against
// the local store (in this process), from its second start on, when it asks the store for a newer
// version and the store offers one, so that the update window with its release notes opens beside
// the main window (the offer is made before the home page is in; the window shows once it is).
// Beside it the yardstick: a bare window holding one web view of the home view's
// size, drawn as the program draws them, showing the same home page from its start.
//   bench_homepage            for each, the time from the process's start until the home page has
//                             loaded, and the longest the event loop was held at a stretch from
//                             the application object's making until then (a 2 ms beat on the loop;
//                             where it came is said too); also when the update window showed and
//                             when its release notes started loading. Under five desktop
//                             settings: none, GNOME's and KDE's (each a manual proxy the local
//                             store is exempt from, so the pages come direct), and GNOME's and
//                             KDE's automatic configuration (a PAC file sending the store direct)
//   BENCH_ROUNDS=k            rounds (default 5), each every setting in turn, for each the program
//                             then the yardstick; medians, with the lowest and highest
//   BENCH_DESKTOPS=none,gnome,kde,gnome-pac,kde-pac   the settings to run under (default all; the
//                             -pac ones each desktop's automatic configuration, a PAC file)
//   BENCH_VERBOSE=1           also every stretch of 20 ms and more the loop was held, for each run
//   BENCH_WRAP="cmd args"     the program's runs started under that command (perf record, strace)
//   exit 1 when a run fails. The load is printed; nothing is judged.
// Each run is a process of its own with a home folder of its own and no session bus.
#include "BenchDesktop.h"

#include "core/App.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/Startup.h"
#include "mainwindow/winMain.h"
#include "platform/AppDefaults.h"
#include "platform/WebViewDrawing.h"
#include "updater/UpdateWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>

namespace {

double monotonicMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// When the parent started this process, on the monotonic clock.
double startedAt = 0;

double sinceStart()
{
    return monotonicMs() - startedAt;
}

// The longest time the loop did not come round, from the application object's making: a precise
// 2 ms timer notes each time it fires; a gap between two beats is a stretch the loop was held.
class LoopBeat : public QObject
{
public:
    LoopBeat()
    {
        last = sinceStart();
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(2);
        QObject::connect(&beat, &QTimer::timeout, this, [this] { note(); });
        beat.start();
    }
    void note()
    {
        const double now = sinceStart();
        if (now - last > longest) {
            longest = now - last;
            longestAt = last;
        }
        if (now - last >= 20)
            stretches << QStringLiteral("%1+%2").arg(last, 0, 'f', 0).arg(now - last, 0, 'f', 0);
        last = now;
    }
    double longest = 0, longestAt = 0;
    QStringList stretches; // from when, how long, each of 20 ms and more

private:
    QTimer beat;
    double last = 0;
};

LoopBeat *g_beat = nullptr;

void report(double home, double updateShown, double notesStarted, bool offered = false)
{
    g_beat->note(); // the stretch that ends with the page counts too
    std::printf("STRETCHES %s\n", qPrintable(g_beat->stretches.join(u' ')));
    std::printf("RESULT home=%.1f stall=%.1f stallAt=%.1f update=%.1f notes=%.1f offered=%d\n", home, g_beat->longest,
                g_beat->longestAt, updateShown, notesStarted, int(offered));
    std::fflush(stdout);
}

// Inside the program: from the application object's making on, watches for the main window and
// the update window; ends the program once the home page has loaded.
class Watch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !object->isWidgetType())
            return false;
        if (object == winMain::existing() && !mainSeen) {
            mainSeen = true;
            connect(winMain::existing()->HTMLHome, &HTMLViewer::DocumentComplete, this, [this](const QString &address) {
                if (!address.startsWith(qEnvironmentVariable("QUILLORA_STORE")))
                    return;
                report(sinceStart(), updateShown, notesStarted, UpdateWindow::existing() != nullptr);
                if (App *app = App::instance())
                    app->EndSession(0);
            });
        } else if (object == UpdateWindow::existing() && updateShown < 0) {
            updateShown = sinceStart();
            if (!UpdateWindow::existing()->web->url().isEmpty())
                notesStarted = updateShown;
            connect(UpdateWindow::existing()->web, &QWebEngineView::loadStarted, this, [this] {
                if (notesStarted < 0)
                    notesStarted = sinceStart();
            });
        }
        return false;
    }

private:
    bool mainSeen = false;
    double updateShown = -1, notesStarted = -1;
};

// From the application object's making, for each alike.
void startTheBeat()
{
    g_beat = new LoopBeat;
    g_beat->setParent(QCoreApplication::instance());
}

void watchTheStart()
{
    QCoreApplication::instance()->installEventFilter(new Watch(QCoreApplication::instance()));
}

// The yardstick: one web view of the home view's size in a bare window, from the start.
int runBare(int argc, char **argv)
{
    AppColors::init();
    QApplication app(argc, argv);
    WebViewDrawing::choose();
    QWidget window;
    window.resize(1360, 960);
    WebViewDrawing::prepareWindow(&window);
    auto *view = new QWebEngineView(&window);
    view->setGeometry(17, 82, 1338, 903);
    QObject::connect(view, &QWebEngineView::loadFinished, &app, [](bool ok) {
        if (ok)
            report(sinceStart(), -1, -1);
        QCoreApplication::exit(ok ? 0 : 1);
    });
    window.show();
    // As the program does: the window drawn first, the web engine a moment later.
    QTimer::singleShot(100, view, [view] { view->load(QUrl(AppColors::HTTP_HOME_LINK)); });
    return app.exec();
}

using Figures = QMap<QString, double>;

std::optional<Figures> run(QProcessEnvironment env, const QString &mode)
{
    QProcess one;
    env.insert(QStringLiteral("BENCH_STARTED_AT"), QString::number(monotonicMs(), 'f', 3));
    one.setProcessEnvironment(env);
    one.setStandardErrorFile(QProcess::nullDevice());
    const QStringList wrap = qEnvironmentVariable("BENCH_WRAP").split(u' ', Qt::SkipEmptyParts);
    if (!wrap.isEmpty() && mode == QLatin1String("program"))
        one.start(wrap.first(), wrap.mid(1) + QStringList{QCoreApplication::applicationFilePath(), "--one", mode});
    else
        one.start(QCoreApplication::applicationFilePath(), {"--one", mode});
    if (!one.waitForFinished(120000)) {
        one.kill();
        one.waitForFinished();
    }
    for (const QByteArray &line : one.readAllStandardOutput().split('\n')) {
        if (line.startsWith("STRETCHES ") && qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  %s's stretches of the loop (from+length, ms): %s\n", qPrintable(mode), line.mid(10).constData());
        if (!line.startsWith("RESULT "))
            continue;
        Figures out;
        for (const QByteArray &pair : line.split(' ').mid(1))
            out.insert(QString::fromLatin1(pair.left(pair.indexOf('='))), pair.mid(pair.indexOf('=') + 1).toDouble());
        if (one.exitStatus() == QProcess::NormalExit && one.exitCode() == 0)
            return out;
    }
    std::fprintf(stderr, "a %s run failed\n", qPrintable(mode));
    return std::nullopt;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

std::vector<double> sorted(const QList<Figures> &runs, const char *key)
{
    std::vector<double> v;
    for (const Figures &f : runs)
        if (f.value(key) >= 0)
            v.push_back(f.value(key));
    std::sort(v.begin(), v.end());
    return v;
}

double median(const std::vector<double> &v)
{
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

QString medianAndSpread(const QList<Figures> &runs, const char *key)
{
    const std::vector<double> v = sorted(runs, key);
    if (v.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 ms (%2-%3)").arg(median(v), 0, 'f', 0).arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
}

QString ratio(const QList<Figures> &program, const QList<Figures> &bare, const char *key)
{
    const std::vector<double> p = sorted(program, key), b = sorted(bare, key);
    if (p.empty() || b.empty() || median(b) <= 0)
        return QStringLiteral("-");
    return QStringLiteral("%1x").arg(median(p) / median(b), 0, 'f', 2);
}

// Each desktop's proxy setting where it keeps it under XDG_CONFIG_HOME: GNOME's through GSettings'
// keyfile backend, KDE's in kioslaverc. A proxy on a port nobody listens on, which the local
// store is exempt from: the desktop is asked on every path, and the pages still come direct.
// With pac, an automatic configuration instead: a PAC file that sends the local store direct and
// everything else to that proxy, run for each address.
bool writeDesktopSettings(const QString &config, bool pac)
{
    const QString script = config + QStringLiteral("/proxy.pac");
    const QByteArray scriptUrl = QUrl::fromLocalFile(script).toEncoded();
    const QList<std::pair<QString, QByteArray>> files = {
        {config + QStringLiteral("/glib-2.0/settings/keyfile"),
         pac ? "[system/proxy]\nmode='auto'\nautoconfig-url='" + scriptUrl + "'\nignore-hosts=['example.org']\n"
             : QByteArray("[system/proxy]\nmode='manual'\nignore-hosts=['127.0.0.1', 'localhost']\n\n[system/proxy/http]\n"
                          "host='127.0.0.1'\nport=9\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=9\n")},
        {config + QStringLiteral("/kioslaverc"),
         pac ? "[Proxy Settings]\nNoProxyFor=example.org\nProxyType=2\nProxy Config Script=" + scriptUrl + "\n"
             : QByteArray("[Proxy Settings]\nNoProxyFor=127.0.0.1,localhost\nProxyType=1\n"
                          "httpProxy=http://127.0.0.1 9\nhttpsProxy=http://127.0.0.1 9\n")},
        {script, "function FindProxyForURL(url, host) {\n  if (host == \"127.0.0.1\" || host == \"localhost\")\n"
                 "    return \"DIRECT\";\n  return \"PROXY 127.0.0.1:9\";\n}\n"},
    };
    for (const auto &[path, text] : files) {
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text) != text.size())
            return false;
    }
    return true;
}

// A session of that desktop, as Debian starts it; "none" names none.
QProcessEnvironment withDesktop(QProcessEnvironment env, const QString &desktop)
{
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GSETTINGS_BACKEND", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
        env.remove(QString::fromLatin1(name));
    if (desktop.startsWith(QLatin1String("gnome"))) {
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    } else if (desktop.startsWith(QLatin1String("kde"))) {
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("plasma"));
        env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    }
    return env;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--one") {
        startedAt = qEnvironmentVariable("BENCH_STARTED_AT").toDouble();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        if (geteuid() == 0) // the web engine's sandbox refuses root (as in the demo command)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qAddPreRoutine(startTheBeat);
        if (QByteArray(argv[2]) == "bare")
            return runBare(argc, argv);
        qAddPreRoutine(watchTheStart);
        int one = 1; // the program sees no arguments of the bench's
        return Startup::run(one, argv);
    }
    QCoreApplication app(argc, argv);
    bool roundsSet = false;
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS", &roundsSet);
    const int rounds = roundsSet ? std::max(1, asked) : 5;

    DevStore store;
    if (!store.start())
        return std::fprintf(stderr, "the local store did not start\n"), 1;
    QProcess xvfb, wm;
    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + scratch.filePath("no-bus"));
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    // The desktop's setting alone decides.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    const QString display = BenchDesktop::startXvfb(xvfb);
    if (display.isEmpty())
        return std::fprintf(stderr, "Xvfb did not start\n"), 1;
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), scratch.path());
    if (!BenchDesktop::startWindowManager(wm, env))
        return std::fprintf(stderr, "openbox did not start\n"), 1;
    env.insert(QStringLiteral("QUILLORA_STORE"), store.baseUrl());
    env.insert(QStringLiteral("QUILLORA_STORE_DOMAIN"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("QUILLORA_REACHABILITY_HOSTS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath("data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath("config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath("cache"));
    std::printf("platform: xcb on a private Xvfb %s, 1600x1000x24, openbox; %d rounds, each every setting in turn, the program then the yardstick\n",
                qPrintable(display), rounds);
    std::fflush(stdout);

    // The first start, not measured: the welcome window, and from then on the update check.
    if (!run(env, QStringLiteral("program")))
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")));
    const QStringList desktops = qEnvironmentVariable("BENCH_DESKTOPS", QStringLiteral("none,gnome,kde,gnome-pac,kde-pac"))
                                     .split(u',', Qt::SkipEmptyParts);
    int result = 0;
    // Round after round, each setting in turn within a round: what the machine's load does over
    // time falls on every setting alike.
    QMap<QString, QList<Figures>> program, bare;
    const double loadBefore = loadAverage();
    for (int k = 0; k < rounds; ++k) {
        for (const QString &desktop : desktops) {
            if (!writeDesktopSettings(scratch.filePath("config"), desktop.endsWith(QLatin1String("-pac"))))
                return std::fprintf(stderr, "the desktop settings could not be written\n"), 1;
            const QProcessEnvironment onDesktop = withDesktop(env, desktop);
            // Offered again at every start: the version offered last is forgotten.
            AppDefaults::setStringValue(QStringLiteral("LastUpdateVersion"), QString());
            const auto p = run(onDesktop, QStringLiteral("program"));
            const auto b = run(onDesktop, QStringLiteral("bare"));
            if (!p || !b) {
                result = 1;
                continue;
            }
            program[desktop] << *p;
            bare[desktop] << *b;
            std::printf("round %d, %s: program's home page %.0f ms, longest stall %.0f ms at %.0f ms (update %s, window %.0f ms, "
                        "its notes %.0f ms); bare window's %.0f ms, stall %.0f ms at %.0f ms\n",
                        k + 1, qPrintable(desktop), p->value("home"), p->value("stall"), p->value("stallAt"),
                        p->value("offered") > 0 ? "offered" : "not offered yet", p->value("update"), p->value("notes"),
                        b->value("home"), b->value("stall"), b->value("stallAt"));
            std::fflush(stdout);
        }
    }
    std::printf("\n1-minute load average before and after: %.2f, %.2f\n", loadBefore, loadAverage());
    for (const QString &desktop : desktops) {
        const QList<Figures> &p = program[desktop];
        const QList<Figures> &b = bare[desktop];
        std::printf("\ndesktop setting: %s\n", qPrintable(desktop));
        std::printf("home page after start, median (lowest-highest): program with an update offered %s; bare window with one web view "
                    "%s; ratio %s\n",
                    qPrintable(medianAndSpread(p, "home")), qPrintable(medianAndSpread(b, "home")), qPrintable(ratio(p, b, "home")));
        std::printf("longest stall of the loop, median (lowest-highest): program %s; bare window %s; ratio %s\n",
                    qPrintable(medianAndSpread(p, "stall")), qPrintable(medianAndSpread(b, "stall")), qPrintable(ratio(p, b, "stall")));
        std::printf("program's update window shown %s, its release notes started %s\n", qPrintable(medianAndSpread(p, "update")),
                    qPrintable(medianAndSpread(p, "notes")));
    }
    std::fflush(stdout);
    for (QProcess *p : {&wm, &xvfb}) {
        p->terminate();
        p->waitForFinished(5000);
    }
    return result;
}
