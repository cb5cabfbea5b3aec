// Download jobs whose file is written off the event loop: when the disk falls behind, the body is
// held back and handed over again without a byte lost or doubled, and a run says it ended only
// once every byte it took is on disk, so a resume asks for exactly what the file holds.
#include "devstore/DevStore.h"
#include "downloads/DownloadCURL.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "platform/FileWriter.h"
#include "support/TestJobs.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr qint64 MB = 1024 * 1024;

// Write calls this process has made so far (the kernel's own count).
qint64 writeCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Waits until the writer has written everything it took.
void waitDrained(FileWriter &writer)
{
    std::atomic<bool> done{false};
    writer.notifyWhenBelow(0, [&done] { done = true; });
    while (!done)
        std::this_thread::yield();
}
// The program's own limit of unwritten bytes, put back after each test.
const qint64 usualLimit = DownloadCURL::MaxUnwritten;

// Allocations made by one thread while counting is on (every allocation ends up in malloc).
std::atomic<bool> countingAllocations{false};
pthread_t countedThread;
std::atomic<int> allocations{0};
} // namespace

extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size)
{
    if (countingAllocations.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), countedThread))
        ++allocations;
    return __libc_malloc(size);
}

class tst_DownloadWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<DevStore> store;
    QString downloads() const { return home.filePath("Downloads"); }

    WorkThread *startJob(const QString &url) { return startTestJob(url, QStringLiteral("-1")); }
    qint64 sizeOnDisk(const WorkThread *job) const
    {
        // No name yet: no file yet (it is made when the first 2xx reply starts).
        return job->DiskFileName.isEmpty() ? -1 : QFileInfo(QDir(downloads()).filePath(job->DiskFileName)).size();
    }
    bool sameBytes(const WorkThread *job, const QString &product, int fileNo, qint64 size) const
    {
        QFile f(QDir(downloads()).filePath(job->DiskFileName));
        return f.open(QIODevice::ReadOnly) && f.readAll() == DevStore::fileBytes(product, fileNo, size);
    }

private slots:
    void initTestCase()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
        store = std::make_unique<DevStore>();
        QVERIFY(store->start(0));
    }
    void init()
    {
        QDir(downloads()).removeRecursively();
        QDir().mkpath(downloads());
        store->setTransferRate(0);
        store->clearRequests();
        DownloadCURL::MaxUnwritten = usualLimit;
    }
    void cleanup()
    {
        DownloadJobList::instance().clearForTests();
        DownloadCURL::MaxUnwritten = usualLimit;
    }

    // Every piece of the body waits for the disk before the next is taken (the limit is one
    // byte), four transfers at once: each file complete and identical.
    void diskBehindHoldsBodyBack_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("held back after every piece") << qint64(1);
        QTest::newRow("usual limit") << usualLimit;
    }
    void diskBehindHoldsBodyBack()
    {
        QFETCH(qint64, limit);
        DownloadCURL::MaxUnwritten = limit;
        const qint64 size = 6 * MB + 3;
        store->setFileSize("2", size);
        QList<WorkThread *> jobs;
        for (int n = 1; n <= 4 && n <= store->fileCount("2"); ++n)
            jobs << startJob(store->fileUrl("2", n));
        QVERIFY(jobs.size() >= 2);
        for (WorkThread *job : jobs)
            QTRY_VERIFY_WITH_TIMEOUT(!job->isRunning(), 30000);
        for (int i = 0; i < jobs.size(); ++i) {
            QCOMPARE(jobs.at(i)->DownloadStatus, QStringLiteral("Download done."));
            QVERIFY(sameBytes(jobs.at(i), "2", i + 1, size));
        }
    }

    // Stopped while held back: the run ends with its bytes on disk, the resume asks for exactly
    // what the file holds, and the finished file is the store's.
    void stopWhileHeldBackResumesFromWhatIsOnDisk()
    {
        DownloadCURL::MaxUnwritten = 1;
        const qint64 size = 4 * MB;
        store->setFileSize("1", size);
        store->setTransferRate(8 * MB);
        WorkThread *job = startJob(store->fileUrl("1", 1));
        QSignalSpy ended(job, &WorkThread::runEnded);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOnDisk(job) > 0, 20000);
        job->Cancel();
        QVERIFY(ended.wait(20000));
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
        const qint64 kept = sizeOnDisk(job);
        QVERIFY(kept > 0 && kept < size);
        {
            QFile f(QDir(downloads()).filePath(job->DiskFileName));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() == DevStore::fileBytes("1", 1, size).left(kept));
        }
        store->setTransferRate(0);
        job->Restart();
        QVERIFY(ended.wait(20000));
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
        QCOMPARE(store->fileRequests().last().header("Range"), QStringLiteral("bytes=%1-").arg(kept));
        QVERIFY(sameBytes(job, "1", 1, size));
    }

    // The thread that receives a long body hands it to the writer without an allocation per piece,
    // whatever the pieces' sizes, and the file holds every piece in order.
    void longBodyCostsNoAllocationPerPiece()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        const QList<qint64> sizes{1, 16 * 1024, 64 * 1024 + 7, FileWriter::BlockSize - 1, FileWriter::BlockSize,
                                  FileWriter::BlockSize + FileWriter::BlockSize / 2 + 3};
        qint64 total = 0;
        for (int i = 0; i < 120; ++i)
            total += sizes.at(i % sizes.size());
        const QByteArray body = DevStore::fileBytes("2", 1, total);
        {
            FileWriter writer(int(file.handle()), 0);
            qint64 at = 0;
            qint64 heldBefore = -1; // blocks come from the system, not the allocator: none new either
            for (int i = 0; i < 120; ++i) {
                const qint64 n = sizes.at(i % sizes.size());
                if (i == sizes.size()) {
                    // Every size has been handed over once: from here on nothing new is needed.
                    countedThread = pthread_self();
                    countingAllocations = true;
                    heldBefore = FileWriter::heldBytes();
                }
                writer.append(body.constData() + at, n);
                at += n;
                waitDrained(writer);
            }
            countingAllocations = false;
            QCOMPARE(allocations.load(), 0);
            QCOMPARE(FileWriter::heldBytes(), heldBefore);
            QCOMPARE(writer.error(), QString());
        }
        QFile check(file.fileName());
        QVERIFY(check.open(QIODevice::ReadOnly));
        QVERIFY(check.readAll() == body);
    }

    // A long body handed over in libcurl's small pieces reaches the disk in whole blocks, in
    // writes of the writer's own size, rather than a write (and a wake-up of the writer) per piece.
    void longBodyWrittenInWholeBlocks()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        const qint64 piece = 16 * 1024;
        const qint64 blocks = 32;
        const QByteArray body = DevStore::fileBytes("2", 1, blocks * FileWriter::BlockSize + 5);
        const int usualDelay = FileWriter::TailDelayMs;
        FileWriter::TailDelayMs = 3600 * 1000; // bytes short of a block wait until they are asked for
        const qint64 before = writeCalls();
        QVERIFY(before >= 0);
        {
            FileWriter writer(int(file.handle()), 0);
            // The pieces come apart, as from the network, so that a writer woken for each one
            // would have time to write it alone.
            for (qint64 at = 0; at < body.size(); at += piece) {
                QVERIFY(writer.append(body.constData() + at, std::min(piece, body.size() - at)));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            waitDrained(writer);
            QCOMPARE(writer.error(), QString());
        }
        const qint64 calls = writeCalls() - before;
        FileWriter::TailDelayMs = usualDelay;
        // A few writes of the process's own may fall in between.
        const qint64 pieces = (body.size() + piece - 1) / piece;
        QVERIFY2(calls >= 1 && calls <= pieces / 2, qPrintable(QString::number(calls)));
        QFile check(file.fileName());
        QVERIFY(check.open(QIODevice::ReadOnly));
        QVERIFY(check.readAll() == body);
    }

    // No memory for more bytes: the piece is refused with the system's reason, and what was taken
    // still passes through, so the writer drains and a run waiting for it ends. In a child
    // process, whose address space alone is capped.
    void noMemoryRefusesThePieceAndStillDrains()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray body = DevStore::fileBytes("2", 1, 2 * FileWriter::BlockSize);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            int code = 0;
            {
                FileWriter writer(int(file.handle()), 0);
                const auto drained = [&] {
                    for (int i = 0; i < kSlowStepMs && writer.pending() > 0; ++i)
                        ::usleep(1000);
                    return writer.pending() == 0;
                };
                writer.append(body.constData(), 1);
                if (!drained())
                    code = 2;
                // The writer sleeps with its one block empty; room for that block's worth and no more.
                char text[64] = {};
                const int fd = ::open("/proc/self/statm", O_RDONLY);
                const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
                if (fd >= 0)
                    ::close(fd);
                const qint64 pages = got > 0 ? std::atoll(text) : 0;
                const rlim_t cap = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + FileWriter::BlockSize / 2);
                const rlimit limit{cap, cap};
                if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                    code = 3;
                else if (writer.append(body.constData(), body.size()))
                    code = 4;
                else if (writer.error() != QString::fromLocal8Bit(std::strerror(ENOMEM)))
                    code = 5;
                else if (!drained())
                    code = 6;
            }
            ::_exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QTEST_MAIN(tst_DownloadWriter)
#include "tst_downloadwriter.moc"
