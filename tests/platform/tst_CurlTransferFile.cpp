// Transfers whose body goes into a file off the event loop: the hooks still run on the loop, in
// order, Finished comes once with every byte taken on disk, and stopping, refusing or dropping a
// transfer mid-body ends it cleanly, against the local store.
#include "devstore/DevStore.h"
#include "platform/CurlTransfer.h"
#include "platform/FileWriter.h"
#include "platform/RuntimeException.h"
#include "support/RawHttpServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

constexpr qint64 MB = 1024 * 1024;
// The program's own limit of unwritten bytes, put back after each test.
const qint64 usualLimit = CurlTransfer::MaxUnwritten;

class FileTransfer : public CurlTransfer
{
public:
    explicit FileTransfer(QFile *target) : file(target) { setBodyToFile(true); }

    QFile *file;
    QStringList hooks;          // in the order they ran
    bool offTheLoop = false;    // a hook ran on another thread
    bool refuse = false;
    bool throwAtBody = false;
    qint64 sizeAtFinished = -1; // the file's size when Finished came
    qint64 mostHeld = 0;        // the writers' memory at its highest seen by a progress report
    qint64 lastNow = -1;        // the bytes received, as the last progress report said

protected:
    void HeadersReceived(int status, qint64, qint64) override
    {
        note(QStringLiteral("headers %1").arg(status));
    }
    BodyFile BodyStarts() override
    {
        note(QStringLiteral("body"));
        if (throwAtBody)
            throw IOException(QStringLiteral("No space left on device"));
        if (refuse)
            return {};
        return {file->handle(), 0};
    }
    bool Progress(qint64, qint64 dlNow, qint64, qint64) override
    {
        lastNow = dlNow;
        offTheLoop = offTheLoop || QThread::currentThread() != qApp->thread();
        mostHeld = std::max(mostHeld, FileWriter::heldBytes());
        return false;
    }

private:
    void note(const QString &hook)
    {
        offTheLoop = offTheLoop || QThread::currentThread() != qApp->thread();
        hooks << hook;
    }
};

} // namespace

class tst_CurlTransferFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    DevStore store;
    QFile file;

    QByteArray onDisk()
    {
        QFile f(file.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void recordSizeAtFinished(FileTransfer &t)
    {
        connect(&t, &CurlTransfer::Finished, this, [this, &t] { t.sizeAtFinished = QFileInfo(file.fileName()).size(); });
    }

private slots:
    void initTestCase() { QVERIFY(store.start(0)); }
    void init()
    {
        store.setTransferRate(0);
        CurlTransfer::MaxUnwritten = usualLimit;
        file.close();
        file.setFileName(dir.filePath("body.bin"));
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    }
    void cleanup() { CurlTransfer::MaxUnwritten = usualLimit; }

    void wholeBodyOnDiskBeforeFinished_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("usual limit") << usualLimit;
        QTest::newRow("held back after every piece") << qint64(1);
    }
    void wholeBodyOnDiskBeforeFinished()
    {
        QFETCH(qint64, limit);
        CurlTransfer::MaxUnwritten = limit;
        const qint64 size = 24 * MB + 5;
        store.setFileSize("1", size);
        FileTransfer t(&file);
        recordSizeAtFinished(t);
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(store.fileUrl("1", 1));
        t.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(t.result(), int(CurlTransfer::Ok));
        QCOMPARE(t.hooks, QStringList({"headers 200", "body"}));
        QVERIFY(!t.offTheLoop);
        QCOMPARE(t.sizeAtFinished, size);
        // Reports come at most so often, but the last count is always told before the end.
        QCOMPARE(t.lastNow, size);
        QVERIFY(onDisk() == DevStore::fileBytes("1", 1, size));
        QVERIFY(t.fileError().isEmpty());
        QVERIFY(!t.isRunning());
        QCOMPARE(finished.size(), 1);
    }

    // The writer's memory, spare blocks included, stays within the limit of unwritten bytes and
    // what one received piece adds to it, and all of it is given back by the time the transfer
    // says it ended.
    void writerMemoryBoundedAndGivenBack_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("usual limit") << usualLimit;
        QTest::newRow("held back after every piece") << qint64(1);
    }
    void writerMemoryBoundedAndGivenBack()
    {
        QFETCH(qint64, limit);
        CurlTransfer::MaxUnwritten = limit;
        QCOMPARE(FileWriter::heldBytes(), 0);
        const qint64 size = 96 * MB + 7;
        store.setFileSize("1", size);
        FileTransfer t(&file);
        qint64 heldAtFinished = -1;
        connect(&t, &CurlTransfer::Finished, this, [&] { heldAtFinished = FileWriter::heldBytes(); });
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(store.fileUrl("1", 1));
        t.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(t.result(), int(CurlTransfer::Ok));
        QVERIFY(onDisk() == DevStore::fileBytes("1", 1, size));
        QVERIFY(t.mostHeld > 0);
        QVERIFY2(t.mostHeld <= limit + 3 * FileWriter::BlockSize, qPrintable(QString::number(t.mostHeld)));
        QCOMPARE(heldAtFinished, 0);
    }

    // Stopped at once, or in the middle of the body: Finished once, and what the file holds then
    // is a beginning of the body that stays as it is.
    void stopEndsOnceWithTheTakenBytesOnDisk_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("right after start") << true;
        QTest::newRow("in the middle of the body") << false;
    }
    void stopEndsOnceWithTheTakenBytesOnDisk()
    {
        QFETCH(bool, atOnce);
        const qint64 size = 8 * MB;
        store.setFileSize("1", size);
        store.setTransferRate(4 * MB);
        FileTransfer t(&file);
        recordSizeAtFinished(t);
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(store.fileUrl("1", 1));
        t.start();
        if (!atOnce)
            QTRY_VERIFY(QFileInfo(file.fileName()).size() > 0);
        t.cancel();
        QVERIFY(finished.wait(10000));
        QCOMPARE(t.result(), int(CurlTransfer::AbortedByCallback));
        QVERIFY(!t.isRunning());
        const QByteArray kept = onDisk();
        QCOMPARE(qint64(kept.size()), t.sizeAtFinished);
        QVERIFY(kept.size() < size);
        QVERIFY(kept == DevStore::fileBytes("1", 1, size).left(kept.size()));
        if (atOnce)
            QVERIFY(!t.hooks.contains("body"));
        // A whole transfer after it, through the same thread and writer path: whatever the stopped
        // one could still have done would have happened by its end.
        QFile other(dir.filePath("later.bin"));
        QVERIFY(other.open(QIODevice::ReadWrite | QIODevice::Truncate));
        store.setTransferRate(0);
        FileTransfer later(&other);
        QSignalSpy laterFinished(&later, &CurlTransfer::Finished);
        later.setUrl(store.fileUrl("1", 1));
        later.start();
        QVERIFY(laterFinished.wait(kSlowStepMs));
        QCOMPARE(later.result(), int(CurlTransfer::Ok));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(onDisk().size(), kept.size());
    }

    // A body refused, or a hook that fails at the body (the error surfaces on the loop after
    // Finished): the transfer ends and nothing reaches the file.
    void bodyRefusedOrHookFailed_data()
    {
        QTest::addColumn<bool>("throwing");
        QTest::addColumn<bool>("small");
        QTest::addColumn<int>("result");
        QTest::newRow("refused") << false << false << int(CurlTransfer::WriteError);
        QTest::newRow("hook throws") << true << false << int(CurlTransfer::AbortedByCallback);
        // All of it in before the refusal: nothing more comes to make libcurl notice it.
        QTest::newRow("refused, the whole reply already in") << false << true << int(CurlTransfer::WriteError);
    }
    void bodyRefusedOrHookFailed()
    {
        QFETCH(bool, throwing);
        QFETCH(bool, small);
        QFETCH(int, result);
        store.setFileSize("1", 2 * MB);
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, "<html>a small page</html>"));
        FileTransfer t(&file);
        t.refuse = true;
        t.throwAtBody = throwing;
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(small ? server.url("/files/Pack.zip") : store.fileUrl("1", 1));
        t.start();
        if (throwing)
            QVERIFY_THROWS_EXCEPTION(IOException, finished.wait(10000));
        else
            QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(t.result(), result);
        QCOMPARE(t.hooks, QStringList({"headers 200", "body"}));
        QCOMPARE(QFileInfo(file.fileName()).size(), 0);
    }

    // A 206 goes into the file only within the range its headers name; one whose range cannot be
    // read is no part of anything. Trailers after a chunked body change nothing the headers said.
    void partWrittenOnlyWithinTheRangeItNames_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("end"); // as contentRangeEnd() reads it
        QTest::addColumn<qint64>("total");
        const QByteArray body = DevStore::fileBytes("9", 1, 30);
        const auto part = [&](const QByteArray &range) {
            return RawHttpServer::reply(206, body, {"ETag: \"a\"", "Content-Range: " + range});
        };
        QTest::newRow("the range whole") << part("bytes 0-29/30") << qint64(30) << qint64(29) << qint64(30);
        QTest::newRow("running past its range") << part("bytes 0-9/30") << qint64(10) << qint64(9) << qint64(30);
        QTest::newRow("of no total") << part("bytes 0-29/*") << qint64(30) << qint64(29) << qint64(-1);
        QTest::newRow("no last byte") << part("bytes 0-/30") << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("a last byte before the first") << part("bytes 5-4/30") << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("a last byte past the total") << part("bytes 0-39/30") << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("a garbled figure") << part("bytes 0-2x/30") << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("a signed figure") << part("bytes +0-29/30") << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("chunked, trailers naming another range and version")
            << "HTTP/1.1 206 Partial\r\nETag: \"a\"\r\nContent-Range: bytes 0-29/30\r\nTransfer-Encoding: chunked\r\n\r\n1e\r\n"
                   + body + "\r\n0\r\nContent-Range: bytes 0-9/10\r\nETag: \"t\"\r\n\r\n"
            << qint64(30) << qint64(29) << qint64(30);
    }
    void partWrittenOnlyWithinTheRangeItNames()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, written);
        QFETCH(qint64, end);
        QFETCH(qint64, total);
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(reply);
        FileTransfer t(&file);
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(server.url("/files/Pack.zip"));
        t.start();
        QVERIFY(finished.wait(kSlowStepMs));
        QCOMPARE(onDisk(), DevStore::fileBytes("9", 1, 30).left(written));
        QCOMPARE(t.result(), written == 30 ? int(CurlTransfer::Ok) : int(CurlTransfer::WriteError));
        QCOMPARE(t.bodyOverran(), written < 30);
        QCOMPARE(t.contentRangeEnd(), end);
        QCOMPARE(t.contentRangeTotal(), total);
        QCOMPARE(t.replyETag(), QByteArray("\"a\""));
    }

    // Dropped while its body streams (program exit): nothing is left running, and the transfers'
    // thread carries the next one.
    void droppedMidBodyThenAnotherRuns()
    {
        const qint64 size = 8 * MB;
        store.setFileSize("1", size);
        store.setTransferRate(4 * MB);
        for (int i = 0; i < 4; ++i) {
            auto t = std::make_unique<FileTransfer>(&file);
            t->setUrl(store.fileUrl("1", 1));
            t->start();
            QTRY_VERIFY(QFileInfo(file.fileName()).size() > 0);
            t.reset();
            QVERIFY(file.resize(0));
        }
        store.setTransferRate(0);
        FileTransfer next(&file);
        QSignalSpy finished(&next, &CurlTransfer::Finished);
        next.setUrl(store.fileUrl("1", 1));
        next.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(next.result(), int(CurlTransfer::Ok));
        QVERIFY(onDisk() == DevStore::fileBytes("1", 1, size));
    }
};

QTEST_GUILESS_MAIN(tst_CurlTransferFile)
#include "tst_CurlTransferFile.moc"
