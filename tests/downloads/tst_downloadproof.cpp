// Download jobs against servers whose replies claim more than they prove: a job joins, completes or
// replaces a file only on a strong validator, on every length it knows of the version, and on the
// headers that came before the body; where a file's stamp cannot tell, its bytes decide.
#include "devstore/DevStore.h"
#include "downloads/DownloadCURL.h"
#include "downloads/DownloadJobList.h"
#include "downloads/JobFile.h"
#include "downloads/WorkThread.h"
#include "platform/ByteDigest.h"
#include "support/TestJobs.h"
#include "support/RawHttpServer.h"
#include "support/ScriptedServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray etagA = "ETag: \"a\"";
const QByteArray weakA = "ETag: W/\"a\"", weakB = "ETag: W/\"b\"";
const QByteArray dateA = "Last-Modified: Mon, 07 Dec 2026 10:00:00 GMT";
const QByteArray dateB = "Last-Modified: Tue, 08 Dec 2026 10:00:00 GMT";
// When a reply of dateA's version was made: a day after (the date is strong), or within its second.
const QByteArray dayAfterA = "Date: Tue, 08 Dec 2026 10:00:00 GMT";
const QByteArray sameSecondAsA = "Date: Mon, 07 Dec 2026 10:00:00 GMT";

// The three versions of Pack.zip a server may hold, 3,000,000 bytes each.
QByteArray versionA() { return DevStore::fileBytes("9", 21, 3000000); }
QByteArray versionB() { return DevStore::fileBytes("9", 22, 3000000); }
QByteArray versionC() { return DevStore::fileBytes("9", 23, 3000000); }

// A reply naming length, followed by bytes (fewer where it is cut).
QByteArray cut(const QByteArray &head, qint64 length, const QByteArray &bytes)
{
    return "HTTP/1.0 " + head + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + bytes;
}

// A chunked reply: each piece a chunk, then the last chunk with its trailers (unless cut).
QByteArray chunked(const QByteArray &head, const QList<QByteArray> &pieces, const QList<QByteArray> &trailers = {},
                   bool last = true)
{
    QByteArray r = "HTTP/1.1 " + head + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const QByteArray &piece : pieces)
        r += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    if (last) {
        r += "0\r\n";
        for (const QByteArray &line : trailers)
            r += line + "\r\n";
        r += "\r\n";
    }
    return r;
}

QByteArray header(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// A server holding bytes under the validator lines given, that honours Range (and If-Range by
// exact comparison with its validators, where ifRangeHonoured).
std::function<QByteArray(const QByteArray &)> serving(const QByteArray &bytes, const QList<QByteArray> &validators,
                                                      bool ifRangeHonoured = true)
{
    return [=](const QByteArray &request) {
        const QByteArray range = header(request, "Range");
        const QByteArray ifRange = header(request, "If-Range");
        bool matches = ifRange.isEmpty() || !ifRangeHonoured;
        for (const QByteArray &line : validators)
            matches = matches || line.mid(line.indexOf(':') + 1).trimmed() == ifRange;
        if (!range.startsWith("bytes=") || !matches)
            return RawHttpServer::reply(200, bytes, validators);
        const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        return RawHttpServer::reply(206, bytes.mid(from),
                                    validators + QList<QByteArray>{"Content-Range: bytes " + QByteArray::number(from) + '-'
                                                                   + QByteArray::number(bytes.size() - 1) + '/'
                                                                   + QByteArray::number(bytes.size())});
    };
}

// A first run cut at a third of a, and an answer to its resume whose part runs past its range.
QList<ScriptedServer::Answer> overrunningResume(const QByteArray &a)
{
    return {{cut("200 OK\r\n" + etagA, 3000000, a.left(1000000))},
            {RawHttpServer::reply(206, a.mid(1000000) + "past its range",
                                  {etagA, "Content-Range: bytes 1000000-2999999/3000000"})}};
}

bool timeMoved(const struct timespec &now, const struct timespec &then)
{
    return now.tv_sec != then.tv_sec || now.tv_nsec != then.tv_nsec;
}

// Another program writes over the first bytes of the file in place, then, where asked, puts its
// modification time back (an editor followed by touch -r); done again until the status-change time
// has moved, so that only the bytes can tell.
bool editInPlace(int fd, bool putTimeBack)
{
    struct stat was;
    if (::fstat(fd, &was) != 0)
        return false;
    const QByteArray theirs(1000, 'u');
    for (;;) {
        const struct timespec times[2] = {was.st_atim, was.st_mtim};
        struct stat now;
        if (::pwrite(fd, theirs.constData(), size_t(theirs.size()), 0) != theirs.size()
            || (putTimeBack && ::futimens(fd, times) != 0) || ::fstat(fd, &now) != 0)
            return false;
        if (timeMoved(now.st_ctim, was.st_ctim))
            return true;
        QThread::yieldCurrentThread();
    }
}

bool editInPlace(const QString &path, bool putTimeBack)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    const bool done = fd >= 0 && editInPlace(fd, putTimeBack);
    if (fd >= 0)
        ::close(fd);
    return done;
}

// chmod to the same mode until the status-change time has moved: a status change only.
bool chmodSame(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat was;
    if (::stat(p.constData(), &was) != 0)
        return false;
    return QTest::qWaitFor([&] {
        struct stat now;
        return ::chmod(p.constData(), was.st_mode & 07777) == 0 && ::stat(p.constData(), &now) == 0
            && timeMoved(now.st_ctim, was.st_ctim);
    });
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool run(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(kSlowStepMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (output->isEmpty() && !ok)
        *output = p.errorString();
    return ok;
}

} // namespace

class tst_DownloadProof : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trailersChangeNothing_data();
    void trailersChangeNothing();
    void partOfAnUnreadableRangeWritesNothing_data();
    void partOfAnUnreadableRangeWritesNothing();
    void bodyShorterThanItsVersionIsNotWhole_data();
    void bodyShorterThanItsVersionIsNotWhole();
    void weakETagJoinsNoPart_data();
    void weakETagJoinsNoPart();
    void weakETagJoinsNoPartOfAPausedRefetch();
    void dateJoinsAPartOnlyWhereStrong_data();
    void dateJoinsAPartOnlyWhereStrong();
    void dateJoinsAPausedRefetchOnlyWhereStrong_data();
    void dateJoinsAPausedRefetchOnlyWhereStrong();
    void partFromAnotherHostNamingNoVersionIsNotJoined_data();
    void partFromAnotherHostNamingNoVersionIsNotJoined();
    void transferJoinsAPartOnlyUnderItsIfRange_data();
    void transferJoinsAPartOnlyUnderItsIfRange();
    void lengthNamedUnderNoValidatorTiesNothing_data();
    void lengthNamedUnderNoValidatorTiesNothing();
    void noValidatorJoinsNoPart_data();
    void noValidatorJoinsNoPart();
    void noValidatorRefetchKeepsTheOldFileUntilWhole();
    void wholeVersionAnsweringAResumeIsKeptAsItComes();
    void finishedFileConfirmedByItsLastByte_data();
    void finishedFileConfirmedByItsLastByte();
    void pauseAfterATakenBackOverrunKeepsTheUsersEdit_data();
    void pauseAfterATakenBackOverrunKeepsTheUsersEdit();
    void fileMadeInItsPlaceOnWholeSecondTimesIsNotJoined_data();
    void fileMadeInItsPlaceOnWholeSecondTimesIsNotJoined();

    void resumesAgainstNginxAreByteExact();

    void editDuringTheBytesCheckMakesTheFileTheUsers();
    void chmodAfterATakeBackResumesAtTheCut();
    void editDuringTheCopyOfALinkedFileIsNotJoined();
    void commitRightAfterAnEditLeavesTheFileAlone();

private:
    WorkThread *startJob(const QString &url);
    bool waitEnd(WorkThread *job);
    QString path(const QString &name) const { return QDir(downloads()).filePath(name); }
    QStringList names() const
    {
        return QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QString downloads() const { return home.filePath("Downloads"); }

    QTemporaryDir home;
};

void tst_DownloadProof::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    QDir().mkpath(downloads());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads());
}

void tst_DownloadProof::init()
{
    QDir(downloads()).removeRecursively();
    QDir().mkpath(downloads());
}

void tst_DownloadProof::cleanup()
{
    DownloadJobList::instance().clearForTests();
    ByteDigest::pieceRead = nullptr;
    JobFile::partCopied = nullptr;
}

WorkThread *tst_DownloadProof::startJob(const QString &url)
{
    return startTestJob(url);
}

bool tst_DownloadProof::waitEnd(WorkThread *job)
{
    return waitJobEnd(job);
}

// A chunked body's trailers come after the body: what the headers said of its range, its total
// and its version stands.
void tst_DownloadProof::trailersChangeNothing_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QList<QByteArray>>("answers"); // to the start icon's requests
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = versionA();
    QTest::newRow("a resumed part ending at half, a trailer naming that as its range")
        << cut("200 OK\r\n" + etagA, 3000000, a.left(1000000))
        << QList<QByteArray>{chunked("206 Partial\r\n" + etagA + "\r\nContent-Range: bytes 1000000-2999999/3000000",
                                     {a.mid(1000000, 500000)}, {"Content-Range: bytes 1000000-1499999/1500000"})}
        << "Download failed: the server sent only part of the file." << a.left(1500000);
    QTest::newRow("a refetch a third long, a trailer naming another version")
        << RawHttpServer::reply(200, a, {etagA})
        << QList<QByteArray>{chunked("200 OK\r\n" + etagA, {a.left(1000000)}, {"ETag: \"b\""})}
        << "Download could not be confirmed complete." << a;
    QTest::newRow("a trailer naming another validator, then the start icon")
        << chunked("200 OK\r\n" + etagA, {a}, {"ETag: \"evil\""})
        << QList<QByteArray>{RawHttpServer::reply(416, "", {etagA, "Content-Range: bytes */3000000"}),
                             RawHttpServer::reply(200, a, {etagA})} // (a chunked body named no length)
        << "Download done." << a;
}

void tst_DownloadProof::trailersChangeNothing()
{
    QFETCH(QByteArray, first);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, status);
    QFETCH(QByteArray, expected);
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{first}};
    for (const QByteArray &answer : answers)
        server.script += {answer};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, status);
    QVERIFY(fileBytes(path("Pack.zip")) == expected);
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 1 + answers.size());
    // The resume named the version by the validator its headers gave.
    QCOMPARE(header(server.requests.at(1), "If-Range"), QByteArray("\"a\""));
}

// A 206 whose Content-Range cannot be read is no part of the file: nothing of it is written.
void tst_DownloadProof::partOfAnUnreadableRangeWritesNothing_data()
{
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QString>("status");
    QTest::newRow("resume, a range ending before it starts") << true << QByteArray("bytes 1000000-999999/3000000")
                                                            << "Download failed: the server answered with HTTP status 503.";
    QTest::newRow("resume, a range of no last byte") << true << QByteArray("bytes 1000000-/3000000")
                                                     << "Download failed: the server answered with HTTP status 503.";
    QTest::newRow("resume, a garbled last byte") << true << QByteArray("bytes 1000000-29x9999/3000000")
                                                 << "Download failed: the server answered with HTTP status 503.";
    QTest::newRow("resume, a last byte past the total") << true << QByteArray("bytes 1000000-3999999/3000000")
                                                        << "Download failed: the server answered with HTTP status 503.";
    QTest::newRow("first run, a range of no last byte")
        << false << QByteArray("bytes 0-/3000000") << "Download failed: the server sent a part of the file that was not asked for.";
}

void tst_DownloadProof::partOfAnUnreadableRangeWritesNothing()
{
    QFETCH(bool, resume);
    QFETCH(QByteArray, range);
    QFETCH(QString, status);
    const QByteArray a = versionA(), b = versionB();
    ScriptedServer server;
    QVERIFY(server.start());
    if (resume)
        server.script = {{cut("200 OK\r\n" + etagA, 3000000, a.left(1000000))}};
    // All of another version, under the version's own ETag and total.
    server.script += {RawHttpServer::reply(206, b, {etagA, "Content-Range: " + range})};
    server.script += {RawHttpServer::reply(503, "busy")}; // a refetch
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    qint64 longest = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { longest = std::max(longest, QFileInfo(path("Pack.zip")).size()); });
    watch.start(1);
    if (resume) {
        QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
        job->Restart();
        QVERIFY(waitEnd(job));
    }
    watch.stop();
    QCOMPARE(job->DownloadStatus, status);
    if (resume) {
        QVERIFY(fileBytes(path("Pack.zip")) == a.left(1000000));
        QVERIFY2(longest <= 1000000, qPrintable(QString::number(longest)));
        QVERIFY(header(server.requests.at(1), "Range") == "bytes=1000000-");
        QVERIFY(header(server.requests.at(2), "Range").isEmpty());
        QCOMPARE(names(), QStringList{"Pack.zip"});
    } else {
        QCOMPARE(names(), QStringList{});
    }
}

// A finished file of a known length and ETag; the server, ignoring ranges, answers the start icon
// with a chunked body of the same ETag that ends properly after a third of it: not the version
// whole. The finished file stays.
void tst_DownloadProof::bodyShorterThanItsVersionIsNotWhole_data()
{
    QTest::addColumn<QByteArray>("refetch");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = versionA(), b = versionB();
    const QString unconfirmed = "Download could not be confirmed complete.";
    QTest::newRow("a third, then its last chunk") << chunked("200 OK\r\n" + etagA, {a.left(1000000)}) << unconfirmed << a;
    QTest::newRow("a third, then a zero-size chunk mid-stream")
        << chunked("200 OK\r\n" + etagA, {a.left(1000000), QByteArray(), a.mid(1000000)}) << unconfirmed << a;
    QTest::newRow("a third, its length named after a Last-Modified of the version")
        << chunked("200 OK\r\n" + dateA, {a.left(1000000)}) << unconfirmed << a;
    // What may be whole still is.
    QTest::newRow("a new version a third long") << chunked("200 OK\r\nETag: \"b\"", {b.left(1000000)})
                                                << "Download done." << b.left(1000000);
    QTest::newRow("the version whole, chunked") << chunked("200 OK\r\n" + etagA, {a.left(1000000), a.mid(1000000)})
                                                << "Download done." << a;
}

void tst_DownloadProof::bodyShorterThanItsVersionIsNotWhole()
{
    QFETCH(QByteArray, refetch);
    QFETCH(QString, status);
    QFETCH(QByteArray, expected);
    const QByteArray a = versionA();
    const bool byDate = refetch.contains("Last-Modified");
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{RawHttpServer::reply(200, a, byDate ? QList<QByteArray>{dateA, dayAfterA} : QList<QByteArray>{etagA})},
                     {refetch}};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, status);
    QVERIFY(fileBytes(path("Pack.zip")) == expected);
    QCOMPARE(names(), QStringList{"Pack.zip"});
    // The answer to the resume was the whole body: it went into a part file as it came.
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(header(server.requests.at(1), "Range"), QByteArray("bytes=3000000-"));
}

// A partial file whose version is known by a weak ETag: the content changes on the server, the tag
// does not. Only a strong validator (a strong ETag, else a strong Last-Modified date where there is
// no entity tag) joins a part to the bytes held; without one, the whole file comes again, into a
// part file. The date beside a weak ETag is never sent in its place, whatever its age.
void tst_DownloadProof::weakETagJoinsNoPart_data()
{
    QTest::addColumn<QByteArray>("firstLines"); // validators of the first run's reply
    QTest::addColumn<QList<QByteArray>>("now"); // the server's validators at the start icon
    QTest::addColumn<bool>("changed");          // the server's bytes are another version's by then
    QTest::addColumn<bool>("ifRangeHonoured");
    QTest::addColumn<QByteArray>("ifRange");    // sent with the resume; empty: no range asked for
    QTest::newRow("weak ETag only, the content changed")
        << weakA << QList<QByteArray>{weakA} << true << true << QByteArray();
    QTest::newRow("weak ETag only, the content the same")
        << weakA << QList<QByteArray>{weakA} << false << true << QByteArray();
    const QByteArray weakDayOld = weakA + "\r\n" + dateA + "\r\n" + dayAfterA;
    QTest::newRow("weak ETag and a day-old date, the same version comes whole again")
        << weakDayOld << QList<QByteArray>{weakA, dateA} << false << true << QByteArray();
    QTest::newRow("weak ETag and a day-old date, the content and its date changed")
        << weakDayOld << QList<QByteArray>{weakA, dateB} << true << true << QByteArray();
    QTest::newRow("weak ETag and a day-old date, If-Range ignored, the content changed")
        << weakDayOld << QList<QByteArray>{weakA, dateB} << true << false << QByteArray();
    QTest::newRow("weak ETag and a same-second date, the file replaced in that second")
        << weakA + "\r\n" + dateA + "\r\n" + sameSecondAsA << QList<QByteArray>{weakA, dateA, sameSecondAsA} << true
        << true << QByteArray();
}

void tst_DownloadProof::weakETagJoinsNoPart()
{
    QFETCH(QByteArray, firstLines);
    QFETCH(QList<QByteArray>, now);
    QFETCH(bool, changed);
    QFETCH(bool, ifRangeHonoured);
    QFETCH(QByteArray, ifRange);
    const QByteArray a = versionA(), b = versionB();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK\r\n" + firstLines, 3000000, a.left(1000000))}};
    server.answer = serving(changed ? b : a, now, ifRangeHonoured);
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == (changed ? b : a)); // never a's start and b's end
    QCOMPARE(names(), QStringList{"Pack.zip"});
    const QByteArray resume = server.requests.at(1);
    QCOMPARE(header(resume, "If-Range"), ifRange);
    QCOMPARE(header(resume, "Range"), ifRange.isEmpty() ? QByteArray() : QByteArray("bytes=1000000-"));
}

// A finished file's refetch of a version known by a weak ETag is paused; the server's content
// changes under the same tag. The start icon fetches the version whole again rather than join.
void tst_DownloadProof::weakETagJoinsNoPartOfAPausedRefetch()
{
    const QByteArray a = versionA(), b = versionB(), c = versionC();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{RawHttpServer::reply(200, a, {etagA})},
                     {cut("200 OK\r\n" + weakB, 3000000, b.left(1000000)), true}}; // a new version
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    job->Restart();
    QTRY_VERIFY_WITH_TIMEOUT(server.held && job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));

    server.answer = serving(c, {weakB});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == c);
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 3);
    QVERIFY(header(server.requests.at(2), "Range").isEmpty());
}

// A file known by its Last-Modified date alone: the date ties a part to the bytes held only where
// it is an HTTP-date at least a minute before its reply's own Date. The server honours If-Range by
// exact comparison, so a date sent for a file replaced within its second brings the other file's
// part; a weak date is never sent, and the file comes whole instead. A part answering a date names
// it again, or it is another version's.
void tst_DownloadProof::dateJoinsAPartOnlyWhereStrong_data()
{
    QTest::addColumn<QByteArray>("first");      // validator lines of the first run's reply
    QTest::addColumn<QList<QByteArray>>("now"); // the server's validator lines at the start icon
    QTest::addColumn<QString>("served");        // the server's bytes by then: "a", "b" or "b4"
    QTest::addColumn<bool>("ifRangeHonoured");
    QTest::addColumn<QByteArray>("ifRange");    // sent with the resume; empty: no range asked for
    const QByteArray lm = dateA.mid(15);
    // Weak: the file replaced within the second its date names, the date and length the same.
    const auto weak = [](const char *name, const QByteArray &lastModified, const QByteArray &date) {
        QList<QByteArray> lines{lastModified};
        if (!date.isEmpty())
            lines << date;
        QTest::newRow(name) << lines.join("\r\n") << lines << "b" << true << QByteArray();
    };
    weak("a date equal to its reply's Date", dateA, sameSecondAsA);
    weak("a date 5 s before its reply's Date", dateA, "Date: Mon, 07 Dec 2026 10:00:05 GMT");
    weak("a date 59 s before its reply's Date", dateA, "Date: Mon, 07 Dec 2026 10:00:59 GMT");
    weak("a date after its reply's Date (a clock ahead)", dateA, "Date: Mon, 07 Dec 2026 09:00:00 GMT");
    weak("no Date", dateA, QByteArray());
    weak("a Last-Modified that is not a date", "Last-Modified: yesterday", dayAfterA);
    weak("a Date that is not a date", dateA, "Date: tomorrow");
    weak("a two-digit year in the current form", "Last-Modified: Mon, 07 Dec 26 10:00:00 GMT", dayAfterA);
    weak("a zone other than GMT", "Last-Modified: Mon, 07 Dec 2026 10:00:00 UTC", dayAfterA);
    weak("names in lower case", "Last-Modified: mon, 07 dec 2026 10:00:00 GMT", dayAfterA);
    weak("a day its month lacks", "Last-Modified: Mon, 31 Nov 2026 10:00:00 GMT", dayAfterA);
    weak("an hour past the day's last", "Last-Modified: Mon, 07 Dec 2026 24:00:00 GMT", dayAfterA);

    // Strong: the same version goes on from where it was cut, under its date.
    const auto strong = [](const char *name, const QByteArray &lastModified, const QByteArray &date) {
        const QList<QByteArray> lines{lastModified, date};
        QTest::newRow(name) << lines.join("\r\n") << lines << "a" << true << lastModified.mid(15);
    };
    strong("a day-old date", dateA, dayAfterA);
    strong("a date a minute before its reply's Date", dateA, "Date: Mon, 07 Dec 2026 10:01:00 GMT");
    strong("a Date in the RFC 850 form", dateA, "Date: Tuesday, 08-Dec-26 10:00:00 GMT");
    strong("a Date in the asctime form", dateA, "Date: Tue Dec  8 10:00:00 2026");
    strong("a Last-Modified in the RFC 850 form", "Last-Modified: Monday, 07-Dec-26 10:00:00 GMT", dayAfterA);
    strong("a Last-Modified in the asctime form", "Last-Modified: Mon Dec  7 10:00:00 2026", dayAfterA);

    // The part of a server that ignores the If-Range.
    QTest::newRow("a day-old date, a part naming no date")
        << dateA + "\r\n" + dayAfterA << QList<QByteArray>{} << "b" << false << lm;
    QTest::newRow("a day-old date, a part naming another date")
        << dateA + "\r\n" + dayAfterA << QList<QByteArray>{dateB} << "b" << false << lm;
    QTest::newRow("a strong ETag, a part of another strong ETag")
        << etagA << QList<QByteArray>{"ETag: \"b\""} << "b" << false << QByteArray("\"a\"");
    // The If-Range weighed: a new version of a new length comes whole.
    QTest::newRow("a day-old date, a new version of a new length")
        << dateA + "\r\n" + dayAfterA << QList<QByteArray>{dateB, "Date: Wed, 09 Dec 2026 10:00:00 GMT"} << "b4" << true
        << lm;
}

void tst_DownloadProof::dateJoinsAPartOnlyWhereStrong()
{
    QFETCH(QByteArray, first);
    QFETCH(QList<QByteArray>, now);
    QFETCH(QString, served);
    QFETCH(bool, ifRangeHonoured);
    QFETCH(QByteArray, ifRange);
    const QByteArray a = versionA();
    const QByteArray bytes = served == "a" ? a : served == "b" ? versionB() : DevStore::fileBytes("9", 22, 4000000);
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK\r\n" + first, 3000000, a.left(1000000))}};
    server.answer = serving(bytes, now, ifRangeHonoured);
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == bytes); // never a's start and another's end
    QCOMPARE(names(), QStringList{"Pack.zip"});
    const QByteArray resume = server.requests.at(1);
    QCOMPARE(header(resume, "If-Range"), ifRange);
    QCOMPARE(header(resume, "Range"), ifRange.isEmpty() ? QByteArray() : QByteArray("bytes=1000000-"));
    // A refused part is followed by the whole file, asked for no range.
    const bool refused = !ifRangeHonoured && served != "a";
    QCOMPARE(server.requests.size(), refused ? 3 : 2);
    if (refused)
        QVERIFY(header(server.requests.at(2), "Range").isEmpty());
}

// A finished file's refetch comes under a date and is paused; the start icon goes on with the part
// file under that date only where the date is strong. A file dated the second it was served may
// have been replaced within that second by another of the same size and date.
void tst_DownloadProof::dateJoinsAPausedRefetchOnlyWhereStrong_data()
{
    QTest::addColumn<QByteArray>("made");    // the refetch reply's Date line
    QTest::addColumn<bool>("replaced");      // the server's file replaced by then, its date the same
    QTest::addColumn<QByteArray>("ifRange"); // sent with the start icon's request; empty: no range
    QTest::newRow("dated the second it was served, replaced in that second") << sameSecondAsA << true << QByteArray();
    QTest::newRow("dated a day before it was served, unchanged") << dayAfterA << false << dateA.mid(15);
}

void tst_DownloadProof::dateJoinsAPausedRefetchOnlyWhereStrong()
{
    QFETCH(QByteArray, made);
    QFETCH(bool, replaced);
    QFETCH(QByteArray, ifRange);
    const QByteArray a = versionA(), b = versionB(), c = versionC();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{RawHttpServer::reply(200, a, {etagA})},
                     {cut("200 OK\r\n" + dateA + "\r\n" + made, 3000000, b.left(1000000)), true}}; // a new version
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    job->Restart();
    QTRY_VERIFY_WITH_TIMEOUT(server.held && job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    QVERIFY(fileBytes(path("Pack.zip")) == a);

    server.answer = serving(replaced ? c : b, {dateA, made});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == (replaced ? c : b)); // never b's start and c's end
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 3);
    QCOMPARE(header(server.requests.at(2), "If-Range"), ifRange);
    QCOMPARE(header(server.requests.at(2), "Range"), ifRange.isEmpty() ? QByteArray() : QByteArray("bytes=1000000-"));
}

// A resume is redirected to another host, which answers its range with a part naming no validator
// at all: it never weighed the If-Range, so the part is no proof of the version, whether the file
// is tied by a date or by an ETag. The whole file comes instead.
void tst_DownloadProof::partFromAnotherHostNamingNoVersionIsNotJoined_data()
{
    QTest::addColumn<QByteArray>("first");   // validator lines of the first run's reply
    QTest::addColumn<QByteArray>("ifRange"); // sent with the resume
    QTest::newRow("tied by a day-old date") << dateA + "\r\n" + dayAfterA << dateA.mid(15);
    QTest::newRow("tied by a strong ETag") << etagA << QByteArray("\"a\"");
}

void tst_DownloadProof::partFromAnotherHostNamingNoVersionIsNotJoined()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, ifRange);
    const QByteArray a = versionA(), b = versionB();
    ScriptedServer mirror;
    QVERIFY(mirror.start());
    mirror.answer = serving(b, {}, false);
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK\r\n" + first, 3000000, a.left(1000000))}};
    const QByteArray location = mirror.url("/files/Pack.zip").toUtf8();
    server.answer = [location](const QByteArray &) {
        return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
    };
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == b); // never a's start and b's end
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(mirror.requests.size(), 2);
    QCOMPARE(header(mirror.requests.at(0), "Range"), QByteArray("bytes=1000000-"));
    QCOMPARE(header(mirror.requests.at(0), "If-Range"), ifRange);
    QVERIFY(header(mirror.requests.at(1), "Range").isEmpty());
}

// The transfer's own decision on a resume's reply, below the job's gates: a 206 is joined to the
// bytes held only where a strong validator went as If-Range and the part names it again.
void tst_DownloadProof::transferJoinsAPartOnlyUnderItsIfRange_data()
{
    QTest::addColumn<QByteArray>("version");    // the validator the bytes held are known by
    QTest::addColumn<QByteArray>("ifRange");    // sent with the resume
    QTest::addColumn<QList<QByteArray>>("part"); // the part's validator lines
    QTest::addColumn<bool>("joined");
    QTest::newRow("no validator") << QByteArray() << QByteArray() << QList<QByteArray>{} << false;
    QTest::newRow("a weak ETag") << QByteArray("W/\"a\"") << QByteArray() << QList<QByteArray>{weakA} << false;
    QTest::newRow("a weak ETag beside a date")
        << QByteArray("W/\"a\"") << QByteArray() << QList<QByteArray>{weakA, dateA} << false;
    QTest::newRow("a same-second date") << dateA.mid(15) << QByteArray() << QList<QByteArray>{dateA} << false;
    QTest::newRow("a strong date, a part naming none") << dateA.mid(15) << dateA.mid(15) << QList<QByteArray>{} << false;
    QTest::newRow("a strong ETag") << QByteArray("\"a\"") << QByteArray("\"a\"") << QList<QByteArray>{etagA} << true;
    QTest::newRow("a strong date, named again") << dateA.mid(15) << dateA.mid(15) << QList<QByteArray>{dateA} << true;
}

void tst_DownloadProof::transferJoinsAPartOnlyUnderItsIfRange()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, ifRange);
    QFETCH(QList<QByteArray>, part);
    QFETCH(bool, joined);
    const QByteArray a = versionA(), b = versionB();
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(206, b.mid(1000000), part + QList<QByteArray>{"Content-Range: bytes 1000000-2999999/3000000"}));
    QFile held(path("Pack.zip"));
    QVERIFY(held.open(QIODevice::ReadWrite) && held.write(a.left(1000000)) == 1000000);
    DownloadCURL t;
    t.setUrl(server.url("/files/Pack.zip"));
    t.b = &held;
    t.offset = 1000000;
    t.setResumeFrom(1000000);
    t.versionLength = 3000000;
    t.versionValidator = version;
    t.versionIfRange = ifRange;
    t.setIfRange(ifRange);
    QSignalSpy ended(&t, &DownloadCURL::Ended);
    t.start();
    QVERIFY(ended.wait(kSlowStepMs));
    QCOMPARE(t.needsRestart, !joined);
    held.close();
    QVERIFY(fileBytes(path("Pack.zip")) == (joined ? a.left(1000000) + b.mid(1000000) : a.left(1000000)));
    QCOMPARE(header(server.requests().value(0), "If-Range"), ifRange);
}

// A finished file is fetched again and the server sends a body of no named length (it closes the
// connection at its end) as long as the file was named before. That length proves the body whole
// only where a strong validator named it: a longer file that replaced the old one under no
// validator, a weak ETag or a same-second date, cut where the old one ended, looks the same.
void tst_DownloadProof::lengthNamedUnderNoValidatorTiesNothing_data()
{
    QTest::addColumn<QByteArray>("lines"); // the validator lines of both replies
    QTest::addColumn<bool>("same");        // the refetch is the version itself (else a longer one, cut)
    QTest::newRow("no validator") << QByteArray() << false;
    QTest::newRow("a weak ETag") << weakA << false;
    QTest::newRow("a same-second date") << dateA + "\r\n" + sameSecondAsA << false;
    QTest::newRow("a strong ETag") << etagA << true;
    QTest::newRow("a day-old date") << dateA + "\r\n" + dayAfterA << true;
}

void tst_DownloadProof::lengthNamedUnderNoValidatorTiesNothing()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, same);
    const QByteArray a = versionA();
    const QByteArray longer = DevStore::fileBytes("9", 22, 4000000);
    const QByteArray head = "HTTP/1.0 200 OK\r\n" + (lines.isEmpty() ? QByteArray() : lines + "\r\n");
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{head + "Content-Length: 3000000\r\n\r\n" + a}, {head + "\r\n" + (same ? a : longer.left(3000000))}};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus,
             same ? QStringLiteral("Download done.") : QStringLiteral("Download could not be confirmed complete."));
    QVERIFY(fileBytes(path("Pack.zip")) == a);
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 2);
}

// A file whose server sends no validator at all: its length proves nothing of the version, so the
// start icon asks for no range and the whole file comes again, into a part file.
void tst_DownloadProof::noValidatorJoinsNoPart_data()
{
    QTest::addColumn<qint64>("kept");   // what the first run leaves on disk
    QTest::addColumn<bool>("changed"); // the server's bytes are another version's by then
    QTest::newRow("partial, the content the same") << qint64(1000000) << false;
    QTest::newRow("partial, the content changed") << qint64(1000000) << true;
    QTest::newRow("finished, the content changed") << qint64(3000000) << true;
}

void tst_DownloadProof::noValidatorJoinsNoPart()
{
    QFETCH(qint64, kept);
    QFETCH(bool, changed);
    const QByteArray a = versionA(), b = versionB();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK", 3000000, a.left(kept))}};
    server.answer = serving(changed ? b : a, {});
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QCOMPARE(QFileInfo(path("Pack.zip")).size(), kept);
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == (changed ? b : a)); // never a's start and b's end
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(header(server.requests.at(1), "Range").isEmpty());
    QVERIFY(header(server.requests.at(1), "If-Range").isEmpty());
}

// That whole refetch is held part-way, then paused: the bytes held stay as they were until a new
// body is whole, and its part (of no validator either) is not joined on the next start.
void tst_DownloadProof::noValidatorRefetchKeepsTheOldFileUntilWhole()
{
    const QByteArray a = versionA(), b = versionB();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK", 3000000, a.left(1000000))}, {cut("200 OK", 3000000, b.left(1000000)), true}};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    job->Restart();
    QTRY_VERIFY_WITH_TIMEOUT(server.held && job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
    QVERIFY(fileBytes(path("Pack.zip")) == a.left(1000000));
    QStringList now = names();
    QCOMPARE(now.size(), 2);
    now.removeAll("Pack.zip");
    QVERIFY2(now.size() == 1 && JobFile::isPartFileName(now.first()), qPrintable(now.join(' ')));
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(path(now.first())) == b.left(1000000), kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    QVERIFY(fileBytes(path("Pack.zip")) == a.left(1000000));

    server.answer = serving(b, {});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == b);
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 3);
    QVERIFY(header(server.requests.at(1), "Range").isEmpty());
    QVERIFY(header(server.requests.at(2), "Range").isEmpty());
}

// The server weighs a resume's If-Range and sends the whole new version: its bytes go into a part
// file as they come, nothing is asked for twice, and a pause keeps them for the start icon.
void tst_DownloadProof::wholeVersionAnsweringAResumeIsKeptAsItComes()
{
    const QByteArray a = versionA(), b = versionB();
    const QByteArray etagB = "ETag: \"b\"";
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK\r\n" + etagA, 3000000, a.left(1000000))},
                     {cut("200 OK\r\n" + etagB, 3000000, b.left(1000000)), true}};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    job->Restart();
    QTRY_VERIFY_WITH_TIMEOUT(server.held && job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    QVERIFY(fileBytes(path("Pack.zip")) == a.left(1000000)); // as it was, until the new version is whole

    server.answer = serving(b, {etagB});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == b);
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 3);
    QCOMPARE(header(server.requests.at(1), "If-Range"), QByteArray("\"a\""));
    QCOMPARE(header(server.requests.at(2), "Range"), QByteArray("bytes=1000000-"));
    QCOMPARE(header(server.requests.at(2), "If-Range"), QByteArray("\"b\""));
}

// The start icon on a finished file; the server answers its range with a 416 that names no length
// (as Apache and lighttpd do). The file's last byte, asked for under the version's validator,
// confirms the file without fetching it again.
void tst_DownloadProof::finishedFileConfirmedByItsLastByte_data()
{
    QTest::addColumn<QList<QByteArray>>("answers"); // to the last byte's request, and after
    QTest::addColumn<QString>("version");           // the file at the end: "a" or "b"
    QTest::addColumn<bool>("refused");              // the run ends refused by a 416
    const QByteArray a = versionA(), b = versionB();
    const QByteArray etagB = "ETag: \"b\"";
    QTest::newRow("the version's last byte")
        << QList<QByteArray>{RawHttpServer::reply(206, a.right(1), {etagA, "Content-Range: bytes 2999999-2999999/3000000"})}
        << "a" << false;
    // A part without the ETag the version has is another version's.
    QTest::newRow("a last byte naming no validator")
        << QList<QByteArray>{RawHttpServer::reply(206, a.right(1), {"Content-Range: bytes 2999999-2999999/3000000"}),
                             RawHttpServer::reply(200, a, {etagA})}
        << "a" << false;
    QTest::newRow("a new version, whole") << QList<QByteArray>{RawHttpServer::reply(200, b, {etagB})} << "b" << false;
    QTest::newRow("a last byte of another length")
        << QList<QByteArray>{RawHttpServer::reply(206, b.right(1), {etagA, "Content-Range: bytes 2999999-2999999/4000000"}),
                             RawHttpServer::reply(200, b, {etagB})}
        << "b" << false;
    // Then the whole file is asked for, and every answer is a 416: the finished file stays.
    QTest::newRow("a 416 again") << QList<QByteArray>{RawHttpServer::reply(416, "")} << "a" << true;
}

void tst_DownloadProof::finishedFileConfirmedByItsLastByte()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, version);
    QFETCH(bool, refused);
    const QByteArray a = versionA(), b = versionB();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{RawHttpServer::reply(200, a, {etagA})}, {RawHttpServer::reply(416, "<html>416</html>", {etagA})}};
    for (const QByteArray &answer : answers)
        server.script += {answer};
    server.answer = [](const QByteArray &) { return RawHttpServer::reply(416, ""); };
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, refused ? QStringLiteral("Download failed: the server answered with HTTP status 416.")
                                          : QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.zip")) == (version == "a" ? a : b));
    QCOMPARE(names(), QStringList{"Pack.zip"});
    QCOMPARE(server.requests.size(), 2 + answers.size() + (refused ? 1 : 0));
    QCOMPARE(header(server.requests.at(1), "Range"), QByteArray("bytes=3000000-"));
    QCOMPARE(header(server.requests.at(2), "Range"), QByteArray("bytes=2999999-2999999"));
    QCOMPARE(header(server.requests.at(2), "If-Range"), QByteArray("\"a\""));
}

// A resume's part runs past its range and is taken back; the refetch that follows is under way
// when the user edits the partial file, then pauses. The edit is the user's: the start icon never
// replaces it, and the job starts over under a free name.
void tst_DownloadProof::pauseAfterATakenBackOverrunKeepsTheUsersEdit_data()
{
    QTest::addColumn<bool>("putTimeBack");
    QTest::newRow("overwritten in place") << false;
    QTest::newRow("overwritten, its length and time put back") << true;
}

void tst_DownloadProof::pauseAfterATakenBackOverrunKeepsTheUsersEdit()
{
    QFETCH(bool, putTimeBack);
    const QByteArray a = versionA();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = overrunningResume(a);
    server.script += {cut("200 OK\r\n" + etagA, 3000000, a.left(1000000)), true};
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
    job->Restart();
    QTRY_VERIFY_WITH_TIMEOUT(server.held && job->DownloadStatus.startsWith("1MB of 3 MB"), kSlowStepMs);
    QVERIFY(fileBytes(path("Pack.zip")) == a.left(1000000)); // cut back
    QVERIFY(editInPlace(path("Pack.zip"), putTimeBack));
    const QByteArray theirs = fileBytes(path("Pack.zip"));
    job->Cancel();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));

    server.answer = serving(a, {etagA});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
    QVERIFY(fileBytes(path("Pack-1.zip")) == a);
    QVERIFY(fileBytes(path("Pack.zip")) == theirs);
    QCOMPARE(names(), (QStringList{"Pack-1.zip", "Pack.zip"}));
    QVERIFY(header(server.requests.last(), "Range").isEmpty());
}

// On a file system without birth times whose times come in whole seconds (ext2 here), the user
// deletes the paused file and writes one of the same length in the same second: the inode number
// comes back and the stamp cannot tell. The bytes decide; the job's own file still resumes.
void tst_DownloadProof::fileMadeInItsPlaceOnWholeSecondTimesIsNotJoined_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("deleted and written again in the same second") << true;
    QTest::newRow("the job's own file") << false;
}

void tst_DownloadProof::fileMadeInItsPlaceOnWholeSecondTimesIsNotJoined()
{
    QFETCH(bool, replaced);
    if (::geteuid() != 0)
        QSKIP("mounting a file system image needs root");
    QString out;
    const QString image = home.filePath("ext2.img");
    if (!run("truncate", {"-s", "16M", image}, &out) || !run("mkfs.ext2", {"-q", "-F", "-I", "128", image}, &out))
        QSKIP(qPrintable("no ext2 image can be made here: " + out));
    if (!run("mount", {"-o", "loop", image, downloads()}, &out))
        QSKIP(qPrintable("no loop device can be mounted here: " + out));
    const auto unmount = qScopeGuard([&] {
        DownloadJobList::instance().clearForTests();
        QString ignored;
        if (!run("umount", {downloads()}, &ignored))
            run("umount", {"-l", downloads()}, &ignored);
        QFile::remove(image);
    });
    const QByteArray a = DevStore::fileBytes("9", 24, 300000);
    QByteArray theirs;

    ScriptedServer server;
    QVERIFY(server.start());
    WorkThread *job = nullptr;
    const QByteArray p = QFile::encodeName(path("Pack.zip"));
    struct statx left {};
    // Tried until the user's file lands within the same second as the job's last write (each try
    // starts near the beginning of a second, so the first almost always does).
    bool sameStamp = false;
    for (int attempt = 0; attempt < 10 && !sameStamp; ++attempt) {
        DownloadJobList::instance().clearForTests();
        for (const QString &name : names())
            QFile::remove(path(name));
        QVERIFY(QTest::qWaitFor([] { return QDateTime::currentMSecsSinceEpoch() % 1000 < 300; }));
        server.script = {{cut("200 OK\r\n" + etagA, 300000, a.left(100000))}};
        job = startJob(server.url("/files/Pack.zip"));
        QVERIFY(waitEnd(job));
        QVERIFY2(job->DownloadStatus.startsWith("Download failed: "), qPrintable(job->DownloadStatus));
        QVERIFY(::statx(AT_FDCWD, p.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &left) == 0);
        QVERIFY(left.stx_size > 0);
        theirs = QByteArray("the user's own file\n").repeated(int(left.stx_size) / 20 + 1).left(qsizetype(left.stx_size));
        if (left.stx_mask & STATX_BTIME || left.stx_mtime.tv_nsec != 0 || left.stx_ctime.tv_nsec != 0)
            QSKIP("this ext2 keeps birth or sub-second times");
        if (!replaced)
            break;
        QVERIFY(::unlink(p.constData()) == 0);
        QFile f(path("Pack.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(theirs) == theirs.size());
        f.close();
        struct statx made {};
        QVERIFY(::statx(AT_FDCWD, p.constData(), 0, STATX_BASIC_STATS, &made) == 0);
        sameStamp = made.stx_ino == left.stx_ino && made.stx_size == left.stx_size
                    && made.stx_mtime.tv_sec == left.stx_mtime.tv_sec && made.stx_ctime.tv_sec == left.stx_ctime.tv_sec;
    }
    QVERIFY2(!replaced || sameStamp, "the file written in its place never had the job's stamp");

    server.answer = serving(a, {etagA});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    if (replaced) {
        QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
        QVERIFY(fileBytes(path("Pack.zip")) == theirs);
        QVERIFY(header(server.requests.last(), "Range").isEmpty());
    } else {
        QCOMPARE(job->DiskFileName, QStringLiteral("Pack.zip"));
        QCOMPARE(header(server.requests.last(), "Range"), "bytes=" + QByteArray::number(left.stx_size) + '-');
    }
    QVERIFY(fileBytes(path(job->DiskFileName)) == a);
}

// Paused twice and started again against nginx (where installed; bench/download-nginx.sh installs
// it): each resume asks for the rest under nginx's strong ETag, from the bytes on disk, and the
// file ends byte for byte; the bytes nginx sent per request are shown.
void tst_DownloadProof::resumesAgainstNginxAreByteExact()
{
    const QString nginx = "/usr/sbin/nginx";
    if (!QFileInfo(nginx).isExecutable())
        QSKIP("nginx is not installed (bench/download-nginx.sh installs it)");
    const qint64 size = 8 * 1024 * 1024;
    const QByteArray bytes = DevStore::fileBytes("9", 30, size);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir(root.path()).mkpath("files");
    QDir(root.path()).mkpath("tmp");
    {
        QFile f(root.filePath("files/Pack.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == size);
    }
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString conf = QStringLiteral(
        "pid %1/nginx.pid; error_log %1/error.log; events { worker_connections 16; }\n"
        "http { log_format sent '$status \"$http_range\" \"$http_if_range\" $body_bytes_sent';\n"
        "access_log %1/access.log sent; client_body_temp_path %1/tmp; proxy_temp_path %1/tmp;\n"
        "fastcgi_temp_path %1/tmp; uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
        "server { listen 127.0.0.1:%2; root %1/files; limit_rate 2m; } }\n").arg(root.path()).arg(port);
    {
        QFile f(root.filePath("nginx.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(conf.toUtf8()) > 0);
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(nginx, {"-p", root.path(), "-c", root.filePath("nginx.conf"), "-g", "daemon off; master_process off;"});
    QVERIFY(server.waitForStarted(kSlowStepMs));
    const auto stop = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(kSlowStepMs))
            server.kill();
    });
    QVERIFY(QTest::qWaitFor([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(100);
    }));

    WorkThread *job = startJob(QStringLiteral("http://127.0.0.1:%1/Pack.bin").arg(port));
    QList<qint64> kept;
    for (int pause = 0; pause < 2; ++pause) {
        const qint64 from = kept.isEmpty() ? 0 : kept.last();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path("Pack.bin")).size() > from + 1024 * 1024, kSlowStepMs);
        job->Cancel();
        QVERIFY(waitEnd(job));
        QCOMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
        kept << QFileInfo(path("Pack.bin")).size();
        job->Restart();
    }
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QVERIFY(fileBytes(path("Pack.bin")) == bytes);

    QStringList log;
    QVERIFY(QTest::qWaitFor([&] {
        log = QString::fromUtf8(fileBytes(root.filePath("access.log"))).split('\n', Qt::SkipEmptyParts);
        return log.size() >= 3;
    }));
    QCOMPARE(log.size(), 3);
    qint64 sent = 0;
    for (int i = 0; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(' ');
        qInfo("request %d: %s; %lld bytes on disk before it", i, qPrintable(log.at(i)), i ? kept.at(i - 1) : 0);
        sent += f.last().toLongLong();
        if (i == 0)
            continue;
        QCOMPARE(f.first(), QStringLiteral("206"));
        QCOMPARE(f.at(1), QStringLiteral("\"bytes=%1-\"").arg(kept.at(i - 1)));
        QVERIFY2(f.at(2).startsWith("\"\\x22") || f.at(2).startsWith("\"\""), qPrintable(f.at(2))); // the strong ETag
        QVERIFY(f.last().toLongLong() <= size - kept.at(i - 1));
    }
    qInfo("%lld bytes sent for a file of %lld", sent, size);
}

// A paused file's status changed (a chmod), so its bytes are read; meanwhile another program
// edits it in place and puts its length and times back. The bytes read were the job's, but the
// file is no longer: it is the user's, and the job starts over under a free name.
void tst_DownloadProof::editDuringTheBytesCheckMakesTheFileTheUsers()
{
    const QByteArray a = versionA();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK\r\n" + etagA, 3000000, a.left(1000000))}};
    server.answer = serving(a, {etagA});
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    QVERIFY(chmodSame(path("Pack.zip")));

    static std::atomic<int> edits;
    edits = 0;
    ByteDigest::pieceRead = [](int fd, qint64) {
        if (edits++ == 0)
            editInPlace(fd, true);
    };
    job->Restart();
    QVERIFY(waitEnd(job));
    QVERIFY(edits.load() > 0); // the bytes were read, and edited while they were
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
    QVERIFY(fileBytes(path("Pack-1.zip")) == a);
    QVERIFY(fileBytes(path("Pack.zip")) == QByteArray(1000, 'u') + a.mid(1000, 999000));
    QVERIFY(header(server.requests.last(), "Range").isEmpty());
}

// After a part ran past its range and was cut back, the file holds the job's bytes up to the cut,
// known by their digest: a chmod and the start icon resume there.
void tst_DownloadProof::chmodAfterATakeBackResumesAtTheCut()
{
    const QByteArray a = versionA();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = overrunningResume(a);
    server.script += {RawHttpServer::reply(503, "busy")}; // the refetch
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download failed: the server answered with HTTP status 503."));
    QVERIFY(fileBytes(path("Pack.zip")) == a.left(1000000));
    QVERIFY(chmodSame(path("Pack.zip")));

    server.answer = serving(a, {etagA});
    job->Restart();
    QVERIFY(waitEnd(job));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack.zip"));
    QVERIFY(fileBytes(path("Pack.zip")) == a);
    QCOMPARE(header(server.requests.last(), "Range"), QByteArray("bytes=1000000-"));
    QCOMPARE(names(), QStringList{"Pack.zip"});
}

// A paused file that a backup linked elsewhere goes on in a copy; another program edits the file
// while it is copied, putting its length and times back. The copy is not the job's bytes: the
// whole file comes again, under a free name, and the file stays the user's under both names.
void tst_DownloadProof::editDuringTheCopyOfALinkedFileIsNotJoined()
{
    const QByteArray a = versionA();
    ScriptedServer server;
    QVERIFY(server.start());
    server.script = {{cut("200 OK\r\n" + etagA, 3000000, a.left(1000000))}};
    server.answer = serving(a, {etagA});
    WorkThread *job = startJob(server.url("/files/Pack.zip"));
    QVERIFY(waitEnd(job));
    const QString backup = home.filePath("backup-of-Pack.zip");
    QFile::remove(backup);
    QVERIFY(::link(QFile::encodeName(path("Pack.zip")).constData(), QFile::encodeName(backup).constData()) == 0);

    static std::atomic<int> edits;
    edits = 0;
    JobFile::partCopied = [](int fd) {
        if (edits++ == 0)
            editInPlace(fd, true);
    };
    job->Restart();
    QVERIFY(waitEnd(job));
    QVERIFY(edits.load() > 0);
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(job->DiskFileName, QStringLiteral("Pack-1.zip"));
    QVERIFY(fileBytes(path("Pack-1.zip")) == a);
    const QByteArray theirs = QByteArray(1000, 'u') + a.mid(1000, 999000);
    QVERIFY(fileBytes(path("Pack.zip")) == theirs);
    QVERIFY(fileBytes(backup) == theirs);
    QVERIFY(header(server.requests.last(), "Range").isEmpty());
    QCOMPARE(names(), (QStringList{"Pack-1.zip", "Pack.zip"}));
}

// The commit itself, right after an in-place edit of the file it would replace whose length and
// modification time were put back: the new body takes a free name and the file stays as it is.
void tst_DownloadProof::commitRightAfterAnEditLeavesTheFileAlone()
{
    // The job's file as a run leaves it: written by a transfer, closed, opened again and its bytes
    // read.
    const QByteArray old = DevStore::fileBytes("9", 25, 200000);
    RawHttpServer server;
    QVERIFY(server.start());
    server.setReply(RawHttpServer::reply(200, old, {etagA}));
    JobFile own;
    own.folder = downloads();
    QString error;
    QCOMPARE(own.create("Pack.zip", "Pack.zip", &error), QStringLiteral("Pack.zip"));
    DownloadCURL t;
    t.b = own.file;
    own.bodyStarts(own.file, 0);
    t.setUrl(server.url("/files/Pack.zip"));
    QSignalSpy ended(&t, &DownloadCURL::Ended);
    t.start();
    QVERIFY(ended.wait(kSlowStepMs));
    own.noteWritten(&t);
    own.learnVersion(&t);
    own.close();
    QVERIFY(fileBytes(path("Pack.zip")) == old);
    QCOMPARE(own.reopen("Pack.zip", &error), JobFile::Found::Check); // (the bytes' digest is not known yet)
    bool answered = false, mine = false;
    own.checkOwn(this, [&](bool isOwn) { answered = true; mine = isOwn; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, kSlowStepMs);
    QVERIFY(mine);

    // Its refetch is whole; another program edits the file in place and puts its length and
    // modification time back just before the commit.
    QFile *part = own.createPart("Pack.zip", &error);
    QVERIFY2(part, qPrintable(error));
    const QByteArray fresh = DevStore::fileBytes("9", 26, 200000);
    QVERIFY(part->write(fresh) == fresh.size());
    QVERIFY(editInPlace(path("Pack.zip"), true));
    const QByteArray theirs = fileBytes(path("Pack.zip"));
    QVERIFY(theirs != old);
    QCOMPARE(QFileInfo(path("Pack.zip")).size(), old.size());

    QString name = "Pack.zip";
    QVERIFY2(own.commitPart(&name, "Pack.zip", &t, &error), qPrintable(error));
    QCOMPARE(name, QStringLiteral("Pack-1.zip"));
    QVERIFY(fileBytes(path("Pack-1.zip")) == fresh);
    QVERIFY(fileBytes(path("Pack.zip")) == theirs);
    QCOMPARE(names(), (QStringList{"Pack-1.zip", "Pack.zip"}));
}

QTEST_MAIN(tst_DownloadProof)
#include "tst_downloadproof.moc"
