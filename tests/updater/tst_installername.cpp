// The name an installer is kept under when the feed's address names it: never one that the next
// start's clean-up of partial installers would take for its own, and a taken name numbered before
// its extension so that the version in it still reads right.
#include "UpdaterTestSupport.h"

#include "platform/Launcher.h"
#include "support/RawHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

using namespace UpdaterTest;

class tst_installername : public QObject
{
    Q_OBJECT
    DevStore store;
    QStringList launched;

    static QStringList installers()
    {
        return QDir(UpdaterEngine::installerFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useStore(store));
        Launcher::setTestRecorder([this](const QString &path) {
            launched << path;
            return -43; // the program goes on running
        });
    }
    void init()
    {
        reset(store);
        launched.clear();
        for (const QString &f : installers())
            QFile::remove(UpdaterEngine::installerFolder() + "/" + f);
    }

    void keptNameSurvivesTheNextStart_data()
    {
        QTest::addColumn<QString>("path");      // of the address the feed names
        QTest::addColumn<QStringList>("taken"); // already in the installers' folder
        QTest::addColumn<QString>("kept");
        QTest::newRow("partial form") << "/updates/.download-abcdef.part" << QStringList{} << "download-abcdef.part";
        QTest::newRow("hidden") << "/updates/.Quillora.bin" << QStringList{} << "Quillora.bin";
        QTest::newRow("dots only") << "/updates/..." << QStringList{} << "download";
        QTest::newRow("version, taken") << "/updates/Quillora-2.0.0.bin" << QStringList{"Quillora-2.0.0.bin"}
                                        << "Quillora-2.0.0-1.bin";
        QTest::newRow("compound extension, taken twice")
            << "/updates/Pack.tar.gz" << QStringList{"Pack.tar.gz", "Pack-1.tar.gz"} << "Pack-2.tar.gz";
        QTest::newRow("partial form, its plain name taken")
            << "/updates/.download-abcdef.part" << QStringList{"download-abcdef.part"} << "download-abcdef-1.part";
    }
    void keptNameSurvivesTheNextStart()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, taken);
        QFETCH(QString, kept);
        const QString folder = UpdaterEngine::installerFolder();
        for (const QString &name : taken) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier " + name.toUtf8());
        }
        const QByteArray bytes = "installer named by the feed's address " + path.toUtf8();
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, bytes));

        UpdaterEngine::setLastUpdateVersion("1.1.0");
        UpdateWindow *w = UpdateWindow::shared();
        w->setVerification(DevStore::signInstaller(bytes), false);
        w->Init("1.1.0", {}, server.url(path), bytes.size(), {}, "Quillora");
        QTest::mouseClick(w->InstallButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!launched.isEmpty(), kSlowStepMs);
        QCOMPARE(launched, QStringList{folder + "/" + kept});

        programStarts(); // its clean-up of partial installers
        QStringList expected = taken;
        expected << kept;
        expected.sort();
        QCOMPARE(installers(), expected);
        QFile f(folder + "/" + kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        for (const QString &name : taken) {
            QFile earlier(folder + "/" + name);
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), "earlier " + name.toUtf8());
        }
    }
};

int main(int argc, char **argv)
{
    return UpdaterTest::exec<tst_installername>(argc, argv);
}

#include "tst_installername.moc"
