// Download throughput, CPU and memory as users run the tools: the program's own download path,
// curl and wget, each a whole process of its own, fetch the same files from the same server. Rounds
// rotate which one goes first; figures are the medians of the rounds: the time, the CPU time (user
// and system) per GiB, and each process's peak memory (its maximum resident size, as /usr/bin/time
// reports it), and for the program also the CPU beyond what its process spends with no transfer at all
// (its libraries and set-up, paid once a session). Every downloaded file is checked against its
// source by size and SHA-256.
//   bench_download [--beside-load] [rounds]          against the local store (a child process)
//   bench_download --serve DIR --base URL [--beside-load] [rounds]
//                                                    writes the files into DIR and fetches them from
//                                                    URL, a file server serving DIR (bench/download-nginx.sh)
//   bench_download --fetch HOME RESULT URL...         the program's path alone: download jobs for
//                                                    the URLs into HOME/Downloads (what the bench runs);
//                                                    BENCH_MAX_UNWRITTEN=bytes sets its limit of bytes
//                                                    not yet on disk, to try others; BENCH_PAUSE_AT=
//                                                    bytes[,bytes...] pauses each job once that much
//                                                    of its file is on disk, and starts it again
// BENCH_ALSO=path: another build's bench_download (the one before a change, say) fetches too, as a
// fourth client in the same rotation, and each round's CPU of ours is divided by its CPU in that
// round: the two builds meet the same load and the same disk, so their ratio is the figure that
// tells a change of a few per cent from the drift between rounds.
// --beside-load runs every case twice: on the machine as it is, then beside `stress-ng --cpu 8`
// (started and stopped by the bench), since a busy machine is where CPU spent shows as time lost.
// curl fetches parallel files in one process (-Z); wget has no parallel mode, so parallel files
// are one wget each, at the same time (their times are the last one's, their memory the sum).
// Targets, for each case and load: the program's path takes no longer than curl and spends at most
// 1.2 times curl's CPU, and without the added load its event loop is at most 16 ms late.
// Exit code: 1 when a round failed, 2 when a target is missed.
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "platform/CurlTransfer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <csignal>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * MiB;

// ---- the program's path, as a process of its own ----

// Download jobs for every URL at once, with a 16 ms timer on the same loop measuring how late it
// fires. Writes "ok|failed worst-lateness-ms" into result.
int fetch(const QString &home, const QString &result, const QStringList &urls)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
    QDir().mkpath(home + "/Downloads");
    if (qEnvironmentVariableIsSet("BENCH_MAX_UNWRITTEN"))
        CurlTransfer::MaxUnwritten = qEnvironmentVariableIntValue("BENCH_MAX_UNWRITTEN");
    QElapsedTimer tick;
    double worst = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worst = std::max(worst, double(tick.nsecsElapsed()) / 1e6 - 16.0);
        tick.restart();
    });
    QList<qint64> pauses;
    for (const QString &at : qEnvironmentVariable("BENCH_PAUSE_AT").split(QLatin1Char(','), Qt::SkipEmptyParts))
        pauses << at.toLongLong();
    QList<WorkThread *> jobs;
    int open = int(urls.size());
    if (open == 0) {
        // No files: the process's fixed cost alone, and whether the download path brought in the
        // web engine's library, whose loading is most of that cost.
        QFile maps(QStringLiteral("/proc/self/maps"));
        const bool engine = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
        QFile out(result);
        return out.open(QIODevice::WriteOnly) && out.write(engine ? "ok 0 web-engine\n" : "ok 0\n") > 0 ? 0 : 1;
    }
    tick.start();
    timer.start();
    for (const QString &url : urls) {
        auto *job = new WorkThread;
        job->u = url;
        job->productID = "-1";
        job->title = url;
        QObject::connect(job, &WorkThread::runEnded, [&open, job] {
            if (job->DownloadStatus == QLatin1String("Download was stopped.")) {
                QTimer::singleShot(0, job, [job] { job->Restart(); }); // a pause of BENCH_PAUSE_AT
                return;
            }
            if (--open == 0)
                QCoreApplication::exit(0);
        });
        if (!pauses.isEmpty()) {
            auto *poll = new QTimer(job);
            auto next = std::make_shared<int>(0);
            QObject::connect(poll, &QTimer::timeout, job, [=] {
                if (*next < pauses.size() && job->isActive() && !job->DiskFileName.isEmpty()
                    && QFileInfo(home + "/Downloads/" + job->DiskFileName).size() >= pauses.at(*next)) {
                    ++*next;
                    job->Cancel();
                }
            });
            poll->start(20);
        }
        DownloadJobList::instance().append(job);
        jobs.append(job);
        job->Run();
    }
    QCoreApplication::exec();
    bool ok = true;
    for (WorkThread *job : jobs) {
        if (job->DownloadStatus != QLatin1String("Download done.")) {
            std::fprintf(stderr, "job failed: %s (%s)\n", qPrintable(job->DiskFileName), qPrintable(job->DownloadStatus));
            ok = false;
        }
    }
    QFile out(result);
    if (out.open(QIODevice::WriteOnly))
        out.write(QStringLiteral("%1 %2\n").arg(ok ? "ok" : "failed").arg(worst).toUtf8());
    DownloadJobList::instance().clearForTests();
    return ok ? 0 : 1;
}

// ---- processes, timed as a whole ----

struct Usage
{
    double seconds = 0;
    double cpu = 0;       // user and system, all processes
    double peakMiB = 0;   // the sum of each process's peak
    bool ok = false;
    QString why;
};

// Starts every command at once and waits for them all; stdout is dropped, stderr goes to errFile.
// Each runs under /usr/bin/time, which forks it from a small process: a child spawned from this
// big one would start out with this one's peak as its own (the kernel keeps it across exec).
Usage runProcesses(const QList<QStringList> &commands, const QString &errFile, const QString &usageFile)
{
    Usage u;
    u.ok = true;
    QList<pid_t> pids;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < commands.size(); ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, QFile::encodeName(errFile).constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        QList<QByteArray> bytes{"/usr/bin/time", "-f", "%U %S %M", "-o", QFile::encodeName(usageFile + QString::number(i))};
        for (const QString &a : commands.at(i))
            bytes << a.toLocal8Bit();
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (e != 0) {
            u.ok = false;
            u.why = QStringLiteral("/usr/bin/time did not start (%1)").arg(QString::fromLocal8Bit(std::strerror(e)));
            continue;
        }
        pids << pid;
    }
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            u.ok = false;
            u.why = WIFEXITED(status) ? QStringLiteral("exit code %1").arg(WEXITSTATUS(status))
                                      : QStringLiteral("signal %1").arg(WTERMSIG(status));
        }
    }
    u.seconds = double(clock.nsecsElapsed()) / 1e9;
    for (int i = 0; i < commands.size(); ++i) {
        QFile f(usageFile + QString::number(i));
        // The last line: a failed command's has a line about its exit status before it.
        const QList<QByteArray> lines = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
        const QList<QByteArray> words = lines.isEmpty() ? QList<QByteArray>() : lines.last().split(' ');
        if (words.size() != 3) {
            u.ok = false;
            u.why += QStringLiteral(" (no usage figures from /usr/bin/time)");
            continue;
        }
        u.cpu += words.at(0).toDouble() + words.at(1).toDouble();
        u.peakMiB += words.at(2).toDouble() / 1024.0; // KiB
        f.remove();
    }
    if (!u.ok) {
        QFile err(errFile);
        if (err.open(QIODevice::ReadOnly))
            u.why += QStringLiteral(": ") + QString::fromLocal8Bit(err.readAll().right(400)).trimmed();
    }
    return u;
}

// The file's size and SHA-256; empty when it cannot be read. A downloaded file is checked against
// its source's, taken once: one read of each download, not two of every file each round.
QByteArray digestOf(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return QByteArray::number(f.size()) + ' ' + hash.result().toHex();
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

struct File
{
    QString product;
    int no;
    QString name;
    qint64 size;
};

QString pathOf(const File &f)
{
    return QStringLiteral("/files/%1/%2/%3").arg(f.product).arg(f.no).arg(f.name);
}

QByteArray loadAverage()
{
    QFile l("/proc/loadavg");
    return l.open(QIODevice::ReadOnly) ? l.readAll().left(14).trimmed() : QByteArray("?");
}

enum Client { Ours, Curl, Wget, Also, ClientCount };
const char *const kClientNames[ClientCount] = {"ours", "curl", "wget", "also"};

// The quartiles of v: lowest quarter's top, median, highest quarter's bottom.
std::array<double, 3> quartiles(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const auto at = [&v](double q) { return v.at(qsizetype(q * double(v.size() - 1) + 0.5)); };
    return {at(0.25), median(v), at(0.75)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it comes, also into a file
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 3 && args.at(0) == "--fetch")
        return fetch(args.at(1), args.at(2), args.mid(3));

    QString serveDir, base;
    if (args.size() >= 4 && args.at(0) == "--serve" && args.at(2) == "--base") {
        serveDir = args.at(1);
        base = args.at(3);
        args = args.mid(4);
    }
    const bool besideLoad = args.removeAll(QStringLiteral("--beside-load")) > 0;
    const int rounds = !args.isEmpty() ? std::max(1, args.at(0).toInt()) : 5;

    // Downloads land on the disk of the current folder, as a user's would.
    QTemporaryDir work(QDir::currentPath() + "/bench-download-XXXXXX");
    qputenv("HOME", QFile::encodeName(work.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(".config")));
    const QString sources = serveDir.isEmpty() ? work.filePath("sources") : serveDir;

    const QList<File> files{{"1", 1, "Big.bin", GiB},
                            {"3", 1, "A.bin", 256 * MiB},
                            {"3", 2, "B.bin", 256 * MiB},
                            {"3", 3, "C.bin", 256 * MiB},
                            {"3", 4, "D.bin", 256 * MiB}};

    // The store's bytes, at the store's paths: served from there by the outside server, and the
    // yardstick of every downloaded file.
    for (const File &f : files) {
        const QString target = sources + pathOf(f);
        QDir().mkpath(QFileInfo(target).path());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return std::fprintf(stderr, "cannot write %s\n", qPrintable(target)), 1;
        for (qint64 at = 0; at < f.size; at += 8 * MiB)
            out.write(DevStore::fileBytesAt(f.product, f.no, at, std::min(8 * MiB, f.size - at)));
    }
    QHash<QString, QByteArray> sourceDigests;
    for (const File &f : files)
        sourceDigests.insert(pathOf(f), digestOf(sources + pathOf(f)));

    const QString self = QCoreApplication::applicationFilePath();
    const QString also = qEnvironmentVariable("BENCH_ALSO");
    const int clients = also.isEmpty() ? Also : ClientCount;
    if (!also.isEmpty())
        std::printf("also: %s\n", qPrintable(also));
    QProcess store;
    if (serveDir.isEmpty()) {
        const QString dataFile = work.filePath("data.json");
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
    }
    std::printf("server %s, %d rounds rotating the order, medians; %d cores, load %s\n", qPrintable(base), rounds,
                int(sysconf(_SC_NPROCESSORS_ONLN)), loadAverage().constData());

    // What the program's process costs before any transfer: its libraries and set-up. A user's
    // program has paid it once already when a download starts; curl pays its own with every run.
    double fixedMiB = 0;
    double fixedCpu = 0;
    {
        QList<double> fixed, cpu;
        bool engine = false;
        for (int i = 0; i < 3; ++i) {
            const Usage u = runProcesses({{self, "--fetch", work.filePath("ours"), work.filePath("ours-result")}},
                                         work.filePath("stderr"), work.filePath("usage"));
            if (u.ok) {
                fixed << u.peakMiB;
                cpu << u.cpu;
            }
            QFile said(work.filePath("ours-result"));
            engine = engine || (said.open(QIODevice::ReadOnly) && said.readAll().contains("web-engine"));
        }
        fixedMiB = fixed.isEmpty() ? 0 : median(fixed);
        fixedCpu = cpu.isEmpty() ? 0 : median(cpu);
        std::printf("the program's process without any transfer: peak memory %.1f MiB, CPU %.2f s, %s\n", fixedMiB,
                    fixedCpu, engine ? "the web engine's library loaded" : "without the web engine's library");
    }

    struct Case
    {
        const char *name;
        QList<File> files;
    };
    const QList<Case> cases{{"one 1 GiB file", {files.at(0)}}, {"four 256 MiB files in parallel", files.mid(1)}};
    int failedRounds = 0;
    QStringList missed;
    auto runCase = [&](const Case &c, bool loaded) {
        const QString title = QStringLiteral("%1, %2").arg(c.name, loaded ? "beside stress-ng --cpu 8" : "no added load");
        QStringList urls;
        for (const File &f : c.files)
            urls << base + pathOf(f);
        // Where each client puts the case's files, and the commands that fetch them.
        const QString folder[ClientCount] = {work.filePath("ours/Downloads"), work.filePath("curl"), work.filePath("wget"),
                                             work.filePath("also/Downloads")};
        const QString result = work.filePath("ours-result");
        QList<QStringList> commands[ClientCount];
        commands[Ours] << (QStringList{self, "--fetch", work.filePath("ours"), result} + urls);
        QStringList curl{"curl", "-sS", "-f"};
        if (urls.size() > 1)
            curl << "-Z" << "--parallel-max" << QString::number(urls.size());
        for (int k = 0; k < urls.size(); ++k) {
            curl << "-o" << QDir(folder[Curl]).filePath(c.files.at(k).name) << urls.at(k);
            commands[Wget] << QStringList{"wget", "-q", "-O", QDir(folder[Wget]).filePath(c.files.at(k).name), urls.at(k)};
        }
        commands[Curl] << curl;
        commands[Also] << (QStringList{also, "--fetch", work.filePath("also"), result} + urls);

        std::printf("%s (load %s):\n", qPrintable(title), loadAverage().constData());
        // Figures come only from rounds in which every client fetched every file whole and right.
        QList<double> seconds[ClientCount], cpu[ClientCount], peak[ClientCount], late, oursToAlso;
        for (int i = 0; i < rounds; ++i) {
            Usage u[ClientCount];
            double lateMs = 0;
            bool good = true;
            QString order;
            for (int n = 0; n < clients; ++n) {
                const int k = (i + n) % clients;
                order += QString(n ? ", " : "") + kClientNames[k];
                // The others' files are gone, so none of their pages is written back meanwhile.
                for (const QString &f : folder)
                    QDir(f).removeRecursively();
                QDir().mkpath(folder[k]);
                QFile::remove(result);
                u[k] = runProcesses(commands[k], work.filePath("stderr"), work.filePath("usage"));
                QFile::remove(work.filePath("stderr"));
                if (k == Ours || k == Also) {
                    QFile r(result);
                    const QList<QByteArray> words = r.open(QIODevice::ReadOnly) ? r.readAll().split(' ') : QList<QByteArray>();
                    if (k == Ours)
                        lateMs = words.size() == 2 ? words.at(1).trimmed().toDouble() : 0;
                    if (words.value(0) != "ok")
                        u[k].ok = false;
                }
                if (!u[k].ok)
                    std::printf("  round %d: %s failed: %s\n", i, kClientNames[k], qPrintable(u[k].why));
                for (const File &f : c.files) {
                    if (digestOf(QDir(folder[k]).filePath(f.name)) != sourceDigests.value(pathOf(f))) {
                        std::printf("  round %d: %s: %s differs or is missing\n", i, kClientNames[k], qPrintable(f.name));
                        u[k].ok = false;
                    }
                }
                good = good && u[k].ok;
            }
            std::printf("  round %d (%s): ours %.2f s CPU %.2f s %.0f MiB, timer %.1f ms late; curl %.2f s CPU %.2f s %.0f MiB; "
                        "wget %.2f s CPU %.2f s %.0f MiB; load %s\n",
                        i, qPrintable(order), u[Ours].seconds, u[Ours].cpu, u[Ours].peakMiB, lateMs, u[Curl].seconds,
                        u[Curl].cpu, u[Curl].peakMiB, u[Wget].seconds, u[Wget].cpu, u[Wget].peakMiB, loadAverage().constData());
            if (clients == ClientCount)
                std::printf("  round %d: also %.2f s CPU %.2f s %.0f MiB; ours ÷ also CPU %.3f\n", i, u[Also].seconds,
                            u[Also].cpu, u[Also].peakMiB, u[Also].cpu > 0 ? u[Ours].cpu / u[Also].cpu : 0.0);
            if (!good) {
                std::printf("  round %d FAILED: not counted\n", i);
                ++failedRounds;
                continue;
            }
            if (clients == ClientCount && u[Also].cpu > 0)
                oursToAlso << u[Ours].cpu / u[Also].cpu;
            for (int k = 0; k < clients; ++k) {
                seconds[k] << u[k].seconds;
                cpu[k] << u[k].cpu;
                peak[k] << u[k].peakMiB;
            }
            late << lateMs;
        }
        for (const QString &f : folder)
            QDir(f).removeRecursively();
        std::printf("%s: %lld of %d rounds good, load %s\n", qPrintable(title), qlonglong(late.size()), rounds,
                    loadAverage().constData());
        if (late.isEmpty()) {
            std::printf("  no figures: no round fetched every file whole with every client\n");
            missed << title + ": no figures";
            return;
        }
        const double gib = double(c.files.first().size * c.files.size()) / double(GiB);
        const char *const labels[ClientCount] = {"ours   ", urls.size() > 1 ? "curl -Z" : "curl   ",
                                                 urls.size() > 1 ? "wget ×4" : "wget   ", "also   "};
        const double curlCpu = median(cpu[Curl]) / gib;
        for (int k = 0; k < clients; ++k) {
            const double s = median(seconds[k]);
            const double perGib = median(cpu[k]) / gib;
            std::printf("  %s %6.2f s  %7.1f MiB/s  CPU %.2f s/GiB (%.2f × curl's)  peak memory %6.1f MiB  speed / curl's %.3f\n",
                        labels[k], s, gib * 1024 / s, perGib, curlCpu > 0 ? perGib / curlCpu : 0.0, median(peak[k]),
                        median(seconds[Curl]) / s);
        }
        std::printf("  ours: peak memory beyond the process's own %.1f MiB: %.1f MiB\n", fixedMiB,
                    median(peak[Ours]) - fixedMiB);
        // The whole process is the figure the targets hold; this one is the downloads' own.
        std::printf("  ours: CPU beyond the process's own %.2f s: %.2f s/GiB (%.2f × curl's whole run)\n", fixedCpu,
                    (median(cpu[Ours]) - fixedCpu) / gib, curlCpu > 0 ? (median(cpu[Ours]) - fixedCpu) / gib / curlCpu : 0.0);
        if (!oursToAlso.isEmpty()) {
            const std::array<double, 3> q = quartiles(oursToAlso);
            std::printf("  ours ÷ also, CPU round by round: median %.3f (quartiles %.3f-%.3f, %lld rounds)\n", q[1], q[0],
                        q[2], qlonglong(oursToAlso.size()));
        }
        const double worstLate = *std::max_element(late.begin(), late.end());
        std::printf("  ours: 16 ms timer on the program's loop late by %.1f ms (median), %.1f ms (worst)\n",
                    median(late), worstLate);
        if (median(seconds[Ours]) > median(seconds[Curl]))
            missed << title + ": slower than curl";
        if (median(cpu[Ours]) > 1.2 * median(cpu[Curl]))
            missed << title + ": more than 1.2 times curl's CPU";
        if (!loaded && worstLate > 16.0)
            missed << title + ": the timer more than 16 ms late";
    };
    for (const Case &c : cases)
        runCase(c, false);
    if (besideLoad) {
        // The load as a user's machine has it, beside the downloads; gone with the bench even if it dies.
        QProcess stress;
        stress.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        stress.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stress.setStandardOutputFile(QProcess::nullDevice());
        stress.start("stress-ng", {"--cpu", "8", "--quiet"});
        if (!stress.waitForStarted(10000)) {
            std::printf("stress-ng did not start: %s\n", qPrintable(stress.errorString()));
            missed << "beside load: stress-ng did not start";
        } else {
            ::usleep(2000000); // its workers at full speed before the first round
            for (const Case &c : cases)
                runCase(c, true);
            stress.terminate();
            if (!stress.waitForFinished(10000))
                stress.kill();
        }
    }
    if (store.state() != QProcess::NotRunning) {
        store.terminate();
        store.waitForFinished(5000);
    }
    if (failedRounds)
        std::printf("FAILED: %d rounds, left out of the figures\n", failedRounds);
    else
        std::printf("all files complete and identical\n");
    for (const QString &m : missed)
        std::printf("MISSED: %s\n", qPrintable(m));
    if (missed.isEmpty())
        std::printf("every target met\n");
    return failedRounds ? 1 : !missed.isEmpty() ? 2 : 0;
}
