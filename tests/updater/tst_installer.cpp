// The installer download: what is accepted (length, digest, signature, https only, 2xx only),
// redirects, network errors and their texts, the private folder and the free name, a failed
// write, a reply without a length, and what is opened.
#include "UpdaterTestSupport.h"

#include "support/UrlRecorder.h"

#include "platform/Launcher.h"
#include "support/RawHttpServer.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include <sys/stat.h>

using namespace UpdaterTest;

Q_DECLARE_METATYPE(DevStore::InstallerFault)

class tst_installer : public QObject
{
    Q_OBJECT
    DevStore store;
    QStringList launched;
    UrlRecorder fileManager;

    QStringList installers() { return QDir(UpdaterEngine::installerFolder()).entryList(QDir::Files | QDir::System); }

    // Offers the store's installer as the feed would, with these checks, and presses Install Update.
    UpdateWindow *install(qint64 length, const QString &checksum, const QString &signature,
                          const QString &url = QString())
    {
        UpdaterEngine::setLastUpdateVersion("1.1.0");
        UpdateWindow *w = UpdateWindow::shared();
        w->setVerification(signature, false);
        w->Init("1.1.0", {}, url.isEmpty() ? store.installerUrl() : url, length, checksum, "Quillora");
        QTest::mouseClick(w->InstallButton, Qt::LeftButton);
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useStore(store));
        Launcher::setTestRecorder([this](const QString &path) {
            launched << path;
            return -43; // the program goes on running, so that the next case can start
        });
        QDesktopServices::setUrlHandler("file", &fileManager, "open");
    }
    void init()
    {
        reset(store);
        launched.clear();
        fileManager.urls.clear();
        qputenv("QUILLORA_UPDATE_PUBLIC_KEY", DevStore::updatePublicKey().toUtf8());
        for (const QString &f : installers())
            QFile::remove(UpdaterEngine::installerFolder() + "/" + f);
    }

    void acceptance_data()
    {
        QTest::addColumn<DevStore::InstallerFault>("fault");
        QTest::addColumn<int>("redirects");
        QTest::addColumn<int>("lengthDelta");
        QTest::addColumn<QString>("checksum");  // md5, MD5 (upper case), none, other
        QTest::addColumn<QString>("signature"); // good, other (of other bytes), none, garbage
        QTest::addColumn<bool>("keySet");
        QTest::addColumn<QString>("message");   // FILE stands for the saved file's path
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("remembered");

        using F = DevStore::InstallerFault;
        const QString launchFailed = "Failed to launch the updater. Error -43";
        const QString unverified = "The update could not be verified, so it was not opened. It was saved as FILE";
        const QString tooShort = "Failed to download file. We got less bytes than we should.";
        const QString engine = UpdaterEngine::kFailedToFindUpdate() + "\n\n";
        const QString network = "Download failed with a network error:\n\n";
        QTest::newRow("signed") << F::None << 0 << 0 << "md5" << "good" << true << launchFailed << true << true << "1.1.0";
        QTest::newRow("digest in upper case") << F::None << 0 << 0 << "MD5" << "good" << true << launchFailed << true << true << "1.1.0";
        QTest::newRow("no digest announced") << F::None << 0 << 0 << "none" << "good" << true << launchFailed << true << true << "1.1.0";
        QTest::newRow("four redirects") << F::None << 4 << 0 << "md5" << "good" << true << launchFailed << true << true << "1.1.0";
        QTest::newRow("five redirects") << F::None << 5 << 0 << "md5" << "good" << true << engine + "Too many redirects on download." << false << false << "1.1.0";
        QTest::newRow("body longer than announced") << F::WrongLength << 0 << 0 << "md5" << "good" << true << tooShort << false << false << "1.1.0";
        QTest::newRow("body shorter than announced") << F::None << 0 << 1 << "md5" << "good" << true << tooShort << false << false << "1.1.0";
        QTest::newRow("digest differs") << F::None << 0 << 0 << "other" << "good" << true
                                        << "Failed to download file. The file does not match the checksum." << false << false << "1.1.0";
        QTest::newRow("signature of other bytes") << F::None << 0 << 0 << "md5" << "other" << true << unverified << false << true << "1.1.0";
        QTest::newRow("signature not base64") << F::None << 0 << 0 << "md5" << "garbage" << true << unverified << false << true << "1.1.0";
        QTest::newRow("no signature, plain http") << F::None << 0 << 0 << "md5" << "none" << true << unverified << false << true << "1.1.0";
        QTest::newRow("no key in the build") << F::None << 0 << 0 << "md5" << "good" << false << unverified << false << true << "1.1.0";
        QTest::newRow("404 page") << F::NotFound << 0 << 0 << "md5" << "good" << true << network + "404" << false << false << "";
        QTest::newRow("cut connection") << F::CutConnection << 0 << 0 << "md5" << "good" << true
                                        << network + "102: This code means that you lost your connection." << false << false << "";
        QTest::newRow("redirect without Location") << F::RedirectWithoutLocation << 0 << 0 << "md5" << "good" << true
                                                   << engine + "No new location in redirect." << false << false << "1.1.0";
    }
    void acceptance()
    {
        QFETCH(DevStore::InstallerFault, fault);
        QFETCH(int, redirects);
        QFETCH(int, lengthDelta);
        QFETCH(QString, checksum);
        QFETCH(QString, signature);
        QFETCH(bool, keySet);
        QFETCH(QString, message);
        QFETCH(bool, opened);
        QFETCH(bool, kept);
        QFETCH(QString, remembered);

        store.setInstallerFault(fault);
        store.setInstallerRedirects(redirects);
        if (!keySet)
            qunsetenv("QUILLORA_UPDATE_PUBLIC_KEY");
        const QByteArray bytes = store.installerBytes();
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        const QString sum = checksum == "md5" ? md5 : checksum == "MD5" ? md5.toUpper() : checksum == "none" ? QString() : QString(32, 'a');
        const QString sig = signature == "good"    ? DevStore::signInstaller(bytes)
                            : signature == "other" ? DevStore::signInstaller(bytes + "x")
                            : signature == "none"  ? QString()
                                                   : QStringLiteral("not*base64!");

        UpdateWindow *w = install(bytes.size() + lengthDelta, sum, sig);
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 10000);
        const QString file = UpdaterEngine::installerFolder() + "/Quillora-1.1.0-installer.bin";
        QCOMPARE(messages(), QStringList{QString(message).replace("FILE", file)});
        QCOMPARE(launched, opened ? QStringList{file} : QStringList());
        QCOMPARE(installers(), kept ? QStringList{"Quillora-1.1.0-installer.bin"} : QStringList());
        if (kept) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
        }
        if (message.startsWith("The update could not be verified") && !QDBusConnection::sessionBus().isConnected())
            QCOMPARE(fileManager.urls, QList<QUrl>{QUrl::fromLocalFile(UpdaterEngine::installerFolder())});
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), remembered);
        // The window stays as the download left it; the program goes on.
        QVERIFY(UpdateWindow::existing() == w && w->isVisible());
        QVERIFY(w->bar->isVisible() && w->CancelButton->isVisible());
        QVERIFY(!App::instance()->isQuitting());
    }

    void privateFolderAndFreeName()
    {
        const QString folder = UpdaterEngine::installerFolder();
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));

        // Installers of an earlier run go at start.
        QFile old(folder + "/old-installer.bin");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        programStarts();
        QVERIFY(installers().isEmpty());

        // A taken name gets the next number; a link in the way is never followed.
        QVERIFY(QFile::link("/etc/passwd", folder + "/Quillora-1.1.0-installer.bin"));
        const QByteArray bytes = store.installerBytes();
        install(bytes.size(), {}, DevStore::signInstaller(bytes));
        QTRY_VERIFY_WITH_TIMEOUT(!launched.isEmpty(), 10000);
        // The Download Manager's numbering: before the first full stop.
        QCOMPARE(launched, QStringList{folder + "/Quillora-1-1.1.0-installer.bin"});
        QVERIFY(QFileInfo(folder + "/Quillora-1.1.0-installer.bin").isSymLink());
    }

    void failedWrite()
    {
        // The cache folder cannot take the private folder.
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillora";
        QVERIFY(QDir(cache).removeRecursively());
        QFile blocker(cache);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray bytes = store.installerBytes();
        install(bytes.size(), {}, DevStore::signInstaller(bytes));
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 10000);
        QCOMPARE(messages(), QStringList{"Failed to write the updater to disc. No update was installed. "});
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString());
        QVERIFY(launched.isEmpty());
        QVERIFY(QFile::remove(cache));
    }

    void replyWithoutLength()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        const QByteArray bytes = "installer without a length";
        server.setReply("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + bytes);
        UpdateWindow *w = install(bytes.size(), {}, DevStore::signInstaller(bytes), server.url("/Setup.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(!launched.isEmpty(), 10000);
        QCOMPARE(launched, QStringList{UpdaterEngine::installerFolder() + "/Setup.bin"});
        QCOMPARE(w->bar->value(), 0);
    }

    void otherSchemesAreNotFetched()
    {
        install(10, {}, {}, "file:///etc/passwd");
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 10000);
        QVERIFY(messages().first().startsWith("Download failed with a network error:"));
        QVERIFY(launched.isEmpty());
        QVERIFY(installers().isEmpty());
    }
};

int main(int argc, char **argv)
{
    return UpdaterTest::exec<tst_installer>(argc, argv);
}

#include "tst_installer.moc"
