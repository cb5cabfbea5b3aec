// How a download job names its file in the Downloads folder: the last part of the address,
// never decoded, made unique by exclusive creation without touching what is already there.
#include "downloads/WorkThread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Tests two calls used together: WorkThread::nameFromAddress takes a file name from an address,
// and JobFile::createUniqueFile creates a new empty file under a free form of that name and
// reports the name it used.
class tst_DownloadNaming : public QObject
{
    Q_OBJECT
private slots:
    void chosenName_data();
    void chosenName();
    void danglingLinkIsNeverFollowed();
    void overlongNameIsShortenedAndCreated();
};

// Each row gives an address, the names already in the folder and the name that must be created;
// chosenName runs every row in a fresh folder.
void tst_DownloadNaming::chosenName_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    // The base ends in a slash, so a row that adds nothing to it has an empty last part and gets
    // the fallback name "download".
    const QString base = QStringLiteral("http://127.0.0.1/files/7/1/");
    QTest::newRow("free") << base + "Pack.zip" << QStringList{} << "Pack.zip";
    QTest::newRow("taken once") << base + "Pack.zip" << QStringList{"Pack.zip"} << "Pack-1.zip";
    QTest::newRow("taken six times")
        << base + "Pack.zip"
        << QStringList{"Pack.zip", "Pack-1.zip", "Pack-2.zip", "Pack-3.zip", "Pack-4.zip", "Pack-5.zip"}
        << "Pack-6.zip";
    // With Pack.zip and Pack-1.zip taken but Pack-2.zip free, the count stops at the first free
    // number, 2, instead of going past the highest number already present.
    QTest::newRow("gap in the numbers") << base + "Pack.zip" << QStringList{"Pack.zip", "Pack-1.zip", "Pack-3.zip"}
                                        << "Pack-2.zip";
    // The number goes before the last extension, or before a compound one.
    QTest::newRow("extension stays whole") << base + "Pack.tar.gz" << QStringList{"Pack.tar.gz"} << "Pack-1.tar.gz";
    QTest::newRow("version in the name") << base + "Quillora-2.0.0.bin" << QStringList{"Quillora-2.0.0.bin"}
                                         << "Quillora-2.0.0-1.bin";
    QTest::newRow("version in the name, compound extension")
        << base + "Pack-2.0.tar.xz" << QStringList{"Pack-2.0.tar.xz", "Pack-2.0-1.tar.xz"} << "Pack-2.0-2.tar.xz";
    QTest::newRow(".tar.bz2") << base + "Pack.tar.bz2" << QStringList{"Pack.tar.bz2"} << "Pack-1.tar.bz2";
    QTest::newRow(".tar.zst") << base + "Pack.tar.zst" << QStringList{"Pack.tar.zst"} << "Pack-1.tar.zst";
    QTest::newRow("compound extension in capitals") << base + "PACK.TAR.GZ" << QStringList{"PACK.TAR.GZ"}
                                                    << "PACK-1.TAR.GZ";
    // Only the listed compound extensions stay whole; .tar.7z is not one of them, so the number
    // goes before .7z alone.
    QTest::newRow("not a known compound") << base + "Pack.tar.7z" << QStringList{"Pack.tar.7z"} << "Pack.tar-1.7z";
    QTest::newRow("dots in the name") << base + "Dusty.Breaks.Vol.1.zip" << QStringList{"Dusty.Breaks.Vol.1.zip"}
                                      << "Dusty.Breaks.Vol.1-1.zip";
    QTest::newRow("name ends in a dot") << base + "Pack." << QStringList{"Pack."} << "Pack-1.";
    // The query is not split off: everything after the last slash, the ? included, is the name,
    // and the number still goes before .zip.
    QTest::newRow("query stays in the name") << base + "Pack.zip?a=1" << QStringList{} << "Pack.zip?a=1";
    QTest::newRow("query, taken") << base + "Pack.zip?a=1" << QStringList{"Pack.zip?a=1"} << "Pack-1.zip?a=1";
    // %2F stays as three plain characters, so the name never gains a slash or a path step into
    // another folder.
    QTest::newRow("never decoded") << base + "My%20Pack%2F..zip" << QStringList{} << "My%20Pack%2F..zip";
    QTest::newRow("no dot, taken") << base + "README" << QStringList{"README"} << "README-1";
    QTest::newRow("empty: address ends in /") << base << QStringList{} << "download";
    // "." and ".." would name the folder itself or its parent, so the fallback name is used for
    // both.
    QTest::newRow("dot") << base + "." << QStringList{} << "download";
    QTest::newRow("dot dot") << base + ".." << QStringList{} << "download";
    QTest::newRow("dot dot, taken") << base + ".." << QStringList{"download"} << "download-1";
    QTest::newRow("no slash at all") << "Pack.zip" << QStringList{} << "Pack.zip";
    // A leading dot is part of the name, not the start of an extension.
    QTest::newRow("leading dot, taken") << base + ".hidden" << QStringList{".hidden"} << ".hidden-1";
    QTest::newRow("leading dot with extension, taken") << base + ".hidden.tar.gz" << QStringList{".hidden.tar.gz"}
                                                       << ".hidden-1.tar.gz";
    // Two leading dots are still only the start of the name, so "cfg" is not an extension and the
    // number goes at the end.
    QTest::newRow("leading dots only after the name's start") << base + "..cfg" << QStringList{"..cfg"} << "..cfg-1";
    // A name of the part files' form (a hidden name, ".part-" and six letters or digits) is saved
    // visible, out of the clean-up's way; near forms are names like any other.
    QTest::newRow("part-file form") << base + ".Song.wav.part-abc123" << QStringList{} << "Song.wav.part-abc123";
    // The leading dots are dropped and the visible name is taken, so the number goes before the
    // last extension, .part-Ab12Cd, as with any other name.
    QTest::newRow("part-file form, taken") << base + "..Song.wav.part-Ab12Cd" << QStringList{"Song.wav.part-Ab12Cd"}
                                           << "Song.wav-1.part-Ab12Cd";
    QTest::newRow("near form: not six letters or digits") << base + ".Song.part-2_of_3" << QStringList{}
                                                          << ".Song.part-2_of_3";
    QTest::newRow("near form: a version") << base + ".Mix.wav.part-v1.0.1" << QStringList{} << ".Mix.wav.part-v1.0.1";
    QTest::newRow("near form: five characters") << base + ".Mix.wav.part-abc12" << QStringList{} << ".Mix.wav.part-abc12";
    // An overlong name may come to the part form only once shortened.
    QTest::newRow("part-file form once shortened")
        << base + "." + QString(227, 'a') + ".part-abc123" + QString(20, 'b') << QStringList{}
        << QString(227, 'a') + ".part-abc123";
}

// Each existing file holds its own name, so the reads at the end prove that none was overwritten
// or truncated.
void tst_DownloadNaming::chosenName()
{
    QFETCH(QString, address);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : existing) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep " + name.toUtf8());
    }

    QString chosen, error;
    // On failure the call returns null and fills error, which becomes the failure message below.
    QFile *file = JobFile::createUniqueFile(dir.path(), WorkThread::nameFromAddress(address), &chosen, &error);
    QVERIFY2(file, qPrintable(error));
    QCOMPARE(chosen, expected);
    // A size of 0 shows that the returned file is a new one and not an existing file that was
    // opened.
    QCOMPARE(file->size(), 0);
    delete file;

    QVERIFY(QFileInfo(dir.filePath(expected)).isFile());
    // QDir::Hidden is needed because some names start with a dot; existing plus one proves that
    // exactly one file was added.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), existing.size() + 1);
    for (const QString &name : existing) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), "keep " + name.toUtf8());
    }
}

void tst_DownloadNaming::danglingLinkIsNeverFollowed()
{
    QTemporaryDir dir, elsewhere;
    const QString target = elsewhere.filePath("planted");
    // QFile::encodeName gives the local file-name bytes that the POSIX call needs; the link points
    // at a path in another folder that does not exist yet.
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath("Pack.zip")).constData()) == 0);

    QString chosen, error;
    // The name is passed straight in and skips nameFromAddress.
    QFile *file = JobFile::createUniqueFile(dir.path(), "Pack.zip", &chosen, &error);
    QVERIFY(file);
    delete file;
    // A link whose target is missing still counts as taken, so Pack-1.zip is chosen, and the check
    // below shows that the creation did not go through the link.
    QCOMPARE(chosen, QStringLiteral("Pack-1.zip"));
    QVERIFY(!QFile::exists(target));
}

void tst_DownloadNaming::overlongNameIsShortenedAndCreated()
{
    QTemporaryDir dir;
    // 400 characters before .zip come to more than 240 bytes whatever their UTF-8 width, so
    // shortening must happen.
    const QString address = "http://127.0.0.1/files/" + QString(400, QChar(0x00e9)) + ".zip";
    const QString name = WorkThread::nameFromAddress(address);
    QVERIFY(name.endsWith(".zip"));
    QVERIFY(name.toUtf8().size() <= 240);

    QString chosen, error;
    // The second call finds the name taken and must add a number to the shortened name; both calls
    // have to succeed.
    for (int i = 0; i < 2; ++i) {
        QFile *file = JobFile::createUniqueFile(dir.path(), name, &chosen, &error);
        QVERIFY2(file, qPrintable(error));
        delete file;
    }
    QVERIFY(chosen.endsWith("-1.zip"));
    // Exactly two files: the first name and its numbered form.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_DownloadNaming)
#include "tst_downloadnaming.moc"
