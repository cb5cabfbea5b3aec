// Download jobs against the local store: complete files, pause and resume, and every way a
// transfer can fail ending stopped with a text that says why, the file kept and no notice.
#include "devstore/DevStore.h"
#include "downloads/DownloadCURL.h"
#include "platform/CurlTransfer.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "support/RawHttpServer.h"
#include "support/SelfSignedTlsServer.h"

#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * 1024;

// Answers each request with the next scripted reply; a held reply keeps the connection open after
// its bytes, so a body can stall part-way for as long as the test likes.
class ScriptedServer : public QTcpServer
{
public:
    struct Answer
    {
        QByteArray bytes;
        bool hold = false;
        int busyMs = 0; // the event loop is held this long once the bytes are out, as a busy window does
    };
    QList<Answer> script;
    QList<QByteArray> requests;

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            QByteArray buf = s->property("buf").toByteArray() + s->readAll();
            s->setProperty("buf", buf);
            if (!buf.contains("\r\n\r\n") || s->property("answered").toBool())
                return;
            s->setProperty("answered", true);
            requests << buf;
            const Answer a = script.isEmpty() ? Answer{} : script.takeFirst();
            s->write(a.bytes);
            if (a.busyMs > 0) {
                s->flush();
                QThread::msleep(a.busyMs);
            }
            if (!a.hold)
                s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
};
} // namespace

class tst_DownloadJob : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void completeFileIsByteIdentical();
    void pauseThenStartIsByteIdentical();
    void finishedJobStartedAgainEndsDoneWithSameBytes();
    void finishedFileIsNeverEmptiedByAFailedRefetch_data();
    void finishedFileIsNeverEmptiedByAFailedRefetch();
    void finishedFileIsReplacedOnlyByACompleteRefetch_data();
    void finishedFileIsReplacedOnlyByACompleteRefetch();
    void errorReplyLeavesNoFileAndTheRetryKeepsTheName_data();
    void errorReplyLeavesNoFileAndTheRetryKeepsTheName();
    void startWhileStillRunningKeepsOneWriter();
    void secondJobForSameFileGetsNumberedName();
    void resumeWhenFileWasDeletedFetchesAnew();

    void failureEndsStopped_data();
    void failureEndsStopped();
    void serverErrorEndsStopped();
    void serverThatLiesAboutItsLengthEndsStopped();
    void resumeThatServerDoesNotHonourFetchesWholeFile_data();
    void resumeThatServerDoesNotHonourFetchesWholeFile();
    void refusedReplyThatArrivedWholeEndsAtOnce_data();
    void refusedReplyThatArrivedWholeEndsAtOnce();
    void diskFullEndsStopped_data();
    void diskFullEndsStopped();
    void fileDeletedUnderTransferEndsStopped();
    void programExitEndsEveryTransferAtOnce();
    void droppedConnectionEndsStoppedAndResumes(); // last: replaces the store

private:
    WorkThread *startJob(const QString &url);
    bool waitEnd(WorkThread *job, int ms = 20000);
    QByteArray onDisk(const WorkThread *job) const;
    QString downloads() const { return home.filePath("Downloads"); }

    QTemporaryDir home;
    std::unique_ptr<DevStore> store;
};

void tst_DownloadJob::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    QDir().mkpath(downloads());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads());
    store = std::make_unique<DevStore>();
    QVERIFY(store->start(0));
}

void tst_DownloadJob::init()
{
    QDir(downloads()).removeRecursively();
    QDir().mkpath(downloads());
    store->setTransferRate(0);
    store->clearRequests();
}

void tst_DownloadJob::cleanup()
{
    DownloadJobList::instance().clearForTests();
}

WorkThread *tst_DownloadJob::startJob(const QString &url)
{
    auto *job = new WorkThread;
    job->u = url;
    job->fileID = "1";
    job->title = "Test file";
    job->productID = "1";
    DownloadJobList::instance().append(job);
    job->Run();
    return job;
}

bool tst_DownloadJob::waitEnd(WorkThread *job, int ms)
{
    if (!job->isRunning())
        return true;
    QSignalSpy ended(job, &WorkThread::runEnded);
    return ended.wait(ms);
}

QByteArray tst_DownloadJob::onDisk(const WorkThread *job) const
{
    QFile f(QDir(downloads()).filePath(job->DiskFileName));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void tst_DownloadJob::completeFileIsByteIdentical()
{
    store->setFileSize("1", 3 * MB + 17);
    WorkThread *job = startJob(store->fileUrl("1", 2));
    QVERIFY(job->isActive());
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(!job->isActive());
    QCOMPARE(job->DiskFileName, QStringLiteral("Dusty_Breaks_Vol_1_Part2.zip"));
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 2, 3 * MB + 17));
}

void tst_DownloadJob::pauseThenStartIsByteIdentical()
{
    const qint64 size = 2 * MB;
    store->setFileSize("1", size);
    store->setTransferRate(1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QTRY_VERIFY(!job->DiskFileName.isEmpty()); // named when the store's reply starts
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 200 * KB, 10000);
    QVERIFY(job->DownloadStatus.contains("MB of 2 MB"));

    job->Cancel();
    QVERIFY(!job->isActive());
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    const qint64 kept = QFileInfo(path).size();
    QVERIFY(kept > 0 && kept < size);

    store->setTransferRate(0);
    store->clearRequests();
    job->Restart();
    QVERIFY(job->Resume);
    QVERIFY(job->isActive());
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QFileInfo(path).fileName());
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 1, size));
    const QList<DevStore::Request> asked = store->fileRequests();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().header("Range"), QStringLiteral("bytes=%1-").arg(kept));
}

void tst_DownloadJob::finishedJobStartedAgainEndsDoneWithSameBytes()
{
    store->setFileSize("2", 300 * KB);
    WorkThread *job = startJob(store->fileUrl("2", 1));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));

    store->clearRequests();
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(onDisk(job) == DevStore::fileBytes("2", 1, 300 * KB));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files).size(), 1);
    // The store's 416 names the file's own length: nothing is fetched again.
    QCOMPARE(store->fileRequests().size(), 1);
    QCOMPARE(store->fileRequests().first().header("Range"), QStringLiteral("bytes=%1-").arg(300 * KB));
}

void tst_DownloadJob::finishedFileIsNeverEmptiedByAFailedRefetch_data()
{
    QTest::addColumn<QList<QByteArray>>("answers"); // to the resume, then to the refetch
    QTest::addColumn<QString>("status");
    const QByteArray body = DevStore::fileBytes("9", 2, 48 * KB);
    const QByteArray whole = RawHttpServer::reply(200, body);
    const QByteArray rangeEnd = "Content-Range: bytes */" + QByteArray::number(body.size());
    QTest::newRow("416 naming the file's length") << QList<QByteArray>{RawHttpServer::reply(416, "", {rangeEnd})}
                                                  << "Download done.";
    QTest::newRow("416 with a body, naming the file's length")
        << QList<QByteArray>{RawHttpServer::reply(416, "<html>Range Not Satisfiable</html>", {rangeEnd})}
        << "Download done.";
    QTest::newRow("range ignored, refetch cut before its reply") << QList<QByteArray>{whole, QByteArray()}
                                                                 << "Download failed: ";
    QTest::newRow("range ignored, refetch answered 503")
        << QList<QByteArray>{whole, RawHttpServer::reply(503, "busy")}
        << "Download failed: the server answered with HTTP status 503.";
    QTest::newRow("416 naming another length, refetch cut")
        << QList<QByteArray>{RawHttpServer::reply(416, "", {"Content-Range: bytes */999999"}), QByteArray()}
        << "Download failed: ";
    QTest::newRow("refetch headers, then cut before the body")
        << QList<QByteArray>{whole, QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 49152\r\n\r\n")}
        << "Download failed: ";
}

void tst_DownloadJob::finishedFileIsNeverEmptiedByAFailedRefetch()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, status);
    const QByteArray body = DevStore::fileBytes("9", 2, 48 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(200, body));
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));

    server.queueReplies(answers);
    job->Restart();
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith(status), qPrintable(job->DownloadStatus));
    QVERIFY(!job->isActive());
    QCOMPARE(server.requests().size(), 1 + answers.size());
    QVERIFY(onDisk(job) == body); // the complete file stays complete
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pack.zip"});
}

// The start icon on a finished row whose server will not continue the file: the refetch goes into a
// file of its own, and the finished file changes only when a whole new body is there.
void tst_DownloadJob::finishedFileIsReplacedOnlyByACompleteRefetch_data()
{
    QTest::addColumn<QByteArray>("resumeAnswer");
    QTest::addColumn<QByteArray>("refetchAnswer");
    QTest::addColumn<bool>("pauseMidBody");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("replaced");
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: 3000000\r\n\r\n";
    const QByteArray cutAtAThird = head + fresh.left(1000000);
    const QByteArray whole = RawHttpServer::reply(200, fresh);
    QTest::newRow("200 ignoring the range, refetch cut at a third")
        << whole << cutAtAThird << false << "Download failed: " << false;
    QTest::newRow("206 from the wrong byte, refetch cut at a third")
        << RawHttpServer::reply(206, fresh, {"Content-Range: bytes 0-2999999/3000000"}) << cutAtAThird << false
        << "Download failed: " << false;
    QTest::newRow("416 without a total, refetch cut at a third")
        << RawHttpServer::reply(416, "") << cutAtAThird << false << "Download failed: " << false;
    QTest::newRow("200 ignoring the range, paused during the refetch")
        << whole << cutAtAThird << true << "Download was stopped." << false;
    QTest::newRow("200 ignoring the range, refetch complete") << whole << whole << false << "Download done." << true;
}

void tst_DownloadJob::finishedFileIsReplacedOnlyByACompleteRefetch()
{
    QFETCH(QByteArray, resumeAnswer);
    QFETCH(QByteArray, refetchAnswer);
    QFETCH(bool, pauseMidBody);
    QFETCH(QString, status);
    QFETCH(bool, replaced);
    const QByteArray old = DevStore::fileBytes("9", 4, 3000000);
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{RawHttpServer::reply(200, old)}, {resumeAnswer}, {refetchAnswer, pauseMidBody}};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    const QString path = QDir(downloads()).filePath("Pack.zip");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    job->Restart();
    if (pauseMidBody) {
        // The stalled refetch has taken its third: stop it there.
        QTRY_VERIFY_WITH_TIMEOUT(job->DownloadStatus.startsWith("1MB of 3 MB"), 20000);
        job->Cancel();
    }
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith(status), qPrintable(job->DownloadStatus));
    QCOMPARE(server.requests.size(), 3);
    QVERIFY(server.requests.at(1).contains("Range: bytes=3000000-"));
    QVERIFY(!server.requests.at(2).contains("Range:"));
    QVERIFY(onDisk(job) == (replaced ? fresh : old));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640)); // a replaced file keeps what the user set
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Pack.zip"});
}

void tst_DownloadJob::errorReplyLeavesNoFileAndTheRetryKeepsTheName_data()
{
    QTest::addColumn<int>("failure");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

void tst_DownloadJob::errorReplyLeavesNoFileAndTheRetryKeepsTheName()
{
    QFETCH(int, failure);
    const QByteArray body = DevStore::fileBytes("9", 3, 20 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    server.queueReplies({RawHttpServer::reply(failure, "<html>error page</html>")});
    server.setReply(RawHttpServer::reply(200, body));

    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download failed: the server answered with HTTP status %1.").arg(failure));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack.zip"));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pack.zip"});
    QVERIFY(onDisk(job) == body);

    // A new job for the same address after an error reply: the name is still free.
    QVERIFY(QFile::remove(QDir(downloads()).filePath("Pack.zip")));
    server.queueReplies({RawHttpServer::reply(failure, "<html>error page</html>")});
    WorkThread *failed = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(failed));
    WorkThread *second = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(second));
    QCOMPARE(second->DiskFileName, QStringLiteral("Pack.zip"));
}

void tst_DownloadJob::startWhileStillRunningKeepsOneWriter()
{
    store->setFileSize("1", 1 * MB);
    store->setTransferRate(1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 3));
    QTRY_VERIFY(job->DownloadStatus.contains("MB of"));
    job->Cancel();
    job->Restart(); // before the transfer saw the flag
    QVERIFY(job->isActive());
    store->setTransferRate(0);
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(store->fileRequests().size(), 1);
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 3, 1 * MB));
}

void tst_DownloadJob::secondJobForSameFileGetsNumberedName()
{
    WorkThread *a = startJob(store->fileUrl("1", 1));
    WorkThread *b = startJob(store->fileUrl("1", 1));
    QVERIFY(waitEnd(a));
    QVERIFY(waitEnd(b));
    QCOMPARE(a->DiskFileName, QStringLiteral("Dusty_Breaks_Vol_1_Part1.zip"));
    QCOMPARE(b->DiskFileName, QStringLiteral("Dusty_Breaks_Vol_1_Part1-1.zip"));
    QVERIFY(onDisk(a) == onDisk(b));
}

void tst_DownloadJob::resumeWhenFileWasDeletedFetchesAnew()
{
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QVERIFY(waitEnd(job));
    QVERIFY(QFile::remove(QDir(downloads()).filePath(job->DiskFileName)));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Dusty_Breaks_Vol_1_Part1.zip"));
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 1, store->fileSize("1", 1)));
}

void tst_DownloadJob::failureEndsStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("connection refused") << "refused" << "Download failed: ";
    QTest::newRow("HTTP 404") << "404" << "Download failed: the server answered with HTTP status 404.";
    // The transfer library's own message, as it comes.
    QTest::newRow("malformed address") << "malformed" << "Download failed: URL";
    QTest::newRow("self-signed certificate") << "tls" << "Download failed: SSL certificate problem";
    QTest::newRow("file address") << "file" << "Download failed: only http and https addresses can be downloaded.";
    QTest::newRow("ftp address") << "ftp" << "Download failed: only http and https addresses can be downloaded.";
}

void tst_DownloadJob::failureEndsStopped()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    SelfSignedTlsServer tls;
    QVERIFY(tls.start());
    QString url;
    if (kind == "refused") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/files/Pack.zip").arg(probe.serverPort());
        probe.close();
    } else if (kind == "404") {
        url = store->baseUrl() + "/files/1/1/Missing.zip";
    } else if (kind == "malformed") {
        url = store->baseUrl() + "/files/1/1/Pack .zip";
    } else if (kind == "tls") {
        url = tls.url("/files/Pack.zip");
    } else if (kind == "file") {
        url = "file:///etc/hostname";
    } else {
        url = "ftp://127.0.0.1/Pack.zip";
    }
    WorkThread *job = startJob(url);
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith(expected), qPrintable(job->DownloadStatus));
    QVERIFY(job->DownloadStatus.size() > QStringLiteral("Download failed: ").size());
    QVERIFY(!job->isActive());
    QVERIFY(!DownloadJobList::instance().DownloadInProgress());
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{}); // nothing was saved
}

void tst_DownloadJob::serverErrorEndsStopped()
{
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(500, "<html>Internal error</html>"));
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download failed: the server answered with HTTP status 500."));
    QVERIFY(!job->isActive());
    QVERIFY(!QFileInfo::exists(QDir(downloads()).filePath("Pack.zip"))); // no error page, no empty file
}

void tst_DownloadJob::serverThatLiesAboutItsLengthEndsStopped()
{
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(500, 'x'));
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    QVERIFY(!job->isActive());
    QCOMPARE(onDisk(job), QByteArray(500, 'x')); // kept for a later resume
}

void tst_DownloadJob::resumeThatServerDoesNotHonourFetchesWholeFile_data()
{
    QTest::addColumn<QByteArray>("answer");
    const QByteArray body = DevStore::fileBytes("9", 1, 64 * KB);
    QTest::newRow("ignores the range") << RawHttpServer::reply(200, body);
    QTest::newRow("part from the wrong byte")
        << RawHttpServer::reply(206, body, {"Content-Range: bytes 0-65535/65536"});
}

void tst_DownloadJob::resumeThatServerDoesNotHonourFetchesWholeFile()
{
    QFETCH(QByteArray, answer);
    const QByteArray body = DevStore::fileBytes("9", 1, 64 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(200, body));
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));

    // Half the file on disk, and wrong bytes at its end that a mere append would keep.
    QFile f(QDir(downloads()).filePath(job->DiskFileName));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(32 * KB));
    f.seek(32 * KB - 4);
    f.write("XXXX");
    f.close();

    server.setReply(answer);
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(onDisk(job) == body);
    QCOMPARE(server.requests().size(), 3);
    QVERIFY(server.requests().at(1).contains("Range: bytes=32768-"));
    QVERIFY(!server.requests().at(2).contains("Range:"));
}

void tst_DownloadJob::refusedReplyThatArrivedWholeEndsAtOnce_data()
{
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");
    const QByteArray body = DevStore::fileBytes("9", 2, 4 * KB);
    QTest::newRow("404 small page") << false << RawHttpServer::reply(404, "<html>Not Found</html>")
                                    << "Download failed: the server answered with HTTP status 404.";
    QTest::newRow("500 small page") << false << RawHttpServer::reply(500, "<html>Internal error</html>")
                                    << "Download failed: the server answered with HTTP status 500.";
    QTest::newRow("200 ignoring the range on a resume") << true << RawHttpServer::reply(200, body)
                                                        << "Download done.";
}

// A small reply is all in before the job refuses its body; the job must then end at once even when
// its window was too busy to refuse it within libcurl's own check (about a second) of a paused
// transfer, after which nothing else would look at the transfer again.
void tst_DownloadJob::refusedReplyThatArrivedWholeEndsAtOnce()
{
    QFETCH(bool, resume);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    const QByteArray body = DevStore::fileBytes("9", 2, 4 * KB);
    const QByteArray whole = RawHttpServer::reply(200, body);
    const int busyMs = 2500;
    ScriptedServer server; // each reply in one write; the connection left open, as keep-alive servers do
    QVERIFY(server.start());
    WorkThread *job = nullptr;
    if (resume) {
        server.script = {{whole}};
        job = startJob(server.url("/files/Pack.zip"));
        QVERIFY(waitEnd(job));
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
        QFile f(QDir(downloads()).filePath(job->DiskFileName));
        QVERIFY(f.resize(2 * KB));
    }
    server.script += {answer, true, busyMs};
    server.script += {whole, true};
    QElapsedTimer clock;
    clock.start();
    if (job)
        job->Restart();
    else
        job = startJob(server.url("/files/Pack.zip"));
    // Far below the stall, which lasts until the job is dropped.
    QVERIFY2(waitEnd(job, 20000), "the job did not end");
    qInfo("ended %lld ms after the start", clock.elapsed());
    QCOMPARE(job->DownloadStatus, expected);
    QVERIFY(!job->isActive());
    if (resume) {
        QVERIFY(onDisk(job) == body);
        QCOMPARE(server.requests.size(), 3); // the whole file, the refused resume, the refetch
        QVERIFY(server.requests.at(1).contains("Range: bytes=2048-"));
        QVERIFY(!server.requests.at(2).contains("Range:"));
    } else {
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
}

void tst_DownloadJob::diskFullEndsStopped_data()
{
    QTest::addColumn<qint64>("room");
    QTest::newRow("full after half a megabyte") << 512 * KB;
    QTest::newRow("full from the first byte") << qint64(0);
}

void tst_DownloadJob::diskFullEndsStopped()
{
    QFETCH(qint64, room);
    store->setFileSize("1", 2 * MB);
    // The address's own name is taken: the job's name is the numbered one, and stays its name.
    QFile taken(QDir(downloads()).filePath("Dusty_Breaks_Vol_1_Part1.zip"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    struct rlimit small = old;
    small.rlim_cur = rlim_t(room);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    const bool ended = waitEnd(job);
    ::setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(ended);
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: the file could not be written (File too large)"), qPrintable(job->DownloadStatus));
    QVERIFY(!job->isActive());
    QCOMPARE(job->DiskFileName, QStringLiteral("Dusty_Breaks_Vol_1_Part1-1.zip"));
    const QFileInfo kept(QDir(downloads()).filePath(job->DiskFileName));
    if (room > 0)
        QVERIFY(kept.size() > 0 && kept.size() <= room);
    else
        QVERIFY(!kept.exists()); // a file that holds nothing is not left behind

    // Room again: the start icon continues the kept file, under the job's name.
    QVERIFY(taken.remove());
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Dusty_Breaks_Vol_1_Part1-1.zip"));
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 1, 2 * MB));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{job->DiskFileName});
}

void tst_DownloadJob::fileDeletedUnderTransferEndsStopped()
{
    store->setFileSize("1", 2 * MB);
    store->setTransferRate(1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QTRY_VERIFY(!job->DiskFileName.isEmpty()); // named when the store's reply starts
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY(QFileInfo(path).size() > 100 * KB);
    QVERIFY(QFile::remove(path));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download failed: the file was deleted."));
    QVERIFY(!job->isActive());
}

void tst_DownloadJob::programExitEndsEveryTransferAtOnce()
{
    store->setFileSize("1", 4 * MB);
    store->setTransferRate(512 * KB);
    WorkThread *listed = startJob(store->fileUrl("1", 1));
    WorkThread *removed = startJob(store->fileUrl("1", 2));
    // Both under way, with bytes on disk (the status counts bytes received, not yet written).
    QTRY_VERIFY(!listed->DiskFileName.isEmpty() && !removed->DiskFileName.isEmpty());
    const QString listedPath = QDir(downloads()).filePath(listed->DiskFileName);
    const QString removedPath = QDir(downloads()).filePath(removed->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(listedPath).size() > 0 && QFileInfo(removedPath).size() > 0, 20000);
    QPointer<WorkThread> removedAlive(removed);
    DownloadJobList::instance().remove(removed); // still ending its transfer
    QVERIFY(removedAlive && removed->isRunning());
    QSignalSpy listedEnded(listed->d, &CurlTransfer::Finished);
    QSignalSpy removedEnded(removed->d, &CurlTransfer::Finished);

    DownloadJobList::instance().releaseAll(); // what the quit does
    // At once: no job runs or counts as active, and the list says stopped.
    QVERIFY(!listed->isRunning() && !listed->isActive());
    QVERIFY(!removedAlive || !removedAlive->isRunning());
    QCOMPARE(listed->DownloadStatus, QStringLiteral("Download was stopped."));

    // The transfers end cut short, long before the store could have sent the files (8 s each),
    // and what reached the disk is the start of each file, ready to be resumed.
    QVERIFY(listedEnded.wait(20000));
    QVERIFY(removedEnded.count() == 1 || removedEnded.wait(20000));
    QCOMPARE(listedEnded.first().first().toInt(), int(CurlTransfer::AbortedByCallback));
    QCOMPARE(removedEnded.first().first().toInt(), int(CurlTransfer::AbortedByCallback));
    for (const auto &[path, fileNo] : {std::pair{listedPath, 1}, std::pair{removedPath, 2}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray kept = f.readAll();
        QVERIFY2(kept.size() > 0 && kept.size() < 4 * MB, qPrintable(QString::number(kept.size())));
        QVERIFY(kept == DevStore::fileBytes("1", fileNo, 4 * MB).left(kept.size()));
    }
}

void tst_DownloadJob::droppedConnectionEndsStoppedAndResumes()
{
    store->setFileSize("1", 2 * MB);
    store->setTransferRate(1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QTRY_VERIFY(!job->DiskFileName.isEmpty()); // named when the store's reply starts
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY(QFileInfo(path).size() > 100 * KB);
    const quint16 port = store->port();
    store.reset(); // the store goes away mid-transfer
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    QVERIFY(!job->isActive());
    const qint64 kept = QFileInfo(path).size();
    QVERIFY(kept > 0 && kept < 2 * MB);

    store = std::make_unique<DevStore>();
    QVERIFY(store->start(port));
    store->setFileSize("1", 2 * MB);
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 1, 2 * MB));
}

QTEST_MAIN(tst_DownloadJob)
#include "tst_downloadjob.moc"
