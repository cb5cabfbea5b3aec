// Resume reliability: transfers stopped at a random moment (pause) and started again, every
// final file compared byte for byte with the source, and every resume checked to have asked for
// "Range: bytes=<bytes kept>-"; once against the local store (ranges honoured) and once against a
// server that ignores ranges and names no validator (so no resume asks for a range there).
//   bench_download_resume [transfers]
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <cstdio>
#include <thread>

namespace {

constexpr qint64 kSize = 2 * 1024 * 1024;
constexpr qint64 kRate = 40 * 1024 * 1024; // bytes per second, so a cut lands inside the body

// Serves the bytes at any path with 200 and the whole body, whatever Range asks for.
class RangeIgnoringServer
{
public:
    explicit RangeIgnoringServer(QByteArray bytes) : body(std::move(bytes))
    {
        server.Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            if (req.has_header("Range")) {
                std::lock_guard lock(mutex);
                ranges << QString::fromStdString(req.get_header_value("Range"));
            }
            const_cast<httplib::Request &>(req).ranges.clear();
            res.set_content_provider(size_t(body.size()), "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                         const size_t chunk = std::min<size_t>(length, 16 * 1024);
                                         std::this_thread::sleep_for(
                                             std::chrono::microseconds(qint64(chunk) * 1000000 / kRate));
                                         return sink.write(body.constData() + offset, chunk);
                                     });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~RangeIgnoringServer()
    {
        server.stop();
        thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/files/Pack.bin").arg(port); }
    // The Range headers received since the last call.
    QStringList takeRanges()
    {
        std::lock_guard lock(mutex);
        return std::exchange(ranges, {});
    }

private:
    QByteArray body;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    QStringList ranges;
};

struct Outcome
{
    int differ = 0, failed = 0, cutMidway = 0, resumes = 0, wrongRange = 0;
};

// One job per transfer: paused after a random delay, started again once the pause took effect.
Outcome resumeMany(const QString &url, const QByteArray &source, const QString &downloads, int count,
                   bool validated, const std::function<QStringList()> &takeRanges)
{
    Outcome out;
    for (int i = 0; i < count; ++i) {
        takeRanges();
        QStringList expected; // one "bytes=<kept>-" per resume of a kept part
        auto *job = new WorkThread;
        job->u = url;
        job->productID = "-1";
        DownloadJobList::instance().append(job);
        int runs = 0;
        QObject::connect(job, &WorkThread::runEnded, [&] {
            ++runs;
            if (job->DownloadStatus == QLatin1String("Download was stopped.")) {
                // No name yet: stopped before a file was made.
                const qint64 kept = job->DiskFileName.isEmpty()
                    ? 0 : QFileInfo(QDir(downloads).filePath(job->DiskFileName)).size();
                if (kept > 0 && kept < source.size())
                    ++out.cutMidway;
                if (kept > 0)
                    ++out.resumes;
                if (kept > 0 && validated)
                    expected << QStringLiteral("bytes=%1-").arg(kept);
                QTimer::singleShot(0, job, [job] { job->Restart(); });
            } else {
                QCoreApplication::exit(0);
            }
        });
        job->Run();
        const int delayMs = QRandomGenerator::global()->bounded(1, 50);
        QTimer::singleShot(delayMs, job, [job] { job->Cancel(); });
        QCoreApplication::exec();

        QFile f(QDir(downloads).filePath(job->DiskFileName));
        if (job->DownloadStatus != QLatin1String("Download done.")) {
            ++out.failed;
            std::printf("  transfer %d: %s\n", i, qPrintable(job->DownloadStatus));
        } else if (!f.open(QIODevice::ReadOnly) || f.readAll() != source) {
            ++out.differ;
        }
        f.remove();
        const QStringList sent = takeRanges();
        if (sent != expected) {
            ++out.wrongRange;
            std::printf("  transfer %d: asked for %s, expected %s\n", i, qPrintable(sent.join(' ')),
                        qPrintable(expected.join(' ')));
        }
        DownloadJobList::instance().clearForTests();
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    const QString downloads = home.filePath("Downloads");

    DevStore store;
    if (!store.start(0))
        return 1;
    store.setFileSize("1", kSize);
    store.setTransferRate(kRate);
    const QByteArray source = DevStore::fileBytes("1", 1, kSize);

    const Outcome a = resumeMany(store.fileUrl("1", 1), source, downloads, count, true, [&store] {
        QStringList ranges;
        for (const DevStore::Request &r : store.fileRequests())
            if (!r.header("Range").isEmpty())
                ranges << r.header("Range");
        store.clearRequests();
        return ranges;
    });
    std::printf("ranges honoured: %d transfers, %d cut inside the body, %d differ, %d failed, %d resumes, %d with a wrong Range\n",
                count, a.cutMidway, a.differ, a.failed, a.resumes, a.wrongRange);

    RangeIgnoringServer plain(source);
    const Outcome b = resumeMany(plain.url(), source, downloads, count, false, [&plain] { return plain.takeRanges(); });
    std::printf("ranges ignored:  %d transfers, %d cut inside the body, %d differ, %d failed, %d resumes, %d with a wrong Range\n",
                count, b.cutMidway, b.differ, b.failed, b.resumes, b.wrongRange);
    // A run whose pauses all fell before or after the body measured no resume at all.
    if (a.cutMidway == 0 || b.cutMidway == 0) {
        std::printf("no pause landed inside a body: nothing was resumed, the run proves nothing\n");
        return 1;
    }
    return a.differ + a.failed + a.wrongRange + b.differ + b.failed + b.wrongRange ? 1 : 0;
}
