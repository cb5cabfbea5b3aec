// Download jobs against the local store: complete files, pause and resume, and every way a
// transfer can fail ending stopped with a text that says why, the file kept and no notice.
#include "devstore/DevStore.h"
#include "downloads/DownloadCURL.h"
#include "platform/CurlTransfer.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "support/TestJobs.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedServer.h"
#include "support/SelfSignedTlsServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <sys/file.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * 1024;
} // namespace

class tst_DownloadJob : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void completeFileIsByteIdentical();
    void pauseThenStartIsByteIdentical_data();
    void pauseThenStartIsByteIdentical();
    void finishedJobStartedAgainEndsDoneWithSameBytes();
    void finishedFileIsNeverEmptiedByAFailedRefetch_data();
    void finishedFileIsNeverEmptiedByAFailedRefetch();
    void finishedFileIsReplacedOnlyByACompleteRefetch_data();
    void finishedFileIsReplacedOnlyByACompleteRefetch();
    void errorReplyLeavesNoFileAndTheRetryKeepsTheName_data();
    void errorReplyLeavesNoFileAndTheRetryKeepsTheName();
    void startWhileStillRunningKeepsOneWriter();
    void fastPauseAndResumeNeverEndFailed();
    void secondJobForSameFileGetsNumberedName();
    void resumeWhenFileWasDeletedFetchesAnew();
    void resumeNeverTakesAnotherFileOfItsName_data();
    void resumeNeverTakesAnotherFileOfItsName();
    void fileReplacedDuringARefetchIsLeftAlone();
    void resumeNeverJoinsTwoVersionsOfTheFile_data();
    void resumeNeverJoinsTwoVersionsOfTheFile();
    void cutDownloadFromAnOddServerEndsWholeOnItsNextStart_data();
    void cutDownloadFromAnOddServerEndsWholeOnItsNextStart();
    void fileChangedInPlaceStartsOverUnderAFreeName_data();
    void fileChangedInPlaceStartsOverUnderAFreeName();
    void ordinaryActionsOnTheFileAreNoEdit_data();
    void ordinaryActionsOnTheFileAreNoEdit();
    void editsDuringARefetchAreKept_data();
    void editsDuringARefetchAreKept();
    void pausedRefetchGoesOnInItsPartFile_data();
    void pausedRefetchGoesOnInItsPartFile();
    void partFileOfAKilledRunGoesAtTheNextStart();
    void cleanupLeavesEveryFileTheProgramDidNotMake();
    void storeFileOfThePartFormIsSavedUnderAPlainName();
    void partFileThatCannotBeLockedIsNotLeftBehind();
    void freshDownloadAnsweredWithAnotherPartEndsFailed_data();
    void freshDownloadAnsweredWithAnotherPartEndsFailed();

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
    bool waitEnd(WorkThread *job, int ms = kSlowStepMs);
    // A finished Pack.zip (old, of no validator: the start icon asks for no range) whose refetch
    // the server answers with the whole of fresh, held after its first 1,000,000 bytes.
    bool refetchHeldAtOneMB(ScriptedServer &server, const QByteArray &old, const QByteArray &fresh,
                            WorkThread **job);
    QStringList partFiles() const;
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
    // The Downloads folder where the home's settings put it.
    QFile::remove(home.filePath(".config/user-dirs.dirs"));
    QDir(downloads()).removeRecursively();
    QDir().mkpath(downloads());
    store->setTransferRate(0);
    store->setFileServing(DevStore::FileServing::Plain);
    store->setFileVersion(0);
    store->clearRequests();
}

void tst_DownloadJob::cleanup()
{
    DownloadJobList::instance().clearForTests();
}

WorkThread *tst_DownloadJob::startJob(const QString &url)
{
    return startTestJob(url);
}

bool tst_DownloadJob::waitEnd(WorkThread *job, int ms)
{
    return waitJobEnd(job, ms);
}

bool tst_DownloadJob::refetchHeldAtOneMB(ScriptedServer &server, const QByteArray &old,
                                         const QByteArray &fresh, WorkThread **job)
{
    if (!server.start())
        return false;
    server.script = {{RawHttpServer::reply(200, old)},
                     {"HTTP/1.0 200 OK\r\nContent-Length: 3000000\r\n\r\n" + fresh.left(1000000), true}};
    *job = startJob(server.url("/files/Pack.zip"));
    if (!waitEnd(*job) || (*job)->DownloadStatus != QStringLiteral("Download done.")) {
        qWarning("the first run did not end done: %s", qPrintable((*job)->DownloadStatus));
        return false;
    }
    (*job)->Restart();
    if (!QTest::qWaitFor([&] { return server.held && (*job)->DownloadStatus.startsWith("1MB of 3 MB"); },
                         kSlowStepMs)) {
        qWarning("the refetch was not held at 1 MB: %s", qPrintable((*job)->DownloadStatus));
        return false;
    }
    return true;
}

QStringList tst_DownloadJob::partFiles() const
{
    QStringList out;
    for (const QString &name : QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (JobFile::isPartFileName(name))
            out << name;
    return out;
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

// The local store names its version by a strong ETag and weighs the If-Range: the start icon gets
// the rest of the same version, or the whole new one at once, each sent once.
void tst_DownloadJob::pauseThenStartIsByteIdentical_data()
{
    QTest::addColumn<int>("version"); // the store's version at the start icon
    QTest::newRow("the same version") << 0;
    QTest::newRow("a new version meanwhile") << 1;
}

void tst_DownloadJob::pauseThenStartIsByteIdentical()
{
    QFETCH(int, version);
    const qint64 size = 2 * MB;
    store->setFileSize("1", size);
    store->setTransferRate(1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QTRY_VERIFY_WITH_TIMEOUT(!job->DiskFileName.isEmpty(), kSlowStepMs); // named when the store's reply starts
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 200 * KB, kSlowStepMs);
    QVERIFY(job->DownloadStatus.contains("MB of 2 MB"));

    job->Cancel();
    QVERIFY(!job->isActive());
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    const qint64 kept = QFileInfo(path).size();
    QVERIFY(kept > 0 && kept < size);
    // The store names its version as real servers do: a strong ETag, and a date more than a
    // minute before its reply's Date (strong too, should a client go by it).
    QVERIFY2(job->d->replyETag().startsWith('"'), job->d->replyETag().constData());
    const std::optional<qint64> modified = CurlTransfer::httpDate(job->d->replyLastModified());
    const std::optional<qint64> made = CurlTransfer::httpDate(job->d->replyDate());
    QVERIFY2(modified && made && *modified < *made - 60,
             (job->d->replyLastModified() + " / " + job->d->replyDate()).constData());

    store->setTransferRate(0);
    store->setFileVersion(version);
    store->clearRequests();
    const qint64 sentBefore = store->fileBytesSent();
    job->Restart();
    QVERIFY(job->Resume);
    QVERIFY(job->isActive());
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QFileInfo(path).fileName());
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 1 + 100 * version, size));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{job->DiskFileName});
    const QList<DevStore::Request> asked = store->fileRequests();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().header("Range"), QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(asked.first().header("If-Range"), QStringLiteral("\"v0\""));
    // The rest, or the new version whole; beside it at most the paused reply's last pieces, which
    // the store may still have counted after the stop.
    // (The store counts a piece once its write returned, which may be after the job has it.)
    const qint64 expected = version == 0 ? size - kept : size;
    QTRY_VERIFY_WITH_TIMEOUT(store->fileBytesSent() - sentBefore >= expected, kSlowStepMs);
    const qint64 sent = store->fileBytesSent() - sentBefore;
    qInfo("%lld bytes sent for the start icon, %lld on disk before it", sent, kept);
    QVERIFY2(sent <= expected + 64 * KB, qPrintable(QString::number(sent)));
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
    QTest::addColumn<QByteArray>("validator"); // of the first run's reply; none: the start icon refetches
    QTest::addColumn<QList<QByteArray>>("answers"); // to the resume, then to the refetch
    QTest::addColumn<QString>("status");
    const QByteArray body = DevStore::fileBytes("9", 2, 48 * KB);
    const QByteArray etag = "ETag: \"v-a\"";
    const QByteArray rangeEnd = "Content-Range: bytes */" + QByteArray::number(body.size());
    QTest::newRow("416 naming the file's length") << etag << QList<QByteArray>{RawHttpServer::reply(416, "", {rangeEnd})}
                                                  << "Download done.";
    QTest::newRow("416 with a body, naming the file's length")
        << etag << QList<QByteArray>{RawHttpServer::reply(416, "<html>Range Not Satisfiable</html>", {rangeEnd})}
        << "Download done.";
    QTest::newRow("no validator, refetch cut before its reply") << QByteArray() << QList<QByteArray>{QByteArray()}
                                                                << "Download failed: ";
    QTest::newRow("no validator, refetch answered 503")
        << QByteArray() << QList<QByteArray>{RawHttpServer::reply(503, "busy")}
        << "Download failed: the server answered with HTTP status 503.";
    QTest::newRow("416 naming another length, refetch cut")
        << etag << QList<QByteArray>{RawHttpServer::reply(416, "", {"Content-Range: bytes */999999"}), QByteArray()}
        << "Download failed: ";
    QTest::newRow("no validator, refetch headers, then cut before the body")
        << QByteArray() << QList<QByteArray>{QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 49152\r\n\r\n")}
        << "Download failed: ";
}

void tst_DownloadJob::finishedFileIsNeverEmptiedByAFailedRefetch()
{
    QFETCH(QByteArray, validator);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, status);
    const QByteArray body = DevStore::fileBytes("9", 2, 48 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(200, body, validator.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{validator}));
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));

    server.queueReplies(answers);
    job->Restart();
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith(status), qPrintable(job->DownloadStatus));
    QVERIFY(!job->isActive());
    QCOMPARE(server.requests().size(), 1 + answers.size());
    QCOMPARE(server.requests().at(1).contains("Range:"), !validator.isEmpty());
    QVERIFY(onDisk(job) == body); // the complete file stays complete
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pack.zip"});
}

// The start icon on a finished row whose server will not continue the file (it names no validator,
// or answers the range with another part): the refetch goes into a file of its own, and the
// finished file changes only when a whole new body is there.
void tst_DownloadJob::finishedFileIsReplacedOnlyByACompleteRefetch_data()
{
    QTest::addColumn<bool>("firstNamesLength"); // the first run's reply names the file's length
    QTest::addColumn<QByteArray>("validator");  // of the first run's reply; none: no range is asked for
    QTest::addColumn<QByteArray>("resumeAnswer"); // where a range is asked for
    QTest::addColumn<QByteArray>("refetchAnswer");
    QTest::addColumn<bool>("pauseMidBody");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("replaced");
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: 3000000\r\n\r\n";
    const QByteArray cutAtAThird = head + fresh.left(1000000);
    const QByteArray whole = RawHttpServer::reply(200, fresh);
    // Without a length the body ends where the connection closes, cleanly whether whole or not.
    const QByteArray noLength = "HTTP/1.0 200 OK\r\n\r\n";
    const QString unconfirmed = "Download could not be confirmed complete.";
    const QByteArray etag = "ETag: \"v-a\"", none;
    QTest::newRow("refetch cut at a third") << true << none << none << cutAtAThird << false << "Download failed: " << false;
    QTest::newRow("206 from the wrong byte, refetch cut at a third")
        << true << etag << RawHttpServer::reply(206, fresh, {etag, "Content-Range: bytes 0-2999999/3000000"})
        << cutAtAThird << false << "Download failed: " << false;
    QTest::newRow("paused during the refetch")
        << true << none << none << cutAtAThird << true << "Download was stopped." << false;
    QTest::newRow("refetch complete") << true << none << none << whole << false << "Download done." << true;
    QTest::newRow("no length named, refetch closes cleanly at a third")
        << true << none << none << noLength + fresh.left(1000000) << false << unconfirmed << false;
    QTest::newRow("no length named, refetch closes cleanly one byte long")
        << true << none << none << noLength + fresh + "x" << false << unconfirmed << false;
    // The length learned under no validator ties nothing: a longer file cut there looks the same.
    QTest::newRow("no length named, refetch of the length learned before")
        << true << none << none << noLength + fresh << false << unconfirmed << false;
    QTest::newRow("no length ever named, refetch of the same size")
        << false << none << none << noLength + fresh << false << unconfirmed << false;
    // A chunked body that ended with its last chunk is whole; one cut before it fails.
    const auto chunked = [](const QByteArray &bytes, bool last) {
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(bytes.size(), 16) + "\r\n"
            + bytes + "\r\n" + (last ? "0\r\n\r\n" : "");
    };
    QTest::newRow("no length ever named, refetch chunked to its last chunk")
        << false << none << none << chunked(fresh, true) << false << "Download done." << true;
    QTest::newRow("no length ever named, refetch chunked, cut before its last chunk")
        << false << none << none << chunked(fresh, false) << false << "Download failed: " << false;
    QTest::newRow("no length ever named, refetch after an interim reply that named chunked")
        << false << none << none
        << "HTTP/1.1 103 Early Hints\r\nTransfer-Encoding: chunked\r\n\r\n" + noLength + fresh << false << unconfirmed
        << false;
    QTest::newRow("206 of the first half only, from byte 0")
        << true << none << none << RawHttpServer::reply(206, fresh.left(1500000), {"Content-Range: bytes 0-1499999/3000000"})
        << false << unconfirmed << false;
}

void tst_DownloadJob::finishedFileIsReplacedOnlyByACompleteRefetch()
{
    QFETCH(bool, firstNamesLength);
    QFETCH(QByteArray, validator);
    QFETCH(QByteArray, resumeAnswer);
    QFETCH(QByteArray, refetchAnswer);
    QFETCH(bool, pauseMidBody);
    QFETCH(QString, status);
    QFETCH(bool, replaced);
    const QByteArray old = DevStore::fileBytes("9", 4, 3000000);
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    ScriptedServer server;
    QVERIFY(server.start());
    const QByteArray lines = validator.isEmpty() ? QByteArray() : validator + "\r\n";
    const QByteArray first = firstNamesLength ? RawHttpServer::reply(200, old, lines.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{validator})
                                              : "HTTP/1.0 200 OK\r\n" + lines + "\r\n" + old;
    server.script = {{first}};
    if (!validator.isEmpty())
        server.script += {resumeAnswer};
    server.script += {refetchAnswer, pauseMidBody};
    // Made with permissions other than the part file's own. (A chmod after the run would change
    // the file: the job would start over under a free name.)
    const mode_t umaskWas = ::umask(027);
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    const bool ended = waitEnd(job);
    ::umask(umaskWas);
    QVERIFY(ended);
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    const QString path = QDir(downloads()).filePath("Pack.zip");
    struct stat made;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &made) == 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0640));

    job->Restart();
    if (pauseMidBody) {
        // The stalled refetch has taken its third: stop it there.
        QTRY_VERIFY_WITH_TIMEOUT(job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
        job->Cancel();
    }
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith(status), qPrintable(job->DownloadStatus));
    QCOMPARE(server.requests.size(), validator.isEmpty() ? 2 : 3);
    if (!validator.isEmpty())
        QVERIFY(server.requests.at(1).contains("Range: bytes=3000000-"));
    QVERIFY(!server.requests.last().contains("Range:"));
    QVERIFY(onDisk(job) == (replaced ? fresh : old));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640)); // a replaced file keeps what the user set
    // A paused refetch keeps its part file for the start icon.
    const QStringList parts = partFiles();
    QCOMPARE(parts.size(), pauseMidBody ? 1 : 0);
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), parts + QStringList{"Pack.zip"});

    // The finished file is no part file: a link of the part form the user makes to it stays.
    const QString link = QDir(downloads()).filePath(".Pack.zip.part-Ln12Ln");
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0);
    DownloadJobList::removeLeftovers();
    QVERIFY(QFileInfo::exists(link));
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
    QTRY_VERIFY_WITH_TIMEOUT(job->DownloadStatus.contains("MB of"), kSlowStepMs);
    job->Cancel();
    job->Restart(); // before the transfer saw the flag
    QVERIFY(job->isActive());
    store->setTransferRate(0);
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(store->fileRequests().size(), 1);
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 3, 1 * MB));
}

// Pause and start icons a few milliseconds apart, many times over: a pause the transfer has
// already acted on when the start comes ends that run paused and the resume goes on; no run ends
// failed, and the file ends whole.
void tst_DownloadJob::fastPauseAndResumeNeverEndFailed()
{
    const qint64 size = 8 * MB;
    store->setFileSize("1", size);
    store->setTransferRate(2 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 2));
    QStringList ends;
    connect(job, &WorkThread::runEnded, this, [&] { ends << job->DownloadStatus; });
    QTRY_VERIFY_WITH_TIMEOUT(job->DownloadStatus.contains("MB of"), kSlowStepMs);
    QTimer tick; // wakes the waits below however quiet the loop is
    tick.start(2);
    int pairs = 0;
    for (int i = 0; i < 120 && job->isRunning(); ++i, ++pairs) {
        job->Cancel();
        if (i % 2 == 0) {
            // Until the transfer takes the pause (its next progress report) and is on its way
            // out, one pass of the loop at a time.
            QDeadlineTimer deadline(kSlowStepMs);
            while (job->isRunning() && !job->d->stopping && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            QVERIFY(!deadline.hasExpired());
        } else {
            QTest::qWait(i % 5);
        }
        job->Restart();
        QVERIFY(job->isActive());
        QTest::qWait(1 + i % 7);
    }
    store->setTransferRate(0);
    QTRY_VERIFY_WITH_TIMEOUT(!job->isRunning(), kSlowStepMs);
    for (const QString &end : std::as_const(ends))
        QVERIFY2(end == "Download was stopped." || end == "Download done.", qPrintable(end));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY2(pairs > 20, qPrintable(QString::number(pairs))); // the file outlasted many pairs
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 2, size));
}

void tst_DownloadJob::secondJobForSameFileGetsNumberedName()
{
    // A file is named when its reply arrives, in whichever order the replies come.
    WorkThread *a = startJob(store->fileUrl("1", 1));
    WorkThread *b = startJob(store->fileUrl("1", 1));
    QVERIFY(waitEnd(a));
    QVERIFY(waitEnd(b));
    QCOMPARE(a->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(b->DownloadStatus, QStringLiteral("Download done."));
    const QStringList names{"Dusty_Breaks_Vol_1_Part1-1.zip", "Dusty_Breaks_Vol_1_Part1.zip"};
    QStringList chosen{a->DiskFileName, b->DiskFileName};
    chosen.sort();
    QCOMPARE(chosen, names);
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    const QByteArray bytes = DevStore::fileBytes("1", 1, store->fileSize("1", 1));
    QVERIFY(onDisk(a) == bytes);
    QVERIFY(onDisk(b) == bytes);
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

// Between a pause and the start icon, the file's name comes to hold something that is not the
// job's file (or the Downloads folder moves): the job never appends to it or replaces it.
void tst_DownloadJob::resumeNeverTakesAnotherFileOfItsName_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("name");  // the job's name after the start icon
    QTest::addColumn<bool>("resumed");  // the kept bytes were continued
    const QString own = "Dusty_Breaks_Vol_1_Part1.zip";
    const QString numbered = "Dusty_Breaks_Vol_1_Part1-1.zip";
    QTest::newRow("replaced by another file of the name") << "replaced" << numbered << false;
    QTest::newRow("replaced by a link to another file") << "link" << numbered << false;
    QTest::newRow("deleted") << "deleted" << own << false;
    QTest::newRow("moved away") << "moved" << own << false;
    QTest::newRow("Downloads folder changed to one with a file of the name") << "folder" << own << true;
}

void tst_DownloadJob::resumeNeverTakesAnotherFileOfItsName()
{
    QFETCH(QString, change);
    QFETCH(QString, name);
    QFETCH(bool, resumed);
    const qint64 size = 2 * MB;
    store->setFileSize("1", size);
    store->setTransferRate(1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QTRY_VERIFY_WITH_TIMEOUT(!job->DiskFileName.isEmpty(), kSlowStepMs);
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 200 * KB, kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    const qint64 kept = QFileInfo(path).size();
    QVERIFY(kept > 0 && kept < size);

    const QByteArray theirs = QByteArray("a file of the user's, not the job's\n").repeated(3000);
    const auto write = [](const QString &where, const QByteArray &bytes) {
        QFile f(where);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QString foreign; // what must stay as it is
    if (change == "replaced") {
        QVERIFY(QFile::remove(path));
        QVERIFY(write(path, theirs));
        foreign = path;
    } else if (change == "link") {
        QVERIFY(QFile::remove(path));
        foreign = home.filePath("elsewhere.bin");
        QVERIFY(write(foreign, theirs));
        QVERIFY(::symlink(QFile::encodeName(foreign).constData(), QFile::encodeName(path).constData()) == 0);
    } else if (change == "deleted") {
        QVERIFY(QFile::remove(path));
    } else if (change == "moved") {
        foreign = QDir(downloads()).filePath("Mine.zip");
        QVERIFY(QFile::rename(path, foreign));
    } else {
        const QString other = home.filePath("Other");
        QVERIFY(QDir().mkpath(other));
        QVERIFY(QDir().mkpath(home.filePath(".config")));
        QVERIFY(write(home.filePath(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Other\"\n"));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), other);
        foreign = QDir(other).filePath(job->DiskFileName);
        QVERIFY(write(foreign, theirs));
    }
    QByteArray foreignBytes;
    if (!foreign.isEmpty()) {
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::ReadOnly));
        foreignBytes = f.readAll();
    }

    store->setTransferRate(0);
    store->clearRequests();
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, name);
    QCOMPARE(job->folder(), downloads()); // the job's own folder, wherever Downloads is now
    QVERIFY(onDisk(job) == DevStore::fileBytes("1", 1, size));
    const QList<DevStore::Request> asked = store->fileRequests();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().header("Range"), resumed ? QStringLiteral("bytes=%1-").arg(kept) : QString());
    if (!foreign.isEmpty()) {
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == foreignBytes); // byte for byte
    }
    if (change == "link")
        QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(partFiles(), QStringList{});
}

// The job's file is replaced while a refetch runs: the complete new body takes a free name.
void tst_DownloadJob::fileReplacedDuringARefetchIsLeftAlone()
{
    const QByteArray old = DevStore::fileBytes("9", 4, 3000000);
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    ScriptedServer server;
    WorkThread *job = nullptr;
    QVERIFY(refetchHeldAtOneMB(server, old, fresh, &job));
    const QString path = QDir(downloads()).filePath("Pack.zip");
    const QByteArray theirs = "the user's own Pack.zip";
    QVERIFY(QFile::remove(path));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    server.held->write(fresh.mid(1000000));
    server.held->disconnectFromHost();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
    QVERIFY(onDisk(job) == fresh);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), theirs);
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{"Pack-1.zip", "Pack.zip"}));
}

// The server's file changes between the run that made the file and the start icon: the job ends
// with its old bytes or a byte-exact copy of the new version, never the one's start and the
// other's end.
void tst_DownloadJob::resumeNeverJoinsTwoVersionsOfTheFile_data()
{
    QTest::addColumn<QByteArray>("first");   // the first run's reply
    QTest::addColumn<qint64>("kept");        // what the first run leaves on disk
    QTest::addColumn<QList<QByteArray>>("answers"); // to the resume, then to the refetch
    QTest::addColumn<QByteArray>("ifRange"); // sent with the resume
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("expected"); // the file at the end

    const QByteArray a = DevStore::fileBytes("9", 7, 3000000);
    const QByteArray b4 = DevStore::fileBytes("9", 8, 4000000);
    const QByteArray b3 = DevStore::fileBytes("9", 8, 3000000);
    const QByteArray c1 = DevStore::fileBytes("9", 8, 1000000);
    const QByteArray etagA = "ETag: \"v-a\"", etagB = "ETag: \"v-b\"";
    const QByteArray dateA = "Last-Modified: Mon, 07 Dec 2026 10:00:00 GMT";
    const QByteArray dateB = "Last-Modified: Tue, 08 Dec 2026 10:00:00 GMT";
    // Served a day after its date: the date is a strong validator.
    const QByteArray servedA = dateA + "\r\nDate: Tue, 08 Dec 2026 10:00:00 GMT";
    const auto cut = [](const QByteArray &head, qint64 length, const QByteArray &bytes) {
        return "HTTP/1.0 " + head + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + bytes;
    };
    // A body of no named length, cut short: the job learns no whole length from it.
    const auto chunkedCut = [](const QByteArray &headLines, const QByteArray &bytes) {
        return "HTTP/1.1 200 OK\r\n" + headLines + "Transfer-Encoding: chunked\r\n\r\n"
            + QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    };
    // (Parts of another length name the date sent: only their length tells them.)
    const QByteArray rest4 = RawHttpServer::reply(206, b4.mid(3000000), {dateA, "Content-Range: bytes 3000000-3999999/4000000"});
    const QByteArray onDisk416 = "Content-Range: bytes */1000000"; // names the bytes on disk as the whole file
    const QByteArray restOfA = "Content-Range: bytes 1000000-2999999/3000000";
    const QByteArray grownNoTotal = "Content-Range: bytes 1000000-3999999/*";

    // (A version of no validator at all is fetched whole, asked for no range: rows that check what
    // a part may do are tied to their version by its date.)
    QTest::newRow("finished, server grown")
        << RawHttpServer::reply(200, a, {servedA}) << qint64(3000000) << QList<QByteArray>{rest4, RawHttpServer::reply(200, b4)}
        << dateA.mid(15) << "Download done." << b4;
    QTest::newRow("finished, server grown, its reply cut")
        << RawHttpServer::reply(200, a, {servedA}) << qint64(3000000)
        << QList<QByteArray>{cut("206 Partial\r\n" + dateA + "\r\nContent-Range: bytes 3000000-3999999/4000000", 1000000,
                                 b4.mid(3000000, 100000)),
                             cut("200 OK", 4000000, b4.left(100000))}
        << dateA.mid(15) << "Download failed: " << a;
    QTest::newRow("partial, server grown")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, b4.mid(1000000), {dateA, "Content-Range: bytes 1000000-3999999/4000000"}),
                             RawHttpServer::reply(200, b4)}
        << dateA.mid(15) << "Download done." << b4;
    QTest::newRow("partial, server grown, its part naming no total")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, b4.mid(1000000), {dateA, grownNoTotal}), RawHttpServer::reply(200, b4)}
        << dateA.mid(15) << "Download done." << b4;
    QTest::newRow("partial with an ETag, If-Range ignored, a part naming no validator nor total")
        << cut("200 OK\r\n" + etagA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, b4.mid(1000000), {grownNoTotal}),
                             RawHttpServer::reply(200, b4, {etagB})}
        << QByteArray("\"v-a\"") << "Download done." << b4;
    QTest::newRow("partial, same length, new ETag")
        << cut("200 OK\r\n" + etagA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, b3.mid(1000000), {etagB, restOfA}),
                             RawHttpServer::reply(200, b3, {etagB})}
        << QByteArray("\"v-a\"") << "Download done." << b3;
    QTest::newRow("partial, same length, new Last-Modified")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, b3.mid(1000000), {dateB, restOfA}),
                             RawHttpServer::reply(200, b3, {dateB})}
        << dateA.mid(15) << "Download done." << b3;
    QTest::newRow("partial, the server's If-Range answered with the whole new file")
        << cut("200 OK\r\n" + etagA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(200, b3, {etagB})} // taken as it comes, into a part file
        << QByteArray("\"v-a\"") << "Download done." << b3;
    QTest::newRow("finished, same length, new ETag in a 416")
        << RawHttpServer::reply(200, a, {etagA}) << qint64(3000000)
        << QList<QByteArray>{RawHttpServer::reply(416, "", {etagB, "Content-Range: bytes */3000000"}),
                             RawHttpServer::reply(200, b3, {etagB})}
        << QByteArray("\"v-a\"") << "Download done." << b3;
    // A 416 whose total is the bytes on disk, not the whole length known for the version.
    QTest::newRow("partial with an ETag, a 416 naming the bytes on disk")
        << cut("200 OK\r\n" + etagA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(416, "", {etagA, onDisk416}), RawHttpServer::reply(200, c1, {etagB})}
        << QByteArray("\"v-a\"") << "Download done." << c1;
    QTest::newRow("partial with a Last-Modified, a 416 naming the bytes on disk")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(416, "", {onDisk416}), RawHttpServer::reply(200, c1, {dateB})}
        << dateA.mid(15) << "Download done." << c1;
    // No validator at all: nothing ties a part to the bytes held, whatever its length; the whole
    // file comes again, asked for no range.
    QTest::newRow("partial with no validator, the whole file again")
        << cut("200 OK", 3000000, a.left(1000000)) << qint64(1000000) << QList<QByteArray>{RawHttpServer::reply(200, c1)}
        << QByteArray() << "Download done." << c1;
    QTest::newRow("partial of no known length with an ETag, a 416 naming the bytes on disk")
        << chunkedCut(etagA + "\r\n", a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(416, "", {etagA, onDisk416}), RawHttpServer::reply(200, c1, {etagB})}
        << QByteArray("\"v-a\"") << "Download done." << c1;
    QTest::newRow("partial of no known length nor validator, the whole file again")
        << chunkedCut("", a.left(1000000)) << qint64(1000000) << QList<QByteArray>{RawHttpServer::reply(200, b4)}
        << QByteArray() << "Download done." << b4;
    QTest::newRow("partial, the same version goes on, its part naming the date")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, a.mid(1000000), {dateA, restOfA})}
        << dateA.mid(15) << "Download done." << a;
    QTest::newRow("partial, the same version goes on")
        << cut("200 OK\r\n" + etagA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, a.mid(1000000), {etagA, restOfA})}
        << QByteArray("\"v-a\"") << "Download done." << a;
    QTest::newRow("partial with an ETag and a Last-Modified, the same version goes on")
        << cut("200 OK\r\n" + dateA + "\r\n" + etagA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, a.mid(1000000), {dateA, etagA, restOfA})}
        << QByteArray("\"v-a\"") << "Download done." << a;
    // A part of unknown total is whole only where the length known for the version says so.
    QTest::newRow("partial, the same version goes on, its part naming no total")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, a.mid(1000000), {dateA, "Content-Range: bytes 1000000-2999999/*"})}
        << dateA.mid(15) << "Download done." << a;
    // A part that runs on past its own range is another version's: nothing of it past the range's
    // end reaches the file, and what it put there before goes again.
    const auto chunked206 = [](const QByteArray &range, const QByteArray &bytes) {
        return "HTTP/1.1 206 Partial\r\n" + range + "\r\nTransfer-Encoding: chunked\r\n\r\n"
            + QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n0\r\n\r\n";
    };
    QTest::newRow("partial, a part running past its range")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{RawHttpServer::reply(206, b3, {dateA, restOfA}), RawHttpServer::reply(200, b3)}
        << dateA.mid(15) << "Download done." << b3;
    QTest::newRow("partial, a chunked part running past its range, the refetch refused")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{chunked206(dateA + "\r\n" + restOfA, b3), RawHttpServer::reply(503, "")}
        << dateA.mid(15) << "Download failed: " << a.left(1000000);
    QTest::newRow("partial, a part naming no total ends short")
        << cut("200 OK\r\n" + servedA, 3000000, a.left(1000000)) << qint64(1000000)
        << QList<QByteArray>{"HTTP/1.0 206 Partial\r\n" + dateA + "\r\nContent-Range: bytes 1000000-2999999/*\r\n\r\n"
                             + a.mid(1000000, 1000000)}
        << dateA.mid(15) << "Download failed: the server sent only part of the file." << a.left(2000000);
}

void tst_DownloadJob::resumeNeverJoinsTwoVersionsOfTheFile()
{
    QFETCH(QByteArray, first);
    QFETCH(qint64, kept);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QByteArray, ifRange);
    QFETCH(QString, status);
    QFETCH(QByteArray, expected);
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{first}};
    for (const QByteArray &answer : answers)
        server.script += {answer};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(QFileInfo(QDir(downloads()).filePath("Pack.zip")).size(), kept);

    job->Restart();
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith(status), qPrintable(job->DownloadStatus));
    const QByteArray onDiskNow = onDisk(job);
    QVERIFY2(onDiskNow == expected, qPrintable(QStringLiteral("%1 bytes on disk").arg(onDiskNow.size())));
    QCOMPARE(server.requests.size(), 1 + answers.size());
    const QByteArray resume = server.requests.at(1);
    // Only a validator sent as If-Range lets the rest be asked for.
    if (ifRange.isEmpty())
        QVERIFY2(!resume.contains("Range:"), resume.constData());
    else
        QVERIFY2(resume.contains("Range: bytes=" + QByteArray::number(kept) + "-\r\n")
                     && resume.contains("If-Range: " + ifRange + "\r\n"),
                 resume.constData());
    if (answers.size() > 1)
        QVERIFY(!server.requests.at(2).contains("Range:")); // the new version from its start
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Pack.zip"});
}

// A download paused part-way from a store that streams its files (chunked, no ranges), that
// answers a range with a part running on past its end, or with a part of a new version that
// drops the version's ETag and ignores the If-Range: the next start ends with the store's latest
// version whole, byte for byte, fetched once, and the file never longer than that version. (The
// first two name no validator: the next start asks for no range, and the file comes whole at once.)
void tst_DownloadJob::cutDownloadFromAnOddServerEndsWholeOnItsNextStart_data()
{
    QTest::addColumn<int>("serving"); // DevStore::FileServing
    QTest::addColumn<int>("version"); // the store's version at the next start
    QTest::addColumn<bool>("ifRange"); // the resume asks for the rest, under the version's ETag
    QTest::newRow("streamed") << int(DevStore::FileServing::Streamed) << 0 << false;
    QTest::newRow("a part running past its range") << int(DevStore::FileServing::PartOverruns) << 1 << false;
    QTest::newRow("a new version's part without the ETag") << int(DevStore::FileServing::PartWithoutETag) << 1 << true;
    QTest::newRow("a new version's part without the ETag, naming no total")
        << int(DevStore::FileServing::PartWithoutETagOrTotal) << 1 << true;
}

void tst_DownloadJob::cutDownloadFromAnOddServerEndsWholeOnItsNextStart()
{
    QFETCH(int, serving);
    QFETCH(int, version);
    QFETCH(bool, ifRange);
    const qint64 size = 3000000;
    store->setFileSize("1", size);
    store->setFileServing(DevStore::FileServing(serving));
    store->setTransferRate(4 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    const auto held = [&] { return QFileInfo(QDir(downloads()).filePath(job->DiskFileName)).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(!job->DiskFileName.isEmpty() && held() >= 1000000, kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    const qint64 cutAt = held();
    QVERIFY2(cutAt >= 1000000 && cutAt < size, qPrintable(QString::number(cutAt)));

    store->setFileVersion(version);
    store->clearRequests();
    const qint64 sentBefore = store->fileBytesSent();
    qint64 longest = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { longest = std::max(longest, held()); });
    watch.start(1);
    job->Restart();
    QVERIFY(waitEnd(job));
    watch.stop();
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    const QByteArray expected = DevStore::fileBytes("1", 1 + 100 * version, size);
    QVERIFY2(onDisk(job) == expected, qPrintable(QStringLiteral("%1 bytes on disk").arg(onDisk(job).size())));
    QVERIFY2(longest <= size, qPrintable(QString::number(longest)));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{job->DiskFileName});

    // The resume asked for the rest; the store's answer was not that, so the file came once more,
    // whole, and only once.
    const QList<DevStore::Request> asked = store->fileRequests();
    QCOMPARE(asked.size(), ifRange ? 2 : 1);
    QCOMPARE(asked.at(0).header("Range"), ifRange ? QStringLiteral("bytes=%1-").arg(cutAt) : QString());
    QCOMPARE(asked.at(0).header("If-Range"), ifRange ? QStringLiteral("\"v0\"") : QString());
    QVERIFY(asked.last().header("Range").isEmpty());
    // Sent: the new body, what of the refused answer came before it was refused (all of a part
    // whose range was met), and what was on its way meanwhile.
    // (The store counts a piece once its write returned, which may be after the job has it.)
    QTRY_VERIFY_WITH_TIMEOUT(store->fileBytesSent() - sentBefore >= size, kSlowStepMs);
    const qint64 sent = store->fileBytesSent() - sentBefore;
    QVERIFY2(sent <= size + (size - cutAt) + MB, qPrintable(QString::number(sent)));
}

// Another program extends or overwrites the job's file, between a stop and the start icon or while
// the run is on: the job leaves it as it is and starts over under a free name.
void tst_DownloadJob::fileChangedInPlaceStartsOverUnderAFreeName_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("extended") << "extend";
    QTest::newRow("overwritten in place, same length") << "overwrite";
    QTest::newRow("overwritten, its length and time put back") << "restore";
    QTest::newRow("extended while the run was on") << "during";
    QTest::newRow("extended while a resume that failed before its body ran") << "failedResume";
}

void tst_DownloadJob::fileChangedInPlaceStartsOverUnderAFreeName()
{
    QFETCH(QString, change);
    const QByteArray a = DevStore::fileBytes("9", 11, 300000);
    // (A strong ETag: the resume goes on in the file itself.)
    const QByteArray head = "HTTP/1.0 200 OK\r\nETag: \"v-a\"\r\nContent-Length: 300000\r\n\r\n";
    ScriptedServer server;
    QVERIFY(server.start());
    const bool during = change == "during";
    const bool failedResume = change == "failedResume";
    server.script = {{head + a.left(100000), during}, {RawHttpServer::reply(200, a)}};
    if (failedResume)
        server.script.insert(1, {QByteArray(), true}); // the resume's answer never comes
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    const QString path = QDir(downloads()).filePath("Pack.zip");
    QByteArray theirBytes;
    // Another program appends 1,000 bytes of its own.
    const auto appendTheirs = [&path] {
        QFile more(path);
        return more.open(QIODevice::Append) && more.write(QByteArray(1000, 'x')) == 1000;
    };
    if (during) {
        // The job's bytes are on disk and the transfer waits for more: another program appends.
        QTRY_VERIFY_WITH_TIMEOUT(server.held && QFileInfo(path).size() == 100000, kSlowStepMs);
        QVERIFY(appendTheirs());
        server.held->disconnectFromHost();
    }
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    if (failedResume) {
        // The start icon; while its request waits, another program appends; then the resume
        // fails before a byte of its body came.
        job->Restart();
        QTRY_VERIFY_WITH_TIMEOUT(server.held && server.requests.size() == 2, kSlowStepMs);
        QVERIFY(server.requests.at(1).contains("Range: bytes=100000-"));
        QVERIFY(appendTheirs());
        server.held->disconnectFromHost();
        QVERIFY(waitEnd(job));
        QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    }

    QFile theirs(path);
    QVERIFY(theirs.open(QIODevice::ReadWrite));
    const QByteArray before = theirs.readAll();
    struct stat was;
    QVERIFY(::fstat(theirs.handle(), &was) == 0);
    const auto moved = [&](const struct timespec &now, const struct timespec &then) {
        return now.tv_sec != then.tv_sec || now.tv_nsec != then.tv_nsec;
    };
    if (change == "extend") {
        QVERIFY(theirs.seek(theirs.size()));
        QVERIFY(theirs.write(QByteArray(5000, 'x')) == 5000);
        QVERIFY(theirs.flush());
    }
    if (change == "extend" || change == "overwrite") {
        // Written again until the clock has moved on, as a second program's writes would be later.
        QVERIFY(QTest::qWaitFor([&] {
            struct stat now;
            return theirs.seek(0) && theirs.write("their own bytes") == 15 && theirs.flush()
                && ::fstat(theirs.handle(), &now) == 0 && moved(now.st_mtim, was.st_mtim);
        }));
    } else if (change == "restore") {
        // As an editor followed by touch -r would leave it: the same length and modification time.
        QVERIFY(QTest::qWaitFor([&] {
            const struct timespec times[2] = {was.st_atim, was.st_mtim};
            struct stat now;
            return theirs.seek(0) && theirs.write("their own bytes") == 15 && theirs.flush()
                && ::futimens(theirs.handle(), times) == 0 && ::fstat(theirs.handle(), &now) == 0
                && moved(now.st_ctim, was.st_ctim);
        }));
        struct stat now;
        QVERIFY(::fstat(theirs.handle(), &now) == 0);
        QCOMPARE(now.st_size, was.st_size);
        QVERIFY(!moved(now.st_mtim, was.st_mtim));
    }
    theirs.seek(0);
    theirBytes = theirs.readAll();
    theirs.close();
    QVERIFY(during || failedResume ? theirBytes == a.left(100000) + QByteArray(1000, 'x') : theirBytes != before);

    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
    QVERIFY(onDisk(job) == a);
    QCOMPARE(server.requests.size(), failedResume ? 3 : 2);
    QVERIFY(!server.requests.last().contains("Range:"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == theirBytes);
}

namespace {

bool timeMoved(const struct timespec &now, const struct timespec &then)
{
    return now.tv_sec != then.tv_sec || now.tv_nsec != then.tv_nsec;
}

// What users and their desktops do to a file every day, and edits that change what it holds: each
// done (again, if need be) until the file's status-change time has moved, so that only the bytes
// can tell them apart. Answers false when it cannot be done; why then says so.
bool actOn(const QString &action, const QString &path, const QString &aside, QString *why)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat was;
    if (::stat(p.constData(), &was) != 0)
        return false;
    int links = 0;
    const auto once = [&]() -> bool {
        if (action == "chmod, same mode")
            return ::chmod(p.constData(), was.st_mode & 07777) == 0;
        if (action == "chmod 600")
            return ::chmod(p.constData(), 0600) == 0;
        if (action == "tag") {
            if (::setxattr(p.constData(), "user.xdg.tags", "red,samples", 11, 0) == 0)
                return true;
            *why = QStringLiteral("the file system refuses user attributes (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (action == "hard link") // as a backup snapshot makes, outside the Downloads folder
            return ::link(p.constData(), QFile::encodeName(aside + QString::number(links++)).constData()) == 0;
        if (action == "chown, same owner")
            return ::chown(p.constData(), ::getuid(), ::getgid()) == 0;
        if (action == "touch")
            return ::utimensat(AT_FDCWD, p.constData(), nullptr, 0) == 0;
        if (action == "access time put back") { // a backup that read the file and restores it
            const struct timespec times[2] = {was.st_atim, {0, UTIME_OMIT}};
            return ::utimensat(AT_FDCWD, p.constData(), times, 0) == 0;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return false;
        if (action == "append")
            return f.seek(f.size()) && f.write(QByteArray(1024, 'u')) == 1024;
        if (action == "overwrite in place")
            return f.write(QByteArray(1000, 'o')) == 1000;
        if (action == "overwrite, length and time put back") { // an editor, then touch -r
            const struct timespec times[2] = {was.st_atim, was.st_mtim};
            return f.write(QByteArray(1000, 'r')) == 1000 && f.flush() && ::futimens(f.handle(), times) == 0;
        }
        return false;
    };
    return QTest::qWaitFor([&] {
        struct stat now;
        return once() && ::stat(p.constData(), &now) == 0 && timeMoved(now.st_ctim, was.st_ctim)
            && (action != "append" && action != "overwrite in place" ? true : timeMoved(now.st_mtim, was.st_mtim));
    }) || (why->isEmpty() && (*why = "the status-change time never moved", false));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Between a pause and the start icon, or on a finished file before it: an ordinary action keeps the
// file the job's (one file under its name, only the missing bytes fetched); an edit makes the job
// start over under a free name and never touch the file.
void tst_DownloadJob::ordinaryActionsOnTheFileAreNoEdit_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("edit");
    for (const bool finished : {false, true}) {
        const char *when = finished ? "finished" : "paused";
        for (const char *action : {"chmod, same mode", "chmod 600", "tag", "hard link", "chown, same owner",
                                   "access time put back", "touch"})
            QTest::addRow("%s, %s", when, action) << QString(action) << finished << false;
        for (const char *action : {"append", "overwrite in place", "overwrite, length and time put back"})
            QTest::addRow("%s, %s", when, action) << QString(action) << finished << true;
    }
}

void tst_DownloadJob::ordinaryActionsOnTheFileAreNoEdit()
{
    QFETCH(QString, action);
    QFETCH(bool, finished);
    QFETCH(bool, edit);
    const qint64 size = 2 * MB;
    store->setFileSize("1", size);
    store->setTransferRate(finished ? 0 : 1 * MB);
    WorkThread *job = startJob(store->fileUrl("1", 1));
    QTRY_VERIFY_WITH_TIMEOUT(!job->DiskFileName.isEmpty(), kSlowStepMs);
    const QString name = job->DiskFileName;
    const QString path = QDir(downloads()).filePath(name);
    if (!finished) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 200 * KB, kSlowStepMs);
        job->Cancel();
    }
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, finished ? QStringLiteral("Download done.") : QStringLiteral("Download was stopped."));
    const qint64 kept = QFileInfo(path).size();
    QVERIFY(finished ? kept == size : kept > 0 && kept < size);

    const QString aside = home.filePath("backup-");
    const auto dropLinks = qScopeGuard([&] {
        for (int i = 0; QFile::remove(aside + QString::number(i)); ++i) {}
    });
    QString why;
    if (!actOn(action, path, aside, &why)) {
        if (action == "tag" && why.startsWith("the file system"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(action + ": " + why));
    }
    const QByteArray theirs = fileBytes(path);

    store->setTransferRate(0);
    store->clearRequests();
    if (!edit) {
        // The start icon sets the file's bytes being read, and the row says so; a pause meanwhile
        // ends the run at once, with nothing asked of the server.
        job->Restart();
        QVERIFY(job->isRunning() && job->isActive());
        QCOMPARE(job->DownloadStatus, QStringLiteral("Checking the file..."));
        job->Cancel();
        QVERIFY(!job->isRunning());
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
        QVERIFY(store->fileRequests().isEmpty());
    }
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    const QByteArray whole = DevStore::fileBytes("1", 1, size);
    QVERIFY(onDisk(job) == whole);
    const QList<DevStore::Request> asked = store->fileRequests();
    QCOMPARE(asked.size(), 1);
    if (!edit) {
        QCOMPARE(job->DiskFileName, name);
        QCOMPARE(asked.first().header("Range"), QStringLiteral("bytes=%1-").arg(kept)); // only what was missing
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{name});
        if (action == "hard link")
            QVERIFY(fileBytes(aside + "0") == theirs); // the backup's name keeps what it held
    } else {
        QCOMPARE(job->DiskFileName, JobFile::numberedName(name, 1));
        QCOMPARE(asked.first().header("Range"), QString());
        QVERIFY(fileBytes(path) == theirs); // byte for byte
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{JobFile::numberedName(name, 1), name}));
    }
}

// The start icon on a finished file whose server sends a new version: while the refetch runs, the
// user acts on the finished file. An edit stays byte for byte and the new body takes a free name;
// an ordinary action lets the new body replace the file.
void tst_DownloadJob::editsDuringARefetchAreKept_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("pause"); // the refetch paused after the action, then started again
    QTest::newRow("1,024 bytes appended") << "append" << true << false;
    QTest::newRow("first 1,000 bytes overwritten in place") << "overwrite in place" << true << false;
    QTest::newRow("first 1,000 bytes overwritten, length and time put back")
        << "overwrite, length and time put back" << true << false;
    QTest::newRow("chmod 600") << "chmod 600" << false << false;
    QTest::newRow("tag") << "tag" << false << false;
    QTest::newRow("touch") << "touch" << false << false;
    QTest::newRow("first 1,000 bytes overwritten in place, then paused") << "overwrite in place" << true << true;
    QTest::newRow("overwritten, length and time put back, then paused")
        << "overwrite, length and time put back" << true << true;
}

void tst_DownloadJob::editsDuringARefetchAreKept()
{
    QFETCH(QString, action);
    QFETCH(bool, edit);
    QFETCH(bool, pause);
    const QByteArray old = DevStore::fileBytes("9", 4, 3000000);
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    ScriptedServer server;
    WorkThread *job = nullptr;
    QVERIFY(refetchHeldAtOneMB(server, old, fresh, &job));
    const QString path = QDir(downloads()).filePath("Pack.zip");
    QString why;
    if (!actOn(action, path, home.filePath("backup-"), &why)) {
        server.held->disconnectFromHost();
        QVERIFY(waitEnd(job));
        if (action == "tag" && why.startsWith("the file system"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(action + ": " + why));
    }
    const QByteArray theirs = fileBytes(path);
    QVERIFY(theirs != old || !edit);
    if (pause) {
        job->Cancel();
        QVERIFY(waitEnd(job));
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
        server.script += {RawHttpServer::reply(200, fresh)};
        job->Restart();
    } else {
        server.held->write(fresh.mid(1000000));
        server.held->disconnectFromHost();
    }
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(onDisk(job) == fresh);
    QCOMPARE(server.requests.size(), pause ? 3 : 2);
    if (pause)
        QVERIFY(!server.requests.last().contains("Range:")); // the file is the user's: started over
    if (edit) {
        QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
        QVERIFY(fileBytes(path) == theirs);
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"Pack-1.zip", "Pack.zip"}));
    } else {
        QCOMPARE(job->DiskFileName, QStringLiteral("Pack.zip"));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Pack.zip"});
    }
}

// A refetch of a finished file is paused: its part file stays (held, so no clean-up takes it) and
// the finished file as it was; the start icon goes on with the part from where it ends, under the
// same version rules as the file.
void tst_DownloadJob::pausedRefetchGoesOnInItsPartFile_data()
{
    QTest::addColumn<QString>("during");                // done to the finished file during the pause
    QTest::addColumn<QList<QByteArray>>("answers");     // to the start icon's requests
    QTest::addColumn<QString>("name");                  // the job's file at the end
    QTest::addColumn<int>("newVersion");                // 5 or 6: the bytes it ends with
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    const QByteArray other = DevStore::fileBytes("9", 6, 3000000);
    const QByteArray etagB = "ETag: \"v-b\"", etagC = "ETag: \"v-c\"";
    const QByteArray rest = RawHttpServer::reply(206, fresh.mid(1000000), {etagB, "Content-Range: bytes 1000000-2999999/3000000"});
    QTest::newRow("the rest of its version") << "" << QList<QByteArray>{rest} << "Pack.zip" << 5;
    QTest::newRow("the rest, its part naming no total") << ""
        << QList<QByteArray>{RawHttpServer::reply(206, fresh.mid(1000000), {etagB, "Content-Range: bytes 1000000-2999999/*"})}
        << "Pack.zip" << 5;
    QTest::newRow("the finished file chmod-ed meanwhile") << "chmod 600" << QList<QByteArray>{rest} << "Pack.zip" << 5;
    QTest::newRow("yet another version on the server")
        << "" << QList<QByteArray>{RawHttpServer::reply(200, other, {etagC})} // taken as it comes
        << "Pack.zip" << 6;
    QTest::newRow("the finished file edited meanwhile")
        << "overwrite in place" << QList<QByteArray>{RawHttpServer::reply(200, fresh, {etagB})} << "Pack-1.zip" << 5;
    QTest::newRow("the part file appended to meanwhile")
        << "part appended" << QList<QByteArray>{RawHttpServer::reply(200, fresh, {etagB})} << "Pack.zip" << 5;
}

void tst_DownloadJob::pausedRefetchGoesOnInItsPartFile()
{
    QFETCH(QString, during);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, name);
    QFETCH(int, newVersion);
    const QByteArray old = DevStore::fileBytes("9", 4, 3000000);
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    const QByteArray etagA = "ETag: \"v-a\"", etagB = "ETag: \"v-b\"";
    ScriptedServer server;
    QVERIFY(server.start());
    // The If-Range of the start icon answered with a new version, whole.
    server.script = {{RawHttpServer::reply(200, old, {etagA})},
                     {"HTTP/1.0 200 OK\r\n" + etagB + "\r\nContent-Length: 3000000\r\n\r\n" + fresh.left(1000000), true}};
    for (const QByteArray &answer : answers)
        server.script += {answer};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    job->Restart();
    QTRY_VERIFY_WITH_TIMEOUT(server.held && job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));

    const QString path = QDir(downloads()).filePath("Pack.zip");
    const QStringList parts = partFiles();
    QCOMPARE(parts.size(), 1);
    const QString part = QDir(downloads()).filePath(parts.first());
    QVERIFY(fileBytes(part) == fresh.left(1000000));
    QVERIFY(fileBytes(path) == old);
    DownloadJobList::removeLeftovers(); // the job holds it
    QCOMPARE(partFiles(), parts);
    char mark[64];
    QVERIFY(::getxattr(QFile::encodeName(part).constData(), "user.quillora.partfile", mark, sizeof mark) > 0);
    QString why;
    if (during == "part appended")
        QVERIFY2(actOn("append", part, QString(), &why), qPrintable(why));
    else if (!during.isEmpty())
        QVERIFY2(actOn(during, path, home.filePath("backup-"), &why), qPrintable(why));
    const QByteArray theirs = fileBytes(path);

    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, name);
    QVERIFY(onDisk(job) == DevStore::fileBytes("9", newVersion, 3000000));
    QCOMPARE(server.requests.size(), 2 + answers.size());
    const QByteArray resumed = server.requests.at(2);
    if (during == "part appended") {
        // Bytes not the reply's in the part: it goes, and the new version comes whole.
        QVERIFY(!resumed.contains("Range:"));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Pack.zip"});
    } else if (name == "Pack.zip") {
        // The part from where it ends, of the version it holds.
        QVERIFY2(resumed.contains("Range: bytes=1000000-\r\n") && resumed.contains("If-Range: \"v-b\"\r\n"),
                 resumed.constData());
        if (answers.size() > 1)
            QVERIFY(!server.requests.at(3).contains("Range:"));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Pack.zip"});
    } else {
        // The finished file is the user's now: the job starts over beside it.
        QVERIFY(!resumed.contains("Range:"));
        QVERIFY(fileBytes(path) == theirs);
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"Pack-1.zip", "Pack.zip"}));
    }
}

// Another process (this test program in its child role, below main) refetches a finished file and
// is killed with SIGKILL mid-body; its part file is left behind.
void tst_DownloadJob::partFileOfAKilledRunGoesAtTheNextStart()
{
    const QByteArray old = DevStore::fileBytes("9", 4, 3000000);
    const QByteArray fresh = DevStore::fileBytes("9", 5, 3000000);
    ScriptedServer server;
    QVERIFY(server.start());
    // (No validator: the start icon fetches the file whole at once.)
    server.script = {{RawHttpServer::reply(200, old)},
                     {"HTTP/1.0 200 OK\r\nContent-Length: 3000000\r\n\r\n" + fresh.left(1000000), true}};
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // this test's home
    env.insert("TST_DOWNLOADJOB_REFETCH", server.url("/files/Pack.zip"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(kSlowStepMs));
    // Its refetch has a third of the new body on disk, and waits for the rest.
    const auto partHoldsAThird = [&] {
        const QStringList parts = partFiles();
        return parts.size() == 1 && QFileInfo(QDir(downloads()).filePath(parts.first())).size() == 1000000;
    };
    QTRY_VERIFY_WITH_TIMEOUT(partHoldsAThird() || child.state() == QProcess::NotRunning, kSlowStepMs);
    QVERIFY2(child.state() == QProcess::Running, "the child ended before its refetch");
    const QStringList part = partFiles();

    // A start while the child runs: its part file is held, and stays.
    DownloadJobList::removeLeftovers();
    QCOMPARE(partFiles(), part);

    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(kSlowStepMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(partFiles(), part); // left behind

    // A copy of it, its attributes kept (as cp -a does), is another file: the user's.
    const QByteArray leftover = QFile::encodeName(QDir(downloads()).filePath(part.first()));
    const QByteArray copy = QFile::encodeName(QDir(downloads()).filePath(".Copy.zip.part-Cc22Cc"));
    QVERIFY(QFile::copy(QFile::decodeName(leftover), QFile::decodeName(copy)));
    char mark[256];
    const ssize_t markSize = ::getxattr(leftover.constData(), "user.quillora.partfile", mark, sizeof mark);
    QVERIFY(markSize > 0);
    QVERIFY(::setxattr(copy.constData(), "user.quillora.partfile", mark, size_t(markSize), 0) == 0);

    DownloadJobList::removeLeftovers(); // the next start
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{".Copy.zip.part-Cc22Cc", "Pack.zip"}));
    QFile f(QDir(downloads()).filePath("Pack.zip"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == old);
}

// Files of the part files' form that this program did not make, in the Downloads folder while a
// job runs: all stay, and a pipe among them does not hold the run up.
void tst_DownloadJob::cleanupLeavesEveryFileTheProgramDidNotMake()
{
    const auto make = [this](const QString &name) {
        QFile f(QDir(downloads()).filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("the user's " + name.toUtf8()) > 0;
    };
    const QStringList users{".song.wav.part-abc123",  // a user's own file of the form
                            ".Held.wav.part-Xy34Zw",  // one held with a record lock
                            ".Song.part-2_of_3",      // near forms
                            ".Mix.wav.part-v1.0.1",
                            ".Other.zip.part-abc",
                            "Plain.zip.part-Ab12Cd"}; // not hidden
    for (const QString &name : users)
        QVERIFY(make(name));
    QFile held(QDir(downloads()).filePath(".Held.wav.part-Xy34Zw"));
    QVERIFY(held.open(QIODevice::ReadWrite));
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    QVERIFY(::fcntl(held.handle(), F_OFD_SETLK, &range) == 0);
    const QString target = home.filePath("linked-to.bin");
    QVERIFY(make("../linked-to.bin"));
    QVERIFY(QFile::link(target, QDir(downloads()).filePath(".Link.zip.part-Qq11Qq")));
    const QByteArray pipe = QFile::encodeName(QDir(downloads()).filePath(".Pipe.wav.part-Ff00Ff"));
    QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);

    // Should the run wait on the pipe for a writer, this lets it go on after a while and says so.
    std::mutex m;
    std::condition_variable cv;
    bool ran = false;
    bool waitedOnThePipe = false;
    std::thread watch([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return ran; }))
            return;
        waitedOnThePipe = true;
        lock.unlock();
        for (;;) {
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polls for the reader
        }
    });
    DownloadJobList::removeLeftovers(); // the program's start
    WorkThread *job = startJob(store->fileUrl("1", 1)); // and again before the transfer
    {
        std::lock_guard lock(m);
        ran = true;
    }
    cv.notify_one();
    watch.join();
    QVERIFY2(!waitedOnThePipe, "the clean-up waited on a pipe");
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QStringList expected = users;
    expected << ".Link.zip.part-Qq11Qq" << ".Pipe.wav.part-Ff00Ff" << "Dusty_Breaks_Vol_1_Part1.zip";
    expected.sort();
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    for (const QString &name : users) {
        QFile f(QDir(downloads()).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), "the user's " + name.toUtf8());
    }
    QVERIFY(QFileInfo(target).isFile());
}

// A store file whose name has the part files' form is kept visible, under a name no clean-up takes.
void tst_DownloadJob::storeFileOfThePartFormIsSavedUnderAPlainName()
{
    const QByteArray body = DevStore::fileBytes("9", 9, 20 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(200, body));
    WorkThread *first = startJob(server.url("/files/.Loop.wav.part-abc123"));
    QVERIFY(waitEnd(first));
    QCOMPARE(first->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(first->DiskFileName, QStringLiteral("Loop.wav.part-abc123"));
    WorkThread *second = startJob(server.url("/files/.Loop.wav.part-abc123"));
    QVERIFY(waitEnd(second));
    QCOMPARE(second->DiskFileName, QStringLiteral("Loop.wav-1.part-abc123"));
    DownloadJobList::removeLeftovers();
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{"Loop.wav-1.part-abc123", "Loop.wav.part-abc123"}));
    QVERIFY(onDisk(first) == body);
    QVERIFY(onDisk(second) == body);
}

// A file system that refuses locks: the refetch's part file goes at once, however often it is tried.
void tst_DownloadJob::partFileThatCannotBeLockedIsNotLeftBehind()
{
    const QByteArray body = DevStore::fileBytes("9", 10, 64 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(200, body)); // every resume is answered with the whole file
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));

    const auto realLock = JobFile::lockPartFile;
    JobFile::lockPartFile = [](int) {
        errno = ENOLCK;
        return -1;
    };
    const auto restore = qScopeGuard([realLock] { JobFile::lockPartFile = realLock; });
    for (int i = 0; i < 3; ++i) {
        job->Restart();
        QVERIFY(waitEnd(job));
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download failed: the file could not be locked (No locks available)."));
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Pack.zip"});
        QVERIFY(onDisk(job) == body);
    }
}

// A download that asked for no range is answered with a part of the file.
void tst_DownloadJob::freshDownloadAnsweredWithAnotherPartEndsFailed_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("kept");
    const QByteArray body = DevStore::fileBytes("9", 6, 1000);
    QTest::newRow("bytes 500-999/1000")
        << RawHttpServer::reply(206, body.mid(500), {"Content-Range: bytes 500-999/1000"})
        << "Download failed: the server sent a part of the file that was not asked for." << QByteArray();
    QTest::newRow("bytes 0-499/1000")
        << RawHttpServer::reply(206, body.left(500), {"Content-Range: bytes 0-499/1000"})
        << "Download failed: the server sent only part of the file." << body.left(500);
    QTest::newRow("bytes 0-499/*")
        << RawHttpServer::reply(206, body.left(500), {"Content-Range: bytes 0-499/*"})
        << "Download failed: the server sent only part of the file." << body.left(500);
    // Nothing past the range's end reaches the file.
    QTest::newRow("bytes 0-499/1000 carrying 1000")
        << RawHttpServer::reply(206, body, {"Content-Range: bytes 0-499/1000"})
        << "Download failed: the server sent more than the part of the file it named." << body.left(500);
}

void tst_DownloadJob::freshDownloadAnsweredWithAnotherPartEndsFailed()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, status);
    QFETCH(QByteArray, kept);
    const QByteArray body = DevStore::fileBytes("9", 6, 1000);
    RawHttpServer server;
    QVERIFY(server.start());
    server.queueReplies({answer});
    server.setReply(RawHttpServer::reply(200, body));
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, status);
    QVERIFY(!job->isActive());
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden),
             kept.isEmpty() ? QStringList{} : QStringList{"Pack.zip"});
    if (!kept.isEmpty())
        QVERIFY(onDisk(job) == kept);

    // The start icon then gets the file right.
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(onDisk(job) == body);
}

void tst_DownloadJob::failureEndsStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("connection refused") << "refused" << "Download failed: ";
    // A redirect that was followed is no answer: what ended the transfer after it is said.
    QTest::newRow("redirect to a port that refuses") << "redirect" << "Download failed: Failed to connect to 127.0.0.1 port ";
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
    RawHttpServer redirecting;
    QVERIFY(redirecting.start());
    QString url;
    if (kind == "refused" || kind == "redirect") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/files/Pack.zip").arg(probe.serverPort());
        probe.close();
        if (kind == "redirect") {
            redirecting.setReply(RawHttpServer::reply(302, "<html>Moved</html>", {"Location: " + url.toUtf8()}));
            url = redirecting.url("/files/Pack.zip");
        }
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
    QTest::addColumn<int>("asked"); // requests in all
    const QByteArray body = DevStore::fileBytes("9", 1, 64 * KB);
    // The whole file answering the If-Range is kept as it comes.
    QTest::newRow("ignores the range") << RawHttpServer::reply(200, body) << 2;
    QTest::newRow("part from the wrong byte")
        << RawHttpServer::reply(206, body, {"Content-Range: bytes 0-65535/65536"}) << 3;
}

void tst_DownloadJob::resumeThatServerDoesNotHonourFetchesWholeFile()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, asked);
    const QByteArray body = DevStore::fileBytes("9", 1, 64 * KB);
    RawHttpServer server;
    QVERIFY(server.start());
    // Half the file on disk: the first reply (of a strong ETag, so that the rest is asked for) is
    // cut there. A mere append of the answer would leave it longer than the file.
    server.queueReplies({"HTTP/1.0 200 OK\r\nETag: \"v-a\"\r\nContent-Length: 65536\r\n\r\n" + body.left(32 * KB)});
    server.setReply(answer);
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    QCOMPARE(QFileInfo(QDir(downloads()).filePath(job->DiskFileName)).size(), 32 * KB);

    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(onDisk(job) == body);
    QCOMPARE(server.requests().size(), asked);
    QVERIFY(server.requests().at(1).contains("Range: bytes=32768-"));
    if (asked > 2)
        QVERIFY(!server.requests().at(2).contains("Range:"));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{job->DiskFileName});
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
    QTest::newRow("a part from the wrong byte on a resume")
        << true << RawHttpServer::reply(206, body, {"Content-Range: bytes 0-4095/4096"}) << "Download done.";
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
        // Half the file on disk: the first reply (of a strong ETag, so that the rest is asked for)
        // is cut there.
        server.script = {{"HTTP/1.0 200 OK\r\nETag: \"v-a\"\r\nContent-Length: 4096\r\n\r\n" + body.left(2 * KB)}};
        job = startJob(server.url("/files/Pack.zip"));
        QVERIFY(waitEnd(job));
        QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
        QCOMPARE(QFileInfo(QDir(downloads()).filePath(job->DiskFileName)).size(), 2 * KB);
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
    QTRY_VERIFY_WITH_TIMEOUT(!job->DiskFileName.isEmpty(), kSlowStepMs); // named when the store's reply starts
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 100 * KB, kSlowStepMs);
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
    QTRY_VERIFY_WITH_TIMEOUT(!listed->DiskFileName.isEmpty() && !removed->DiskFileName.isEmpty(), kSlowStepMs);
    const QString listedPath = QDir(downloads()).filePath(listed->DiskFileName);
    const QString removedPath = QDir(downloads()).filePath(removed->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(listedPath).size() > 0 && QFileInfo(removedPath).size() > 0, kSlowStepMs);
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
    QVERIFY(listedEnded.wait(kSlowStepMs));
    QVERIFY(removedEnded.count() == 1 || removedEnded.wait(kSlowStepMs));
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
    QTRY_VERIFY_WITH_TIMEOUT(!job->DiskFileName.isEmpty(), kSlowStepMs); // named when the store's reply starts
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 100 * KB, kSlowStepMs);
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

// The child role of partFileOfAKilledRunGoesAtTheNextStart: downloads the file, then starts the
// finished job again and waits in its refetch until it is killed.
static int refetchChild(int argc, char **argv, const QString &url)
{
    QApplication app(argc, argv);
    auto *job = new WorkThread;
    job->u = url;
    job->fileID = "1";
    job->title = "Test file";
    job->productID = "-1";
    DownloadJobList::instance().append(job);
    int runs = 0;
    QObject::connect(job, &WorkThread::runEnded, &app, [&] {
        if (++runs == 1 && job->DownloadStatus == QLatin1String("Download done.")) {
            job->Restart();
            return;
        }
        qWarning("child: the run ended with %s", qPrintable(job->DownloadStatus));
        QCoreApplication::exit(3);
    });
    job->Run();
    return app.exec();
}

int main(int argc, char **argv)
{
    const QString childUrl = qEnvironmentVariable("TST_DOWNLOADJOB_REFETCH");
    if (!childUrl.isEmpty())
        return refetchChild(argc, argv, childUrl);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_DownloadJob tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_downloadjob.moc"
