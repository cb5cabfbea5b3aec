// The digest of a file's bytes that a download keeps: carried on by the file's writer over exactly
// the bytes that reached the disk, from where an earlier digest ended, and read back from a file
// off the event loop.
#include "platform/ByteDigest.h"
#include "platform/FileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray someBytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

ByteDigest digestOf(const QByteArray &bytes)
{
    ByteDigest d;
    d.update(bytes.constData(), bytes.size());
    return d;
}

void waitDrained(FileWriter &writer)
{
    std::atomic<bool> done{false};
    writer.notifyWhenBelow(0, [&done] { done = true; });
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }));
}

} // namespace

class tst_ByteDigest : public QObject
{
    Q_OBJECT
private slots:
    void writerCarriesTheDigestOverTheBytesOnDisk_data();
    void writerCarriesTheDigestOverTheBytesOnDisk();
    void fileReadOffTheLoopGivesTheSameDigest();

private:
    QTemporaryDir dir;
};

void tst_ByteDigest::writerCarriesTheDigestOverTheBytesOnDisk_data()
{
    QTest::addColumn<qint64>("before"); // bytes already in the file, with their digest
    QTest::addColumn<qint64>("room");   // the most the file may hold (0: no limit)
    QTest::addColumn<bool>("matching"); // the digest given ends where the writer starts
    QTest::addColumn<bool>("trickling"); // each piece on disk before the next comes
    QTest::newRow("a new file") << qint64(0) << qint64(0) << true << false;
    QTest::newRow("a resumed file") << qint64(1234567) << qint64(0) << true << false;
    QTest::newRow("a resumed file, the disk full part-way") << qint64(700000) << qint64(3000001) << true << false;
    QTest::newRow("trickling in, the disk full part-way") << qint64(700000) << qint64(3000001) << true << true;
    QTest::newRow("a digest that ends elsewhere") << qint64(1000) << qint64(0) << false << false;
}

void tst_ByteDigest::writerCarriesTheDigestOverTheBytesOnDisk()
{
    QFETCH(qint64, before);
    QFETCH(qint64, room);
    QFETCH(bool, matching);
    QFETCH(bool, trickling);
    const QByteArray all = someBytes(before + 5 * 1024 * 1024 + 333, 7);
    const QString path = dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(f.write(all.left(before)), before);
    QVERIFY(f.flush());

    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    if (room > 0) {
        struct rlimit small = old;
        small.rlim_cur = rlim_t(room);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    }
    ByteDigest taken;
    {
        FileWriter writer(f.handle(), before, digestOf(all.left(matching ? before : before - 1)));
        // Pieces of every size, as a transfer hands them over.
        QRandomGenerator sizes(3);
        for (qint64 at = before; at < all.size();) {
            const qint64 n = std::min<qint64>(all.size() - at, 1 + sizes.bounded(300000));
            writer.append(all.constData() + at, n);
            at += n;
            if (trickling)
                waitDrained(writer); // its one block is filled again from its start
        }
        waitDrained(writer);
        taken = writer.takeDigest();
        QCOMPARE(writer.error().isEmpty(), room == 0);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(f.seek(0));
    const QByteArray onDisk = f.readAll();
    QCOMPARE(onDisk.size(), room > 0 ? room : all.size());
    if (!matching) {
        QVERIFY(!taken.isValid()); // never a digest of bytes it did not see
        return;
    }
    QCOMPARE(taken.length(), qint64(onDisk.size()));
    QVERIFY(taken.sameAs(digestOf(onDisk)));
    QVERIFY(!taken.sameAs(digestOf(all.left(onDisk.size() - 1) + char(~all.at(onDisk.size() - 1)))));
}

void tst_ByteDigest::fileReadOffTheLoopGivesTheSameDigest()
{
    const QByteArray bytes = someBytes(3 * 1024 * 1024 + 5, 11);
    QFile f(dir.filePath("read"));
    QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush());

    QObject context;
    int answers = 0;
    ByteDigest whole, tooLong;
    bool onLoop = true;
    ByteDigest::ofFile(f.handle(), bytes.size(), &context, [&](ByteDigest d) {
        onLoop = onLoop && QThread::currentThread() == QCoreApplication::instance()->thread();
        whole = std::move(d);
        ++answers;
    });
    // More bytes than the file holds: not all could be read.
    ByteDigest::ofFile(f.handle(), bytes.size() + 1, &context, [&](ByteDigest d) {
        tooLong = std::move(d);
        ++answers;
    });
    f.close(); // the reads go on through their own descriptors
    QVERIFY(QTest::qWaitFor([&] { return answers == 2; }));
    QVERIFY(onLoop);
    QVERIFY(whole.sameAs(digestOf(bytes)));
    QVERIFY(!tooLong.isValid());

    // A context gone before the answer: no answer.
    auto *gone = new QObject;
    bool heard = false;
    ByteDigest::ofFile(-1, 0, gone, [&](ByteDigest) { heard = true; });
    delete gone;
    ByteDigest::ofFile(-1, 0, &context, [&](ByteDigest) { ++answers; });
    QVERIFY(QTest::qWaitFor([&] { return answers == 3; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

QTEST_GUILESS_MAIN(tst_ByteDigest)
#include "tst_ByteDigest.moc"
