// The demo's writer of first settings (quillora-settings), run as the demo runs it: it makes a new
// settings file the program signs in with, and never touches one that is there, nor a link there.
#include "support/SettingsFile.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString said; // standard error
};

Run runWriter(const QString &dataHome, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SETTINGS_BINARY), args);
    if (!p.waitForFinished(kSlowStepMs) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_settingswriter : public QObject
{
    Q_OBJECT
private slots:
    void makesTheFirstSettings()
    {
        QTemporaryDir home;
        const QString file = home.path() + "/data/Quillora/settings.dat";
        const Run run = runWriter(home.path() + "/data", {"auto_login=yes", "username=demo", "--password", "demo"});
        QCOMPARE(run.said, QString());
        QCOMPARE(run.exitCode, 0);
        // Owner only (group and others nothing; the "user" bits repeat the owner's).
        QCOMPARE(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
        QMap<QString, QString> values;
        for (const QStringList &row : SettingsFile::settingsRows(file))
            values.insert(row.value(1), row.value(2));
        QCOMPARE(values.value("auto_login"), QString("yes"));
        QCOMPARE(values.value("username"), QString("demo"));
        QCOMPARE(values.value("password"),
                 QString(QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex().toUpper()));
        // Nothing of its own work is left beside the data.
        QCOMPARE(QDir(home.path() + "/data").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Quillora"});
    }

    // Whatever is at the file's place (the user's own settings, or a link the user made there),
    // the writer fails, says so, and leaves it byte for byte, the link still a link.
    void neverTouchesWhatIsThere_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a settings file") << false;
        QTest::newRow("a link to a settings file") << true;
    }
    void neverTouchesWhatIsThere()
    {
        QFETCH(bool, link);
        QTemporaryDir home;
        const QString folder = home.path() + "/data/Quillora";
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/settings.dat";
        const QString real = link ? home.path() + "/elsewhere.dat" : file;
        const QByteArray mine = "the user's own settings, not a database\n";
        {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(mine);
        }
        if (link)
            QVERIFY(QFile::link(real, file));
        const Run run = runWriter(home.path() + "/data", {"auto_login=yes", "--password", "demo"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.said, QString("quillora-settings: %1 is already there\n").arg(file));
        QCOMPARE(QFileInfo(file).isSymLink(), link);
        if (link)
            QCOMPARE(QFileInfo(file).symLinkTarget(), real);
        QCOMPARE(bytesOf(real), mine);
        QCOMPARE(QDir(home.path() + "/data").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Quillora"});
    }

    // A data folder it cannot write in: it says which folder, and why.
    void saysWhyItCannotMakeItsFolder()
    {
        QTemporaryDir home;
        QFile blocker(home.path() + "/data");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the data folder would be
        blocker.close();
        const Run run = runWriter(home.path() + "/data", {"auto_login=yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said.startsWith("quillora-settings: cannot make a folder in " + home.path() + "/data: "), qPrintable(run.said));
        QVERIFY2(run.said.trimmed().size() > QString("quillora-settings: cannot make a folder in " + home.path() + "/data: ").size(),
                 qPrintable(run.said));
        QCOMPARE(bytesOf(home.path() + "/data"), QByteArray());
    }
};

QTEST_GUILESS_MAIN(tst_settingswriter)
#include "tst_settingswriter.moc"
