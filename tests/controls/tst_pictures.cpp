/*
 * Tests the Pictures cache against an empty temporary folder, which initTestCase makes the
 * resources folder, so an accessor finds only files a test has put there. A picture that loads is
 * kept for the whole process and shared, so removing its file afterwards changes nothing. A
 * missing or undecodable file gives a null picture and is read again at the next call. The table
 * cases check the exact file each accessor opens, including names that differ from their files.
 */
#include "controls/Pictures.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Each test case uses accessors no other case touched: the cache lives for the whole process.
class tst_pictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loadsOnceAndSharesThePicture();
    void missingFileRetriedAtNextUse();
    void exactFileNames_data();
    void exactFileNames();
    void similarNamesOpenTheirOwnFiles();

private:
    void put(const QString &file, QSize size, QColor c = Qt::blue);
    QTemporaryDir dir;
};

void tst_pictures::initTestCase()
{
    QVERIFY(dir.isValid());
    // The test executable has no resources folder beside it; point the lookup at ours.
    QVERIFY(!QDir(QCoreApplication::applicationDirPath()).exists(QStringLiteral("resources")));
    // Must be set before any accessor is first called, because that is where the lookup folder is
    // read.
    qputenv("QUILLORA_RESOURCES", dir.path().toUtf8());
    // The number of named pictures. It changes whenever a named picture is added or dropped.
    QCOMPARE(Pictures::count(), 63);
}

// Writes a solid PNG of the given size. A failed save returns only from this helper, so the
// calling test goes on and fails at its next check.
void tst_pictures::put(const QString &file, QSize size, QColor c)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(c);
    QVERIFY(img.save(dir.filePath(file), "PNG"));
}

void tst_pictures::loadsOnceAndSharesThePicture()
{
    put(QStringLiteral("quillora_126.png"), QSize(128, 128));
    const QPixmap first = Pictures::Qlra_126();
    QVERIFY(!first.isNull());
    QCOMPARE(first.size(), QSize(128, 128));

    // Once read, the file is not looked at again: changing or removing it changes nothing.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("quillora_126.png"))));
    const QPixmap second = Pictures::Qlra_126();
    QCOMPARE(second.cacheKey(), first.cacheKey());
}

void tst_pictures::missingFileRetriedAtNextUse()
{
    // Asked twice with no file present: a failed load must not be cached as a null picture.
    QVERIFY(Pictures::get_support().isNull());
    QVERIFY(Pictures::get_support().isNull());

    // An undecodable file is a failed load too.
    QFile bad(dir.filePath(QStringLiteral("get_support.png")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    QVERIFY(Pictures::get_support().isNull());

    QVERIFY(QFile::remove(bad.fileName()));
    put(QStringLiteral("get_support.png"), QSize(90, 22));
    const QPixmap now = Pictures::get_support();
    QVERIFY(!now.isNull());
    QCOMPARE(now.size(), QSize(90, 22));
    // Once the load succeeds, later calls share that same picture.
    QCOMPARE(Pictures::get_support().cacheKey(), now.cacheKey());
}

void tst_pictures::exactFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("blank") << "CancelPressed" << "Cancel Pressed.png";
    QTest::newRow("blanks") << "Tryitagain" << "Try it again.png";
    // The accessor's name drops the file's leading digits and keeps its double underscore.
    QTest::newRow("leading number") << "Symbol__Check" << "1332359617_Symbol_-_Check.png";
    QTest::newRow("dash one") << "DownloadNow1" << "Download Now-1.png";
    QTest::newRow("name differs") << "account_normal1" << "account_normal.png";
    QTest::newRow("logo 34") << "Qlra_35" << "quillora_34.png";
}

void tst_pictures::exactFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    // Stays -1 when no accessor has the name, and the next check then fails.
    int index = -1;
    for (int i = 0; i < Pictures::count(); ++i)
        if (Pictures::nameAt(i) == name)
            index = i;
    QVERIFY(index >= 0);
    QCOMPARE(Pictures::fileNameAt(index), file);
    // Null before the file is written. This holds only because no earlier case loaded this
    // accessor.
    QVERIFY(Pictures::pictureAt(index).isNull());
    // Each row's width depends on its index, for example 25 by 10 at index 5, so the size read
    // back proves this exact file was opened.
    put(file, QSize(20 + index, 10));
    QCOMPARE(Pictures::pictureAt(index).size(), QSize(20 + index, 10));
}

void tst_pictures::similarNamesOpenTheirOwnFiles()
{
    // XyvIntroHelpImage_Samples opens example_2.png, while example_2 opens example_21.png. Each
    // must open its own file, however alike the names are.
    put(QStringLiteral("example_2.png"), QSize(1257, 450));
    put(QStringLiteral("example_21.png"), QSize(380, 207));
    QCOMPARE(Pictures::XyvIntroHelpImage_Samples().size(), QSize(1257, 450));
    QCOMPARE(Pictures::example_2().size(), QSize(380, 207));
}

QTEST_MAIN(tst_pictures)
#include "tst_pictures.moc"
