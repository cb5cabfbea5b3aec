// Throughput and responsiveness of download jobs, compared with curl -Z fetching the same files
// from the same server in the same run: rounds alternate which side goes first, figures are the
// medians of the rounds, and every downloaded file is compared byte for byte with its source.
//   bench_download [rounds]                          against the local store (a child process, so
//                                                    this process's CPU time is the client's alone)
//   bench_download --serve DIR --base URL [rounds]   writes the files into DIR and fetches them from
//                                                    URL, a file server serving DIR (bench/download-nginx.sh)
#include "devstore/DevStore.h"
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

#include <algorithm>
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

// curl -Z, all files at once; the same 16 ms timer runs on this idle loop meanwhile, which shows
// how late it fires from the machine's load alone.
Run runCurl(const QStringList &urls, const QString &folder, qint64 expectedEach)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Run r;
    QElapsedTimer tick;
    double worst = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worst = std::max(worst, double(tick.nsecsElapsed()) / 1e6 - 16.0);
        tick.restart();
    });
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    tick.start();
    timer.start();
    // One curl for all files, in parallel (-Z), as a user would fetch them.
    QStringList args{"-sS", "-f", "-Z", "--parallel-max", QString::number(urls.size())};
    for (int i = 0; i < urls.size(); ++i)
        args << "-o" << QDir(folder).filePath(QString::number(i)) << urls.at(i);
    QProcess p;
    QObject::connect(&p, &QProcess::finished, [] { QCoreApplication::exit(0); });
    QObject::connect(&p, &QProcess::errorOccurred, [](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            QCoreApplication::exit(0);
    });
    p.start("curl", args);
    QCoreApplication::exec();
    p.waitForFinished(-1);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    r.worstLateMs = worst;
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok)
        std::printf("  curl failed: %s\n", p.error() == QProcess::FailedToStart
                                                 ? "it did not start"
                                                 : qPrintable(QStringLiteral("exit code %1 %2").arg(p.exitCode())
                                                                  .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed())));
    for (int i = 0; i < urls.size(); ++i) {
        const qint64 size = QFileInfo(QDir(folder).filePath(QString::number(i))).size();
        if (size != expectedEach) {
            std::printf("  curl fetched %lld of %lld bytes of %s\n", size, expectedEach, qPrintable(urls.at(i)));
            r.ok = false;
        }
    }
    return r;
}

// The file holds exactly the bytes the store makes for that product file.
bool sameBytes(const QString &path, const QString &productId, int fileNo, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        return false;
    for (qint64 at = 0; at < size; at += 8 * MiB) {
        const qint64 n = std::min(8 * MiB, size - at);
        if (f.read(n) != DevStore::fileBytesAt(productId, fileNo, at, n))
            return false;
    }
    return true;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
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
    QStringList args = app.arguments().mid(1);
    QString serveDir, base;
    if (args.size() >= 4 && args.at(0) == "--serve" && args.at(2) == "--base") {
        serveDir = args.at(1);
        base = args.at(3);
        args = args.mid(4);
    }
    const int rounds = !args.isEmpty() ? std::max(1, args.at(0).toInt()) : 5;

    QTemporaryDir home(QDir::currentPath() + "/bench-download-XXXXXX");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    const QString downloads = home.filePath("Downloads");

    struct File
    {
        QString product;
        int no;
        QString name;
        qint64 size;
    };
    const QList<File> files{{"1", 1, "Big.bin", GiB},
                            {"3", 1, "A.bin", 256 * MiB},
                            {"3", 2, "B.bin", 256 * MiB},
                            {"3", 3, "C.bin", 256 * MiB},
                            {"3", 4, "D.bin", 256 * MiB}};
    auto path = [](const File &f) { return QStringLiteral("/files/%1/%2/%3").arg(f.product).arg(f.no).arg(f.name); };

    QProcess store;
    if (serveDir.isEmpty()) {
        const QString dataFile = home.filePath("data.json");
        QFile f(dataFile);
        f.open(QIODevice::WriteOnly);
        const QJsonArray products{product("1", {"Big.bin"}, GiB),
                                  product("3", {"A.bin", "B.bin", "C.bin", "D.bin"}, 256 * MiB)};
        f.write(QJsonDocument(QJsonObject{{"defaults", QJsonObject{{"file_size", 65536}}}, {"products", products}})
                    .toJson());
        f.close();
        store.start(QCoreApplication::applicationDirPath() + "/../quillora-devstore", {"--port", "0", "--data", dataFile});
        if (!store.waitForReadyRead(10000)) {
            std::fprintf(stderr, "the local store did not start\n");
            return 1;
        }
        const QString line = QString::fromUtf8(store.readLine()).trimmed();
        base = line.mid(line.indexOf("http")).section(QLatin1Char(' '), 0, 0);
    } else {
        // The same bytes as the local store's, at the same paths, for the outside server to serve.
        for (const File &f : files) {
            const QString target = serveDir + path(f);
            QDir().mkpath(QFileInfo(target).path());
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly))
                return std::fprintf(stderr, "cannot write %s\n", qPrintable(target)), 1;
            for (qint64 at = 0; at < f.size; at += 8 * MiB)
                out.write(DevStore::fileBytesAt(f.product, f.no, at, std::min(8 * MiB, f.size - at)));
        }
    }
    std::printf("server %s, %d rounds alternating the order, medians\n", qPrintable(base), rounds);

    struct Case
    {
        const char *name;
        QList<File> files;
    };
    const QList<Case> cases{{"one 1 GiB file", {files.at(0)}}, {"four 256 MiB files in parallel", files.mid(1)}};
    const QString curlFolder = home.filePath("curl");
    int failedRounds = 0;
    bool slow = false;
    for (const Case &c : cases) {
        QStringList urls;
        for (const File &f : c.files)
            urls << base + path(f);
        const qint64 each = c.files.first().size;
        // Figures come only from rounds in which both sides fetched every file whole and right.
        QList<double> oursS, curlS, oursCpu, curlCpu, late, idleLate;
        for (int i = 0; i < rounds; ++i) {
            Run a, b;
            if (i % 2 == 0) {
                a = runJobs(urls, downloads, each);
                b = runCurl(urls, curlFolder, each);
            } else {
                b = runCurl(urls, curlFolder, each);
                a = runJobs(urls, downloads, each);
            }
            bool good = a.ok && b.ok;
            // Every file of both sides, byte for byte.
            for (int k = 0; k < c.files.size(); ++k) {
                const File &f = c.files.at(k);
                const bool oursSame = sameBytes(QDir(downloads).filePath(f.name), f.product, f.no, f.size);
                const bool curlSame = sameBytes(QDir(curlFolder).filePath(QString::number(k)), f.product, f.no, f.size);
                if (!oursSame)
                    std::printf("  round %d: %s differs or is missing (ours)\n", i, qPrintable(f.name));
                if (!curlSame)
                    std::printf("  round %d: %s differs or is missing (curl)\n", i, qPrintable(f.name));
                good = good && oursSame && curlSame;
            }
            std::printf("  round %d (%s first): ours %.2f s, timer worst %.1f ms late; curl %.2f s\n", i,
                        i % 2 == 0 ? "ours" : "curl", a.seconds, a.worstLateMs, b.seconds);
            if (!good) {
                std::printf("  round %d FAILED: not counted\n", i);
                ++failedRounds;
                continue;
            }
            oursS << a.seconds;
            curlS << b.seconds;
            oursCpu << a.cpu;
            curlCpu << b.cpu;
            late << a.worstLateMs;
            idleLate << b.worstLateMs;
        }
        std::printf("%s: %lld of %d rounds good\n", c.name, qlonglong(oursS.size()), rounds);
        if (oursS.isEmpty()) {
            std::printf("  no figures: no round fetched every file whole on both sides\n");
            continue;
        }
        const double gib = double(each * c.files.size()) / double(GiB);
        const double ours = median(oursS), theirs = median(curlS);
        const double worstLate = *std::max_element(late.begin(), late.end());
        std::printf("  ours     %6.2f s  %7.1f MiB/s  CPU %.2f s/GiB  16 ms timer lateness: median %.1f ms, worst %.1f ms\n",
                    ours, gib * 1024 / ours, median(oursCpu) / gib, median(late), worstLate);
        std::printf("  curl -Z  %6.2f s  %7.1f MiB/s  CPU %.2f s/GiB  (idle loop meanwhile: worst lateness %.1f ms)\n",
                    theirs, gib * 1024 / theirs, median(curlCpu) / gib,
                    *std::max_element(idleLate.begin(), idleLate.end()));
        std::printf("  throughput ours / curl %.3f%s\n", theirs / ours, theirs / ours < 0.95 ? "  (more than 5% slower)" : "");
        slow = slow || theirs / ours < 0.95 || worstLate > 16.0;
    }
    if (store.state() != QProcess::NotRunning) {
        store.terminate();
        store.waitForFinished(5000);
    }
    if (failedRounds)
        std::printf("FAILED: %d rounds, left out of the figures\n", failedRounds);
    else
        std::printf("all files complete and identical\n");
    if (slow)
        std::printf("SLOW: throughput more than 5%% below curl's or the timer more than 16 ms late\n");
    return failedRounds ? 1 : slow ? 2 : 0;
}
