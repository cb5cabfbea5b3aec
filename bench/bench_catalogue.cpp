// The catalogue click with a big catalogue, as the user meets it: the main window on a real X
// server (a private Xvfb the bench starts), the local store (a child process, so its memory is not
// counted here) serving N products, the Catalog menu item.
// Reports the time from the click and from the reply's arrival until the list is filled and its
// first product selected, the longest the event loop went without running a 1 ms timer meanwhile,
// the memory the filled list added against the records' own size (after handing freed memory
// back, and at its peak), and a plain streaming pass over the same reply bytes as a yardstick.
//   bench_catalogue [N ...]      (default: 10000 100000, each in a fresh process)
//   exit 1 when a run fails, 2 when a target is missed:
//     every N: list filled within 1000 ms of the reply, no stall over 50 ms;
//     N <= 10000: no stall over 16 ms from the reply's arrival on (before it, a fresh process's
//       first-use costs dominate: libcurl and TLS set-up, fonts, the web engine's first view);
//     N >= 100000: memory added at most 1.5x the records' own size.
//   QT_QPA_PLATFORM set: that platform instead of the private Xvfb (offscreen flatters the rows).
//   BENCH_GAPS=1 also lists every loop gap over 12 ms, with when it ended (also on the monotonic
//   clock, to find it in a `perf record -k CLOCK_MONOTONIC` profile).
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/ProductRecord.h"
#include "core/StoreRequest.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

const char *const kCategories[] = {"Drums", "Loops", "Bass", "Synth", "Vocals", "FX", "Keys", "Guitar"};
const char *const kFormats[] = {"WAV", "REX2", "Kontakt", "Apple Loops", "WAV/AIFF", "EXS24", "Acid WAV"};

// Runs the loop until pred holds or ms have passed; answers pred.
template<typename P>
bool waitFor(P pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return pred();
}

void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

// A line of /proc/self/status in MiB.
double statusMiB(const char *key)
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Resident memory, after handing freed memory back, so that only live memory counts.
double rssMiB()
{
    malloc_trim(0);
    return statusMiB("VmRSS:");
}

// The peak (VmHWM) starts again from the memory resident now.
void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        std::fprintf(stderr, "could not reset the peak: it counts from the process's start\n");
}

// The least any reader of the reply must do: every token of the same bytes, nothing kept.
qint64 plainPass(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    qint64 tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return xml.hasError() ? -1 : tokens;
}

QString writeCatalogue(const QString &folder, int n)
{
    QJsonArray products;
    for (int i = 1; i <= n; ++i) {
        // One distinct category name in ten products, so the pop-up has thousands of names.
        const QString category = QStringLiteral("%1,%2").arg(kCategories[i % 8]).arg(i % 10 ? kCategories[(i + 3) % 8] : QStringLiteral("Series %1").arg(i));
        products.append(QJsonObject{{"id", QString::number(i)},
                                    {"name", QStringLiteral("Sample Pack %1 Deep House & Techno").arg(i)},
                                    {"company", QStringLiteral("Company %1").arg(i % 97)},
                                    {"category", category},
                                    {"format", QString::fromLatin1(kFormats[i % 7])},
                                    {"price_point", i % 2 ? "9.95" : "19.95"},
                                    {"demos", QJsonArray{QStringLiteral("Pack_%1_Demo1.mp3").arg(i)}},
                                    {"demodownload", QStringLiteral("Pack_%1_Demo.zip").arg(i)},
                                    {"files", QJsonArray{"A.zip"}}});
    }
    const QString path = QDir(folder).filePath("catalogue.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(QJsonObject{{"products", products}}).toJson(QJsonDocument::Compact));
    return path;
}

int measure(int n)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    QProcess store;
    store.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    store.start(QCoreApplication::applicationDirPath() + "/../quillora-devstore",
                {"--port", "0", "--data", writeCatalogue(home.path(), n)});
    if (!store.waitForReadyRead(30000))
        return std::fprintf(stderr, "the local store did not start\n"), 1;
    const QString line = QString::fromUtf8(store.readLine()).trimmed();
    const QString base = line.mid(line.indexOf("http")).section(QLatin1Char(' '), 0, 0);
    qputenv("QUILLORA_STORE", base.toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");

    App *app = App::instance();
    app->prefs = new AppPreferences;
    app->prefs->loadPreferences();
    AppColors::init();
    app->authPhp = AppColors::HTTP_API_LINK;
    app->prefs->updatePrefItem("first_run", "no");
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });

    winMain *w = winMain::shared();
    w->Event_Open();
    w->show();
    spin(1000);
    const double rss0 = rssMiB();
    resetPeak();

    QElapsedTimer clock, tick;
    double stall = 0, stallAfterArrival = 0, arrival = -1;
    QObject::connect(w->TCPSocketLoadProducts, &HttpSocket::PageReceived, w, [&] { arrival = clock.nsecsElapsed() / 1e6; });
    double firstBatch = -1;
    QObject::connect(&CoreEvents::instance(), &CoreEvents::productsArrived, w, [&] {
        if (firstBatch < 0)
            firstBatch = clock.nsecsElapsed() / 1e6;
    });
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double gap = tick.nsecsElapsed() / 1e6;
        tick.restart();
        stall = std::max(stall, gap);
        if (arrival >= 0)
            stallAfterArrival = std::max(stallAfterArrival, gap);
        if (gap > 12 && qEnvironmentVariableIsSet("BENCH_GAPS"))
            std::fprintf(stderr, "gap %.1f ms ending at %.1f ms after the click%s [mono %.6f]\n", gap, clock.nsecsElapsed() / 1e6,
                         arrival >= 0 ? " (after the reply)" : "", [] { timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec / 1e9; }());
    });
    clock.start();
    tick.start();
    timer.start();
    w->menuItem("NavigationProductListing")->trigger();
    ProductList *list = w->lbProductList;
    const bool filled = waitFor([&] { return list->RowCount() == n && list->selectedRow == 0 && w->tmpProduct; }, 60000);
    const double done = clock.nsecsElapsed() / 1e6;
    spin(300); // the first paints of the filled list, still timed
    timer.stop();
    const double peak = statusMiB("VmHWM:");
    const double rss1 = rssMiB();

    // The records' own size: every block they hold, as the allocator counts it, shared text once.
    QSet<const void *> seen;
    double ownBytes = 0;
    auto block = [&](const void *p) {
        if (p && !seen.contains(p)) {
            seen.insert(p);
            ownBytes += double(malloc_usable_size(const_cast<void *>(p)) + sizeof(size_t));
        }
    };
    for (int row = 0; row < list->RowCount(); ++row) {
        const std::shared_ptr<ProductRecord> r = list->getProduct(row);
        ownBytes += 48; // the record with its shared count, made in one block
        auto &items = const_cast<QList<QPair<QString, QString>> &>(r->items());
        // The list's block: its header and its room, rounded as the allocator rounds.
        ownBytes += double((16 + sizeof(size_t) + size_t(items.capacity()) * sizeof(QPair<QString, QString>) + 15) / 16 * 16);
        for (auto &kv : items) { // read only: data_ptr() neither detaches nor changes
            block(kv.first.data_ptr().d_ptr());
            block(kv.second.data_ptr().d_ptr());
        }
    }
    const double own = ownBytes / (1024.0 * 1024.0);
    const double ratio = own > 0 ? (rss1 - rss0) / own : 0.0;
    seen = {};

    // The same reply fetched again once the figures are taken (holding it meanwhile would count it
    // as the list's memory), and read by a plain streaming pass on this thread.
    QByteArray reply;
    {
        HttpSocket again;
        QObject::connect(&again, &HttpSocket::PageReceived, &again,
                         [&](const QString &, int, const HttpSocket::Headers &, const QByteArray &content) { reply = content; });
        StoreRequest(QStringLiteral("LoadProduct")).send(&again);
        waitFor([&] { return !reply.isEmpty(); }, 60000);
    }
    QElapsedTimer plainClock;
    plainClock.start();
    const qint64 tokens = plainPass(reply);
    const double plain = plainClock.nsecsElapsed() / 1e6;

    const double replyToList = done - arrival, read = firstBatch - arrival;
    std::printf("%8d  %s  click->list %7.0f ms  reply->list %7.0f ms (read %5.0f ms, rows %5.0f ms)  longest stall %6.1f ms (after the reply %6.1f ms)\n"
                "          memory added %6.1f MiB, at its peak %6.1f MiB, records %6.1f MiB (%.2fx)\n"
                "          plain streaming pass over the same %.1f MiB reply on one thread: %.0f ms (read / plain %.2fx, reply->list / plain %.2fx)\n",
                n, filled ? "filled" : "NOT FILLED", done, replyToList, read, done - firstBatch, stall, stallAfterArrival, rss1 - rss0,
                peak - rss0, own, ratio, reply.size() / (1024.0 * 1024.0), plain, plain > 0 ? read / plain : 0.0,
                plain > 0 ? replyToList / plain : 0.0);

    QStringList missed;
    if (replyToList > 1000)
        missed << QStringLiteral("reply->list %1 ms > 1000 ms").arg(replyToList, 0, 'f', 0);
    if (stall > 50)
        missed << QStringLiteral("longest stall %1 ms > 50 ms").arg(stall, 0, 'f', 1);
    if (n <= 10000 && stallAfterArrival > 16)
        missed << QStringLiteral("stall after the reply %1 ms > 16 ms").arg(stallAfterArrival, 0, 'f', 1);
    if (n >= 100000 && ratio > 1.5)
        missed << QStringLiteral("memory added %1x the records > 1.5x").arg(ratio, 0, 'f', 2);
    const bool failed = !filled || tokens < 0;
    if (tokens < 0)
        std::printf("          the plain pass found the reply malformed\n");
    std::printf("          %s\n", failed ? "FAILED" : missed.isEmpty() ? "targets met" : qPrintable(QStringLiteral("TARGET MISSED: ") + missed.join(QStringLiteral("; "))));
    std::fflush(stdout);
    delete w;
    store.terminate();
    store.waitForFinished(5000);
    return failed ? 1 : missed.isEmpty() ? 0 : 2;
}

// A private X server on a free display (the server picks it and says which); empty when it fails.
QString startXvfb(QProcess &xvfb)
{
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(10000) || !xvfb.waitForReadyRead(30000))
        return {};
    const QByteArray number = xvfb.readLine().trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--one") {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        if (geteuid() == 0) // the web engine's sandbox refuses root (as in the demo command)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        App app(argc, argv);
        return measure(atoi(argv[2]));
    }
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << atoi(argv[i]);
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    QProcess xvfb;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) {
        const QString display = startXvfb(xvfb);
        if (display.isEmpty())
            return std::fprintf(stderr, "Xvfb did not start (apt-get install xvfb, or set QT_QPA_PLATFORM)\n"), 1;
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        std::printf("platform: xcb on a private Xvfb %s, 1600x1000x24, no window manager\n", qPrintable(display));
    } else {
        std::printf("platform: %s (QT_QPA_PLATFORM)\n", qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    }
    std::fflush(stdout);

    int result = 0;
    for (int n : sizes) {
        QProcess one;
        one.setProcessEnvironment(env);
        one.setProcessChannelMode(QProcess::ForwardedChannels);
        one.start(QCoreApplication::applicationFilePath(), {"--one", QString::number(n)});
        one.waitForFinished(-1);
        const int code = one.exitStatus() == QProcess::NormalExit ? one.exitCode() : 1;
        if (code == 2 && result == 0)
            result = 2; // a missed target; a failed run outweighs it
        else if (code != 0 && code != 2)
            result = 1;
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    return result;
}
