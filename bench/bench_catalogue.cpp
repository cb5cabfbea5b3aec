// The catalogue click with a big catalogue, as the user meets it: the main window on a real X
// server with a window manager (a private Xvfb and openbox the bench starts), the local store (a
// child process, so its memory is not counted here) serving N products, the Catalog menu item.
// Beside every figure stand three yardsticks measured in the same run: a bare Qt window that
// switches to a QListView with the program's own page fade and fills a model, in one reset, from
// the same reply read by QXmlStreamReader off the loop; and that bare window holding two web views
// where the program has its home and details views, of the same size, showing the same store's
// pages, twice: once drawn as Qt draws them by default (composed through the GL, what a user
// comparing with a plain Qt window gets), and once drawn the way the program draws them (the same
// choice its start makes: the raster engine where the GL is the processor's). The last one is
// like for like, and the program is judged against it. Every run is a process of its own: a
// process picks how its web views are drawn once, before the first one.
// Reports the time from the click, from the reply's first bytes and from its end until the list
// is filled and its first product selected; the longest the event loop went without running a
// 1 ms timer meanwhile, with the most processor time the loop's thread spent in one such gap and
// from the click to the list (what load on the machine inflates least); and the memory the filled
// list added (after handing freed memory back, and at its peak) against the records in their
// plain form (every key and value a string of its own: one size for the data, however a window
// holds it) and against each window's own rows; also that peak less what each window peaks at
// with a 10-product catalogue, which is what the rows themselves cost.
//   bench_catalogue [N ...]      (default: 10000 100000, each run in a fresh process)
//   exit 1 when a run fails, 2 when a target is missed:
//     every N: the longest stall from the click to the list, the fade included, no longer than the
//       bare window's with two web views drawn as the program draws them; on a quiet machine no
//       longer than 50 ms;
//     N >= 100000: on a quiet machine, the list filled within 1000 ms of the reply's first bytes
//       (beside load the figure is printed with the load and not judged: most of it is then the
//       store, another process, still sending); memory added at its peak at most 1.2x the records
//       in their plain form, and no more than the bare window's peak plus the window's fixed cost
//       (the program's peak less the bare window's, both with a 10-product catalogue).
//   Quiet: the 1-minute load average per core below 0.25, before and after the runs of a size
//     (the runs' own work counts in it too); the load is printed beside every size.
//   BENCH_ROUNDS=k: rounds, each running the program and the three yardsticks one after the other,
//     so that a change of load meets them all alike (default 5); every figure is the median of its
//     k runs and the targets judge medians; the longest stalls' spread (lowest and highest, and
//     the program's against the like-for-like yardstick round by round) is printed beside them.
//   Every size runs twice, every window clicked alike: once its pages have loaded ("settled"), and
//     1.5 s after it shows, its pages still loading ("early"); BENCH_CLICK=settled or early runs
//     only that one.
//   QT_QPA_PLATFORM set: that platform instead of the private Xvfb (offscreen flatters the rows).
//   BENCH_GAPS=1 also lists every loop gap over 12 ms (BENCH_GAPS=ms: over that many), with when it ended (also on the monotonic
//   clock, to find it in a `perf record -k CLOCK_MONOTONIC` profile).
// The runs get no session bus and a home folder of their own.
#include "BenchDesktop.h"

#include "controls/FadeTransition.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/ProductRecord.h"
#include "core/StoreRequest.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "platform/WebViewDrawing.h"

#include <QAbstractListModel>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMap>
#include <QProcess>
#include <QQuickWindow>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <malloc.h>
#include <sys/prctl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

const char *const kCategories[] = {"Drums", "Loops", "Bass", "Synth", "Vocals", "FX", "Keys", "Guitar"};
const char *const kFormats[] = {"WAV", "REX2", "Kontakt", "Apple Loops", "WAV/AIFF", "EXS24", "Acid WAV"};
constexpr int kFixedCostProducts = 10;
// Below this 1-minute load average per core the machine counts as quiet, where the absolute
// targets hold.
constexpr double kQuietLoadPerCore = 0.25;
// Whether this run's web views are drawn by the raster engine (the child says so in its figures).
bool rasterDrawn = false;
// BENCH_GAPS: the gaps over this many ms are listed (1 or empty: 12).
const double gapsOver = qEnvironmentVariableIsSet("BENCH_GAPS")
    ? (qEnvironmentVariableIntValue("BENCH_GAPS") > 1 ? qEnvironmentVariableIntValue("BENCH_GAPS") : 12.0)
    : 0.0;
// This run's mode and size, to tell its gaps from the others'.
QByteArray runName;

int cores()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

// Runs the loop until pred holds or ms have passed; answers pred. The loop sleeps between events
// as the program's own does (processEvents with a time limit never sleeps: it would spin the
// loop's thread for the whole wait); a timer at the deadline wakes it.
template<typename P>
bool waitFor(P pred, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    while (!pred() && t.elapsed() < ms) {
        if (!deadline.isActive())
            deadline.start(int(std::max<qint64>(1, ms - t.elapsed())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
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

// A block as the allocator counts it; every block once.
struct BlockCounter {
    QSet<const void *> seen;
    double bytes = 0;
    void add(const void *p)
    {
        if (p && !seen.contains(p)) {
            seen.insert(p);
            bytes += double(malloc_usable_size(const_cast<void *>(p)) + sizeof(size_t));
        }
    }
    void add(const QString &text) { add(const_cast<QString &>(text).data_ptr().d_ptr()); } // reads only
    double mib() const { return bytes / (1024.0 * 1024.0); }
};

double allocated(size_t bytes)
{
    return double((bytes + sizeof(size_t) + 15) / 16 * 16);
}

double usable(const QString &text)
{
    const void *block = const_cast<QString &>(text).data_ptr().d_ptr(); // reads only
    return block ? double(malloc_usable_size(const_cast<void *>(block)) + sizeof(size_t)) : 0.0;
}

// The yardstick the memory target is set against, the same for every way of holding the rows:
// the records in their plain form, each product's entries as a list of key and value strings of
// their own (the key names shared), counted block by block as the allocator counts them. Each is
// made, counted and freed in turn, after the peak has been read.
double plainRecordsMiB(const ProductList &list)
{
    QHash<QString, QString> keyNames;
    double bytes = 0;
    for (int row = 0; row < list.RowCount(); ++row) {
        const std::shared_ptr<ProductRecord> r = list.getProduct(row);
        QList<QPair<QString, QString>> entries;
        const QStringList keys = r->keys();
        entries.reserve(keys.size());
        for (const QString &key : keys) {
            auto name = keyNames.constFind(key);
            if (name == keyNames.constEnd()) {
                name = keyNames.insert(key, QString(key.constData(), key.size()));
                bytes += usable(*name);
            }
            const QString value = r->value(key);
            entries.append({*name, QString(value.constData(), value.size())}); // a string of its own
            bytes += usable(entries.constLast().second);
        }
        bytes += allocated(48); // the record with its shared count, made in one block
        bytes += allocated(16 + size_t(entries.capacity()) * sizeof(QPair<QString, QString>)); // the list's block
    }
    return bytes / (1024.0 * 1024.0);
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

// The local store serving n products, with the program's settings pointed at it.
class Store
{
public:
    bool start(int n)
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The store goes with the run, however the run ends.
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(QCoreApplication::applicationDirPath() + "/../quillora-devstore",
                      {"--port", "0", "--data", writeCatalogue(home.path(), n)});
        if (!process.waitForReadyRead(30000))
            return std::fprintf(stderr, "the local store did not start\n"), false;
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        const QString base = line.mid(line.indexOf("http")).section(QLatin1Char(' '), 0, 0);
        qputenv("QUILLORA_STORE", base.toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        App *app = App::instance();
        app->prefs = new AppPreferences;
        app->prefs->loadPreferences();
        AppColors::init();
        app->authPhp = AppColors::HTTP_API_LINK;
        app->prefs->updatePrefItem("first_run", "no");
        return true;
    }
    ~Store()
    {
        process.terminate();
        process.waitForFinished(5000);
    }

private:
    QTemporaryDir home;
    QProcess process;
};

// The processor time this thread has used, in ms.
double threadCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times the loop from the click on: the longest gap between two turns of a 1 ms timer, and the
// processor time the loop's own thread spent in it (what the gap would be with the processor to
// itself, so the figure to compare beside load).
class LoopWatch
{
public:
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double gap = tick.nsecsElapsed() / 1e6;
            tick.restart();
            const double cpuNow = threadCpuMs(), cpu = cpuNow - cpuTick;
            cpuTick = cpuNow;
            stall = std::max(stall, gap);
            stallCpu = std::max(stallCpu, cpu);
            if (arrival >= 0)
                stallAfterArrival = std::max(stallAfterArrival, gap);
            if (gapsOver > 0 && gap > gapsOver)
                std::fprintf(stderr, "%s: gap %.1f ms (%.1f ms of the loop's processor time) ending at %.1f ms after the click%s [mono %.6f]\n", runName.constData(), gap, cpu, now(),
                             arrival >= 0 ? " (after the reply)" : "", [] { timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec / 1e9; }());
        });
    }
    void start()
    {
        clock.start();
        tick.start();
        cpuTick = cpuStart = threadCpuMs();
        timer.start();
    }
    void stop() { timer.stop(); }
    double now() const { return clock.nsecsElapsed() / 1e6; }
    double cpuSinceStart() const { return threadCpuMs() - cpuStart; }
    void replyArrived() { arrival = now(); }
    // The reply's first bytes: the program reads from here on, the bare window once it is whole.
    void replyStarted(qint64 received)
    {
        if (received > 0 && firstBytes < 0)
            firstBytes = now();
    }

    double stall = 0, stallCpu = 0, stallAfterArrival = 0, arrival = -1, firstRows = -1, firstBytes = -1;

private:
    double cpuTick = 0, cpuStart = 0;
    QElapsedTimer clock, tick;
    QTimer timer;
};

struct Figures {
    bool filled = false;
    double clickToList = 0, replyToList = 0, startToList = 0, firstRows = 0, stall = 0, stallAfterArrival = 0;
    double stallCpu = 0, cpu = 0; // the loop thread's processor time: in its longest gap, click -> list
    double added = 0, peak = 0, rows = 0, records = 0; // MiB

    void print(const char *mode, int n) const
    {
        // One line the parent reads.
        std::printf("RESULT %s %d filled=%d click=%.1f reply=%.1f start=%.1f first=%.1f stall=%.2f stallCpu=%.2f cpu=%.1f stallAfter=%.2f added=%.2f peak=%.2f rows=%.2f records=%.2f raster=%d\n",
                    mode, n, int(filled), clickToList, replyToList, startToList, firstRows, stall, stallCpu, cpu, stallAfterArrival, added, peak,
                    rows, records, int(rasterDrawn));
        std::fflush(stdout);
    }
};

// BENCH_CLICK=early: every window is clicked 1.5 s after it shows, its pages still loading;
// otherwise once they have loaded.
bool clickEarly()
{
    return qEnvironmentVariable("BENCH_CLICK") == QLatin1String("early");
}

int measureProgram(int n)
{
    Store store;
    if (!store.start(n))
        return 1;
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });

    winMain *w = winMain::shared();
    w->Event_Open();
    w->show();
    spin(1500); // drawn, the web engine started and the details view set up, all at rest
    // Clicked as the yardsticks are: once its page has loaded too, or early, as they are.
    if (!clickEarly() && !waitFor([w] { return !w->HTMLHome->isLoading() && !w->HTMLHome->documentAddress().isEmpty(); }, 60000))
        return std::fprintf(stderr, "the home page did not load\n"), 1;
    const double rss0 = rssMiB();
    resetPeak();

    LoopWatch watch;
    QObject::connect(w->TCPSocketLoadProducts, &HttpSocket::PageReceived, w, [&] { watch.replyArrived(); });
    QObject::connect(w->TCPSocketLoadProducts, &HttpSocket::ReceiveProgress, w, [&](qint64 received) { watch.replyStarted(received); });
    QObject::connect(&CoreEvents::instance(), &CoreEvents::productsArrived, w, [&] {
        if (watch.firstRows < 0)
            watch.firstRows = watch.now();
    });
    watch.start();
    w->menuItem("NavigationProductListing")->trigger();
    ProductList *list = w->lbProductList;
    Figures f;
    f.filled = waitFor([&] { return list->RowCount() == n && list->selectedRow == 0 && w->tmpProduct; }, 60000);
    const double done = watch.now();
    f.cpu = watch.cpuSinceStart();
    spin(600); // the fade's end and the first paints of the filled list, still timed
    watch.stop();
    f.peak = statusMiB("VmHWM:") - rss0;
    f.added = rssMiB() - rss0;

    // The records' own size: each record's block and its own text, shared texts once.
    BlockCounter blocks;
    double own = 0;
    for (int row = 0; row < list->RowCount(); ++row) {
        const std::shared_ptr<ProductRecord> r = list->getProduct(row);
        own += allocated(sizeof(ProductRecord) + 16) + double(r->ownBytes()); // made with its count
        for (int field = ProductRecord::Company; field < ProductRecord::FieldCount; ++field) {
            const SharedTextRef t = r->shared(ProductRecord::Field(field));
            if (!blocks.seen.contains(t.data())) {
                blocks.add(t.data());
                blocks.add(t->text);
                blocks.add(t->folded);
                for (const QString &name : t->names + t->foldedNames)
                    blocks.add(name);
            }
        }
    }
    f.rows = own / (1024.0 * 1024.0) + blocks.mib();
    f.records = plainRecordsMiB(*list);
    f.clickToList = done;
    f.replyToList = done - watch.arrival;
    f.startToList = done - watch.firstBytes;
    // The program shows rows before its reply is whole: counted from the reply's first bytes.
    f.firstRows = watch.firstRows - watch.firstBytes;
    f.stall = watch.stall;
    f.stallCpu = watch.stallCpu;
    f.stallAfterArrival = watch.stallAfterArrival;
    f.print("program", n);
    delete w;
    return f.filled ? 0 : 1;
}

// The yardstick's rows: the product's texts, one string each.
struct BareRow {
    QString id, name, company, category, format, pricePoint, demo[4], demoDownload;
};

class BareModel : public QAbstractListModel
{
public:
    std::vector<BareRow> rows;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(rows.at(size_t(index.row())).name) : QVariant();
    }
    void take(std::vector<BareRow> &&more)
    {
        beginResetModel();
        rows = std::move(more);
        endResetModel();
    }
};

// The least a reader does: every product's children into a row, in one pass on one thread.
std::vector<BareRow> readBare(const QByteArray &reply)
{
    std::vector<BareRow> rows;
    QXmlStreamReader xml(reply);
    int depth = 0;
    bool inData = false;
    BareRow row;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2)
                inData = xml.name() == u"data";
            if (depth == 4 && inData) {
                const QStringView name = xml.name();
                QString text = xml.readElementText();
                --depth;
                if (name == u"id") row.id = text;
                else if (name == u"name") row.name = text;
                else if (name == u"company") row.company = text;
                else if (name == u"category") row.category = text;
                else if (name == u"format") row.format = text;
                else if (name == u"price_point") row.pricePoint = text;
                else if (name == u"demodownload") row.demoDownload = text;
                else if (name.startsWith(u"demo") && name.size() == 5 && name.at(4) >= u'1' && name.at(4) <= u'4')
                    row.demo[name.at(4).unicode() - '1'] = text;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == 3 && inData)
                rows.push_back(std::exchange(row, {}));
            --depth;
        }
    }
    return rows;
}

// The bare window; with webViews, holding two web views where the program has its home and
// details views, of the same size, showing the same store's pages. How they are drawn is the
// process's choice, made before this.
int measureBare(int n, bool webViews, const char *mode)
{
    Store store;
    if (!store.start(n))
        return 1;
    QWidget window;
    window.resize(1360, 960);
    FadeTransition::prepare(&window); // as the program's window does
    auto *pages = new QStackedWidget(&window);
    pages->setGeometry(0, 0, 1360, 960);
    auto *view = new QListView;
    auto *model = new BareModel;
    model->setParent(view);
    view->setModel(model);
    view->setUniformItemSizes(true);
    int pagesLoaded = 0;
    if (webViews) {
        auto *home = new QWidget;
        auto *homeView = new QWebEngineView(home);
        homeView->setGeometry(17, 41, 1338, 903);
        pages->addWidget(home);
        auto *catalog = new QWidget;
        view->setParent(catalog);
        view->setGeometry(18, 150, 369, 763);
        auto *details = new QWebEngineView(catalog);
        details->setGeometry(396, 41, 961, 877);
        pages->addWidget(catalog);
        for (QWebEngineView *v : {homeView, details})
            QObject::connect(v, &QWebEngineView::loadFinished, &window, [&pagesLoaded] { ++pagesLoaded; });
        homeView->load(QUrl(AppColors::HTTP_HOME_LINK));
        details->load(QUrl(AppColors::URL_PRODUCT_DETAILS + QStringLiteral("1")));
    } else {
        auto *home = new QLabel(QStringLiteral("Home"), pages);
        home->setAutoFillBackground(true);
        pages->addWidget(home);
        pages->addWidget(view);
    }
    window.show();
    // As the program's start does: the page with the details view shown and hidden once, so that
    // the view's surface is set up before the click, not inside it.
    if (QWidget *catalog = pages->widget(1); webViews) {
        catalog->show();
        catalog->hide();
    }
    spin(1500);
    if (webViews && !clickEarly() && !waitFor([&] { return pagesLoaded >= 2; }, 60000))
        return std::fprintf(stderr, "the web views did not load their pages\n"), 1;
    const double rss0 = rssMiB();
    resetPeak();

    LoopWatch watch;
    HttpSocket socket;
    QObject::connect(&socket, &HttpSocket::ReceiveProgress, &window, [&](qint64 received) { watch.replyStarted(received); });
    std::thread reader;
    QObject::connect(&socket, &HttpSocket::PageReceived, &window,
                     [&](const QString &, int, const HttpSocket::Headers &, const QByteArray &content) {
                         watch.replyArrived();
                         reader = std::thread([content, model] {
                             auto rows = std::make_shared<std::vector<BareRow>>(readBare(content));
                             QMetaObject::invokeMethod(model, [rows, model] {
                                 model->take(std::move(*rows));
                             }, Qt::QueuedConnection);
                         });
                     });
    watch.start();
    // The click: the fade laid over the window, the page switched beneath, the request sent.
    (new FadeTransition(&window))->Perform(0.5);
    pages->setCurrentIndex(1);
    StoreRequest(QStringLiteral("LoadProduct")).send(&socket);
    Figures f;
    f.filled = waitFor([&] {
        if (model->rowCount() != n)
            return false;
        if (watch.firstRows < 0) {
            watch.firstRows = watch.now();
            view->setCurrentIndex(model->index(0, 0));
        }
        return view->currentIndex().row() == 0;
    }, 60000);
    const double done = watch.now();
    f.cpu = watch.cpuSinceStart();
    spin(600);
    watch.stop();
    if (reader.joinable())
        reader.join();
    f.peak = statusMiB("VmHWM:") - rss0;
    f.added = rssMiB() - rss0;
    BlockCounter blocks;
    double own = allocated(model->rows.capacity() * sizeof(BareRow));
    for (const BareRow &r : model->rows)
        for (const QString *t : {&r.id, &r.name, &r.company, &r.category, &r.format, &r.pricePoint, &r.demo[0], &r.demo[1],
                                 &r.demo[2], &r.demo[3], &r.demoDownload})
            blocks.add(*t);
    f.rows = own / (1024.0 * 1024.0) + blocks.mib();
    f.clickToList = done;
    f.replyToList = done - watch.arrival;
    f.startToList = done - watch.firstBytes;
    f.firstRows = watch.firstRows - watch.firstBytes;
    f.stall = watch.stall;
    f.stallCpu = watch.stallCpu;
    f.stallAfterArrival = watch.stallAfterArrival;
    f.print(mode, n);
    return f.filled ? 0 : 1;
}

// One run in a fresh process; its figures, or nothing when it failed.
std::optional<QMap<QString, double>> run(const QProcessEnvironment &env, const char *mode, int n)
{
    QProcess one;
    one.setProcessEnvironment(env);
    // Its complaints only when asked for its gaps: the web engine's notices would bury the table.
    if (qEnvironmentVariableIsSet("BENCH_GAPS"))
        one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        one.setStandardErrorFile(QProcess::nullDevice());
    one.start(QCoreApplication::applicationFilePath(), {"--one", QString::fromLatin1(mode), QString::number(n)});
    one.waitForFinished(-1);
    const QList<QByteArray> lines = one.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("RESULT "))
            continue;
        QMap<QString, double> out;
        for (const QByteArray &pair : line.split(' ').mid(3)) {
            const int eq = pair.indexOf('=');
            out.insert(QString::fromLatin1(pair.left(eq)), pair.mid(eq + 1).toDouble());
        }
        if (one.exitStatus() == QProcess::NormalExit && one.exitCode() == 0 && out.value("filled") == 1)
            return out;
    }
    std::fprintf(stderr, "the %s run of %d products failed\n", mode, n);
    return std::nullopt;
}

// The median of each figure over a mode's runs; nothing when one of them failed.
std::optional<QMap<QString, double>> median(const QList<std::optional<QMap<QString, double>>> &runs)
{
    if (runs.isEmpty())
        return std::nullopt;
    for (const auto &one : runs)
        if (!one)
            return std::nullopt;
    QMap<QString, double> out;
    for (const QString &key : runs.first()->keys()) {
        std::vector<double> values;
        for (const auto &one : runs)
            values.push_back(one->value(key));
        std::sort(values.begin(), values.end());
        const size_t mid = values.size() / 2;
        out.insert(key, values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--one") {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        if (geteuid() == 0) // the web engine's sandbox refuses root (as in the demo command)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        const int n = atoi(argv[3]);
        App app(argc, argv); // the store request reads its settings
        const QByteArray mode = argv[2];
        runName = mode + ' ' + argv[3];
        // The program, and the like-for-like yardstick, draw their web views as the program's own
        // start picks; the other yardsticks keep Qt's default.
        if (mode == "program" || mode == "barewebdrawn")
            WebViewDrawing::choose();
        // Picked in the process, or by the user's own variables.
        rasterDrawn = QQuickWindow::sceneGraphBackend() == u"software" || qEnvironmentVariable("QT_QUICK_BACKEND") == u"software"
                      || qEnvironmentVariable("QMLSCENE_DEVICE") == u"softwarecontext";
        if (mode == "program")
            return measureProgram(n);
        return measureBare(n, mode != "bare", mode.constData());
    }
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << atoi(argv[i]);
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    bool roundsSet = false;
    const int roundsAsked = qEnvironmentVariableIntValue("BENCH_ROUNDS", &roundsSet);
    const int repeat = roundsSet ? std::max(1, roundsAsked) : 5;

    QProcess xvfb, wm;
    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No session bus: a run must not talk to the desktop of whoever started the bench. An address
    // that leads nowhere, not an empty one, which would have the bus library start one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + scratch.filePath("no-bus"));
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) {
        const QString display = BenchDesktop::startXvfb(xvfb);
        if (display.isEmpty())
            return std::fprintf(stderr, "Xvfb did not start (apt-get install xvfb, or set QT_QPA_PLATFORM)\n"), 1;
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), scratch.path()); // openbox's own settings stay here
        if (!BenchDesktop::startWindowManager(wm, env))
            return std::fprintf(stderr, "openbox did not start (apt-get install openbox x11-utils)\n"), 1;
        std::printf("platform: xcb on a private Xvfb %s, 1600x1000x24, openbox\n", qPrintable(display));
    } else {
        std::printf("platform: %s (QT_QPA_PLATFORM)\n", qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    }
    std::printf("quiet machine: 1-minute load average below %.2f per core, %.1f on these %d cores\n", kQuietLoadPerCore,
                kQuietLoadPerCore * cores(), cores());
    std::printf("rounds: %d, each the program and the three yardsticks in turn; each figure the median of its runs\n", repeat);
    std::fflush(stdout);

    int result = 0;
    auto fail = [&] { result = 1; };
    // The window's fixed cost: what the click adds with a catalogue of next to nothing.
    const auto fixedProgram = run(env, "program", kFixedCostProducts);
    const auto fixedBare = run(env, "bare", kFixedCostProducts);
    if (!fixedProgram || !fixedBare)
        fail();
    const double fixedCost = fixedProgram && fixedBare ? std::max(0.0, fixedProgram->value("peak") - fixedBare->value("peak")) : 0;
    std::printf("fixed cost of the window (peak with %d products, program less bare): %.1f MiB\n", kFixedCostProducts, fixedCost);
    const char *const modes[] = {"program", "bare", "bareweb", "barewebdrawn"};
    bool headerShown = false;
    const QString clickAsked = qEnvironmentVariable("BENCH_CLICK");
    const QStringList clicks = clickAsked.isEmpty() ? QStringList{QStringLiteral("settled"), QStringLiteral("early")}
                                                    : QStringList{clickAsked};
    // Both windows clicked alike: once their pages have loaded, and once as early as a user may click.
    for (const QString &click : clicks) {
        env.insert(QStringLiteral("BENCH_CLICK"), click);
        std::printf("clicked %s\n", click == QLatin1String("early") ? "early: 1.5 s after the window shows, its pages still loading"
                                                                   : "once settled: the window's pages loaded");
        headerShown = false;
        for (int n : sizes) {
            const double loadBefore = loadAverage();
            QList<std::optional<QMap<QString, double>>> runs[4];
            for (int k = 0; k < repeat; ++k)
                for (int m = 0; m < 4; ++m)
                    runs[m] << run(env, modes[m], n);
            const double loadAfter = loadAverage();
            const auto p = median(runs[0]), b = median(runs[1]), bw = median(runs[2]), bd = median(runs[3]);
            const double load = std::max(loadBefore, loadAfter);
            const bool quiet = load >= 0 && load / cores() < kQuietLoadPerCore;
            auto drawing = [](const std::optional<QMap<QString, double>> &r) {
                return !r ? "?" : r->value("raster") == 1 ? "raster" : "GL";
            };
            if (!headerShown && p && bw && bd) {
                std::printf("web views drawn: program %s; yardsticks: Qt's default %s, as the program draws them %s\n", drawing(p),
                            drawing(bw), drawing(bd));
                std::printf("%8s  %-28s %12s %12s %12s %12s\n", "products", "", "program", "bare window", "+2 web, Qt", "+2 web, like");
                headerShown = true;
            }
            std::printf("%8d  %-28s %9.2f    %9.2f (1-minute load average before and after the runs; %.2f per core: %s)\n", n,
                        "load", loadBefore, loadAfter, load / cores(), quiet ? "quiet" : "not quiet");
            if (!p || !b || !bw || !bd) {
                fail();
                continue;
            }
            auto row = [&](const char *what, const char *key, const char *unit) {
                std::printf("%8d  %-28s %9.1f %-2s %9.1f %-2s %9.1f %-2s %9.1f %-2s\n", n, what, p->value(key), unit, b->value(key), unit,
                            bw->value(key), unit, bd->value(key), unit);
            };
            row("click -> list", "click", "ms");
            row("reply's first bytes -> rows", "first", "ms");
            row("reply's first bytes -> list", "start", "ms");
            row("whole reply -> list", "reply", "ms");
            row("longest stall", "stall", "ms");
            // Lowest and highest of each mode's runs, and the program's against the like-for-like
            // yardstick's of the same round.
            auto spreadOf = [](const QList<std::optional<QMap<QString, double>>> &all, const char *key) {
                std::vector<double> v;
                for (const auto &one : all)
                    v.push_back(one->value(key));
                std::sort(v.begin(), v.end());
                return QStringLiteral("%1-%2").arg(v.front(), 0, 'f', 1).arg(v.back(), 0, 'f', 1);
            };
            std::printf("%8d  %-28s %12s %12s %12s %12s\n", n, "  lowest-highest", qPrintable(spreadOf(runs[0], "stall")),
                        qPrintable(spreadOf(runs[1], "stall")), qPrintable(spreadOf(runs[2], "stall")), qPrintable(spreadOf(runs[3], "stall")));
            QStringList rounds;
            for (int k = 0; k < repeat; ++k) {
                const double like = runs[3][k]->value("stall");
                rounds << (like > 0 ? QStringLiteral("%1").arg(runs[0][k]->value("stall") / like, 0, 'f', 2) : QStringLiteral("?"));
            }
            std::printf("%8d  %-28s %s\n", n, "  program / like, by round", qPrintable(rounds.join(QLatin1Char(' '))));
            row("  most processor in one gap", "stallCpu", "ms");
            row("loop's processor, click->list", "cpu", "ms");
            row("longest stall after reply", "stallAfter", "ms");
            auto over = [&](const char *key, const std::optional<QMap<QString, double>> &by) {
                const double d = by->value(key);
                return d > 0 ? p->value(key) / d : 0;
            };
            std::printf("%8d  %-28s %9s    %9.2fx    %9.2fx    %9.2fx\n", n, "program's longest stall / it", "", over("stall", b),
                        over("stall", bw), over("stall", bd));
            row("memory added", "added", "Mi");
            row("memory added at its peak", "peak", "Mi");
            row("rows' own size", "rows", "Mi");
            std::printf("%8d  %-28s %9.2fx    %9.2fx\n", n, "peak / rows' own size",
                        p->value("rows") > 0 ? p->value("peak") / p->value("rows") : 0,
                        b->value("rows") > 0 ? b->value("peak") / b->value("rows") : 0);
            // The target's yardstick: one size for the data, however a window holds its rows.
            const double records = p->value("records");
            const double ratio = records > 0 ? p->value("peak") / records : 0;
            std::printf("%8d  %-28s %9.1f Mi (both)\n", n, "records, plain key/values", records);
            std::printf("%8d  %-28s %9.2fx    %9.2fx\n", n, "peak / plain records", ratio,
                        records > 0 ? b->value("peak") / records : 0);
            // The same less what each window peaks at with 10 products: what the rows themselves cost.
            if (fixedProgram && fixedBare && p->value("rows") > 0 && b->value("rows") > 0)
                std::printf("%8d  %-28s %9.2fx    %9.2fx\n", n, "(peak - 10-product peak) / rows",
                            (p->value("peak") - fixedProgram->value("peak")) / p->value("rows"),
                            (b->value("peak") - fixedBare->value("peak")) / b->value("rows"));

            QStringList missed, unjudged;
            const double likeStall = bd->value("stall");
            if (p->value("stall") > likeStall)
                missed << QStringLiteral("longest stall %1 ms > the bare window's with two web views drawn as the program draws them, %2 ms")
                              .arg(p->value("stall"), 0, 'f', 1).arg(likeStall, 0, 'f', 1);
            if (p->value("stall") > 50) {
                if (quiet)
                    missed << QStringLiteral("longest stall %1 ms > 50 ms").arg(p->value("stall"), 0, 'f', 1);
                else
                    unjudged << QStringLiteral("longest stall %1 ms over 50 ms").arg(p->value("stall"), 0, 'f', 1);
            }
            if (n >= 100000) {
                if (quiet) {
                    if (p->value("start") > 1000)
                        missed << QStringLiteral("reply's first bytes -> list %1 ms > 1000 ms").arg(p->value("start"), 0, 'f', 0);
                } else {
                    unjudged << QStringLiteral("reply's first bytes -> list %1 ms (target 1000 ms)").arg(p->value("start"), 0, 'f', 0);
                }
                if (ratio > 1.2)
                    missed << QStringLiteral("peak %1x the plain records > 1.2x").arg(ratio, 0, 'f', 2);
                if (p->value("peak") > b->value("peak") + fixedCost)
                    missed << QStringLiteral("peak %1 MiB > bare %2 MiB + fixed %3 MiB")
                                  .arg(p->value("peak"), 0, 'f', 1).arg(b->value("peak"), 0, 'f', 1).arg(fixedCost, 0, 'f', 1);
            }
            if (!unjudged.isEmpty())
                std::printf("%8d  not judged at load %.2f (%.2f per core, no quiet machine): %s\n", n, load, load / cores(),
                            qPrintable(unjudged.join(QStringLiteral("; "))));
            std::printf("%8d  %s\n", n, missed.isEmpty() ? "targets met" : qPrintable(QStringLiteral("TARGET MISSED: ") + missed.join(QStringLiteral("; "))));
            std::fflush(stdout);
            if (!missed.isEmpty() && result == 0)
                result = 2;
        }
    }
    for (QProcess *p : {&wm, &xvfb}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }
    return result;
}
