/*
 * Points HOME and the XDG data and config variables at a temporary folder before any test runs,
 * then checks what SpecialFolders and Bundle resolve from them. QtTest runs the slots in the order
 * declared, and that order matters here: downloads must first be missing so the test can see it
 * created under home, and only afterwards does a user-dirs.dirs file redirect it. The resources
 * test sets QUILLORA_RESOURCES itself and needs nothing from the others.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/Bundle.h"
#include "platform/SpecialFolders.h"

class tst_SpecialFolders : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8()); // no user-dirs.dirs here
    }

    void foldersFollowXdg()
    {
        QCOMPARE(SpecialFolders::applicationData(), m_home.path() + "/data");
        QCOMPARE(SpecialFolders::temporary(), QDir::tempPath());
    }

    void downloadsIsCreatedWhenMissing()
    {
        const QString expected = m_home.path() + "/Downloads";
        QVERIFY(!QFileInfo::exists(expected));
        QCOMPARE(SpecialFolders::downloads(), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    void downloadsFollowsUserDirs()
    {
        QDir().mkpath(m_home.path() + "/config");
        QFile dirs(m_home.path() + "/config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
        dirs.close();
        QCOMPARE(SpecialFolders::downloads(), m_home.path() + "/Fetched");
        QVERIFY(QFileInfo(m_home.path() + "/Fetched").isDir());
        // Removing the file leaves later tests with the default downloads folder again.
        dirs.remove();
    }

    void resourcesFolderOrder()
    {
        // Nothing beside the test executable: the environment variable wins.
        QTemporaryDir res;
        qputenv("QUILLORA_RESOURCES", res.path().toUtf8());
        // Both sides go through cleanPath, so the comparison does not depend on how the temporary
        // path is spelled.
        QCOMPARE(Bundle::resourcesFolder(), QDir::cleanPath(res.path()));
        QCOMPARE(Bundle::resourcePath("Qlra_126.png"), QDir::cleanPath(res.path()) + "/Qlra_126.png");
        // A missing folder named by the environment falls back to the source tree's.
        qputenv("QUILLORA_RESOURCES", (res.path() + "/missing").toUtf8());
        QCOMPARE(Bundle::resourcesFolder(), QDir::cleanPath(QStringLiteral(QUILLORA_SOURCE_RESOURCES)));
    }
};

QTEST_MAIN(tst_SpecialFolders)
#include "tst_SpecialFolders.moc"
