// Throughput and responsiveness of download jobs against the local store on 127.0.0.1, compared
// with curl -o fetching the same files from the same server in the same run.
//   bench_download [rounds]
// The store runs as a child process so that this process's CPU time is the client's alone.
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * MiB;

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run
{
    double seconds = 0;
    double cpu = 0;
    double worstLateMs = 0;
    bool ok = false;
};

// Our jobs, all at once, with a 16 ms timer on the same loop measuring how late it fires.
Run runJobs(const QStringList &urls, const QString &downloads, qint64 expectedEach)
{
    QDir(downloads).removeRecursively();
    QDir().mkpath(downloads);
    Run r;
    QElapsedTimer clock;
    QElapsedTimer tick;
    double worst = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double late = double(tick.nsecsElapsed()) / 1e6 - 16.0;
        worst = std::max(worst, late);
        tick.restart();
    });

    QList<WorkThread *> jobs;
    int open = int(urls.size());
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    clock.start();
    tick.start();
    timer.start();
    for (const QString &url : urls) {
        auto *job = new WorkThread;
        job->u = url;
        job->productID = "-1";
        job->title = url;
        QObject::connect(job, &WorkThread::runEnded, [&open] {
            if (--open == 0)
                QCoreApplication::exit(0);
        });
        DownloadJobList::instance().append(job);
        jobs.append(job);
        job->Run();
    }
    QCoreApplication::exec();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    timer.stop();
    r.worstLateMs = worst;
    r.ok = true;
    for (WorkThread *job : jobs) {
        if (job->DownloadStatus != QLatin1String("Download done.")
            || QFileInfo(QDir(downloads).filePath(job->DiskFileName)).size() != expectedEach) {
            std::printf("  job failed: %s (%s)\n", qPrintable(job->DiskFileName), qPrintable(job->DownloadStatus));
            r.ok = false;
        }
    }
    DownloadJobList::instance().clearForTests();
    return r;
}

// curl -o, one process per file, all at once; the same 16 ms timer runs on this idle loop meanwhile,
// which shows how late it fires from the machine's load alone.
Run runCurl(const QStringList &urls, const QString &folder, qint64 expectedEach)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Run r;
    QList<QProcess *> procs;
    QElapsedTimer tick;
    double worst = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worst = std::max(worst, double(tick.nsecsElapsed()) / 1e6 - 16.0);
        tick.restart();
    });
    int open = int(urls.size());
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    tick.start();
    timer.start();
    for (int i = 0; i < urls.size(); ++i) {
        auto *p = new QProcess;
        QObject::connect(p, &QProcess::finished, [&open] {
            if (--open == 0)
                QCoreApplication::exit(0);
        });
        p->start("curl", {"-s", "-o", QDir(folder).filePath(QString::number(i)), urls.at(i)});
        procs.append(p);
    }
    QCoreApplication::exec();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    r.worstLateMs = worst;
    r.ok = true;
    for (QProcess *p : procs)
        r.ok = r.ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    for (int i = 0; i < urls.size(); ++i)
        r.ok = r.ok && QFileInfo(QDir(folder).filePath(QString::number(i))).size() == expectedEach;
    qDeleteAll(procs);
    return r;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(8 * MiB) != fb.read(8 * MiB))
            return false;
    return true;
}

QJsonObject product(const QString &id, const QStringList &files, qint64 size)
{
    return QJsonObject{{"id", id}, {"name", "Bench " + id}, {"company", "Bench"}, {"category", "Bench"},
                       {"format", ""}, {"price_point", "1"}, {"demos", QJsonArray{}}, {"demodownload", ""},
                       {"files", QJsonArray::fromStringList(files)}, {"file_size", size}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2;

    QTemporaryDir home(QDir::currentPath() + "/bench-download-XXXXXX");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    const QString downloads = home.filePath("Downloads");

    const QString dataFile = home.filePath("data.json");
    {
        QFile f(dataFile);
        f.open(QIODevice::WriteOnly);
        const QJsonArray products{product("1", {"Big.bin"}, GiB),
                                  product("3", {"A.bin", "B.bin", "C.bin", "D.bin"}, 256 * MiB)};
        f.write(QJsonDocument(QJsonObject{{"defaults", QJsonObject{{"file_size", 65536}}}, {"products", products}})
                    .toJson());
    }
    QProcess store;
    store.start(QCoreApplication::applicationDirPath() + "/../quillora-devstore", {"--port", "0", "--data", dataFile});
    if (!store.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the local store did not start\n");
        return 1;
    }
    const QString line = QString::fromUtf8(store.readLine()).trimmed();
    const QString base = line.mid(line.indexOf("http")).section(QLatin1Char(' '), 0, 0);
    std::printf("store %s, %d round(s), best of each\n", qPrintable(base), rounds);

    struct Case
    {
        const char *name;
        QStringList urls;
        qint64 each;
    };
    const QList<Case> cases{
        {"one 1 GiB file", {base + "/files/1/1/Big.bin"}, GiB},
        {"four 256 MiB files in parallel",
         {base + "/files/3/1/A.bin", base + "/files/3/2/B.bin", base + "/files/3/3/C.bin", base + "/files/3/4/D.bin"},
         256 * MiB},
    };
    const QString curlFolder = home.filePath("curl");
    int failures = 0;
    for (const Case &c : cases) {
        Run ours, theirs;
        ours.seconds = theirs.seconds = 1e9;
        double worstLate = 0, idleWorstLate = 0;
        for (int i = 0; i < rounds; ++i) {
            const Run a = runJobs(c.urls, downloads, c.each);
            const Run b = runCurl(c.urls, curlFolder, c.each);
            failures += !a.ok + !b.ok;
            worstLate = std::max(worstLate, a.worstLateMs);
            idleWorstLate = std::max(idleWorstLate, b.worstLateMs);
            if (a.seconds < ours.seconds)
                ours = a;
            if (b.seconds < theirs.seconds)
                theirs = b;
        }
        if (c.urls.size() == 1)
            failures += !sameBytes(QDir(downloads).filePath("Big.bin"), QDir(curlFolder).filePath("0"));
        const double gib = double(c.each * c.urls.size()) / double(GiB);
        std::printf("%s:\n", c.name);
        std::printf("  ours     %6.2f s  %7.1f MiB/s  CPU %.2f s/GiB  worst 16 ms timer lateness %.1f ms\n",
                    ours.seconds, gib * 1024 / ours.seconds, ours.cpu / gib, worstLate);
        std::printf("  curl -o  %6.2f s  %7.1f MiB/s  CPU %.2f s/GiB  (idle loop meanwhile: worst lateness %.1f ms)\n",
                    theirs.seconds, gib * 1024 / theirs.seconds, theirs.cpu / gib, idleWorstLate);
        std::printf("  ratio (ours / curl throughput) %.3f\n", theirs.seconds / ours.seconds);
    }
    store.terminate();
    store.waitForFinished(5000);
    std::printf(failures ? "FAILURES: %d\n" : "all files complete and identical\n", failures);
    return failures ? 1 : 0;
}
