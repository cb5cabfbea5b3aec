// The installer download: what is accepted (length, digest, signature, https all the way, 2xx
// only), redirects, network errors and their texts, refused addresses and certificates, the
// private folder (never one reached through a link) and the free name, what stays on disk after a
// cancel or a close, a failed write, a reply without a length (an endless one too), and what is
// opened.
#include "UpdaterTestSupport.h"

#include "support/UrlRecorder.h"

#include "platform/Launcher.h"
#include "updater/InstallerDownload.h"
#include "platform/TlsTrust.h"
#include "support/RawHttpServer.h"
#include "support/SelfSignedTlsServer.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

using namespace UpdaterTest;

Q_DECLARE_METATYPE(DevStore::InstallerFault)

namespace {

// Answers any request with a 200 that names no length and a body that does not end: it goes on
// sending as long as the client reads, up to a bound where it holds the connection open, so that a
// download that never stops cannot fill the disk. Runs on the test's loop.
class EndlessServer : public QTcpServer
{
public:
    static constexpr qint64 kHoldAt = 64LL * 1024 * 1024;
    qint64 sent = 0;
    bool hungUp = false;

    EndlessServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray head = s->property("head").toByteArray() + s->readAll();
                    s->setProperty("head", head);
                    if (s->property("answering").toBool() || !head.contains("\r\n\r\n"))
                        return;
                    s->setProperty("answering", true);
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
                    feed(s);
                });
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] { feed(s); });
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    hungUp = true;
                    s->deleteLater();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/Setup.bin").arg(serverPort()); }

private:
    void feed(QTcpSocket *s)
    {
        static const QByteArray chunk(64 * 1024, 'x');
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * chunk.size() && sent < kHoldAt) {
            s->write(chunk);
            sent += chunk.size();
        }
    }
};

} // namespace

class tst_installer : public QObject
{
    Q_OBJECT
    DevStore store;
    QStringList launched;
    UrlRecorder fileManager;

    // Every file in the private folder, partial ones included.
    QStringList installers()
    {
        return QDir(UpdaterEngine::installerFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    // Offers the installer (a null address: the store's) as the feed would, with these checks, and
    // presses Install Update.
    UpdateWindow *install(qint64 length, const QString &checksum, const QString &signature,
                          const QString &url = QString())
    {
        UpdaterEngine::setLastUpdateVersion("1.1.0");
        UpdateWindow *w = UpdateWindow::shared();
        w->setVerification(signature, false);
        w->Init("1.1.0", {}, url.isNull() ? store.installerUrl() : url, length, checksum, "Quillora");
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
        TlsTrust::setCaFile({});
        // What failedWrite puts in the private folder's way goes even when that test failed.
        const QString blocker = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillora";
        if (QFileInfo(blocker).isFile())
            QFile::remove(blocker);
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
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 30000);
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

        // A download cut short by an earlier run goes at start; a complete installer stays.
        for (const QString &name : {".download-x1Y2z3.part", "Quillora-1.0.5-installer.bin"}) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        programStarts();
        QCOMPARE(installers(), QStringList{"Quillora-1.0.5-installer.bin"});
        QVERIFY(QFile::remove(folder + "/Quillora-1.0.5-installer.bin"));

        // A taken name gets the next number; a link in the way is never followed.
        QVERIFY(QFile::link("/etc/passwd", folder + "/Quillora-1.1.0-installer.bin"));
        const QByteArray bytes = store.installerBytes();
        install(bytes.size(), {}, DevStore::signInstaller(bytes));
        QTRY_VERIFY_WITH_TIMEOUT(!launched.isEmpty(), 30000);
        // The Download Manager's numbering: before the extension.
        QCOMPARE(launched, QStringList{folder + "/Quillora-1.1.0-installer-1.bin"});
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
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 30000);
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
        QTRY_VERIFY_WITH_TIMEOUT(!launched.isEmpty(), 30000);
        QCOMPARE(launched, QStringList{UpdaterEngine::installerFolder() + "/Setup.bin"});
        QCOMPARE(w->bar->value(), 0);
    }

    // The feed announced 1,000 bytes; the server names no length and does not stop sending. The
    // download stops near the announced length, tells the user, and keeps nothing.
    void endlessReplyWithoutLengthStopsAtTheAnnouncedLength()
    {
        EndlessServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const qint64 announced = 1000;
        UpdateWindow *w = install(announced, {}, {}, server.url());
        auto *download = w->findChild<InstallerDownload *>();
        QVERIFY(download);
        qint64 most = 0;
        connect(download, &InstallerDownload::progress, this, [&most](qint64 received, qint64) {
            most = qMax(most, received);
        });
        QVERIFY(QTest::qWaitFor([&] { return !messages().isEmpty() || server.sent >= EndlessServer::kHoldAt; },
                                kSlowStepMs));
        QCOMPARE(messages(), QStringList{"Failed to download file. We got less bytes than we should."});
        QVERIFY(QTest::qWaitFor([&] { return server.hungUp; }, kSlowStepMs));
        // Stopped within what one read of the transfer takes past the length, not at the server's
        // bound.
        QVERIFY2(most > announced && most < 1024 * 1024, qPrintable(QString::number(most)));
        QVERIFY(installers().isEmpty());
        QVERIFY(launched.isEmpty());
    }

    // A link at the private folder's place is not the private folder: nothing is made private,
    // written or removed through it, and the download says it cannot write.
    void linkAtThePrivateFolderIsRefused()
    {
        QTemporaryDir elsewhere;
        QVERIFY(QFile::setPermissions(elsewhere.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                            | QFile::ExeOther));
        const QString leftover = elsewhere.filePath(".download-a1b2c3.part"); // of the partial form
        {
            QFile f(leftover);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's");
        }
        const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillora/updates";
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder));

        programStarts(); // its clean-up of partial installers
        const QByteArray bytes = store.installerBytes();
        install(bytes.size(), {}, DevStore::signInstaller(bytes));
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), kSlowStepMs);
        const QStringList said = messages();
        const QStringList there = QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        const QFile::Permissions mode = QFileInfo(elsewhere.path()).permissions();
        QVERIFY(QFile::remove(folder)); // the link, for the cases after this one

        QCOMPARE(said, QStringList{"Failed to write the updater to disc. No update was installed. "});
        QCOMPARE(there, QStringList{".download-a1b2c3.part"});
        QVERIFY(mode & QFile::ReadOther);
        QVERIFY(launched.isEmpty());
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString());
    }

    // What the user is told when the address or the server cannot be used, on the first request
    // and on a redirect; nothing is fetched or kept.
    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("address"); // REDIRECT: a server that redirects to file:///etc/passwd; TLS: a server whose certificate is not trusted
        QTest::addColumn<QString>("said");
        const QString head = "Download failed with a network error:\n\n";
        const QString refused = head + "The address of the update was refused: only http and https addresses are downloaded.";
        QTest::newRow("file") << "file:///etc/passwd" << refused;
        QTest::newRow("ftp") << "ftp://127.0.0.1/installer.bin" << refused;
        QTest::newRow("empty") << "" << head + "The update names no address to download it from.";
        QTest::newRow("redirect to file") << "REDIRECT" << refused;
        QTest::newRow("certificate not trusted") << "TLS"
                                                 << head + "The server's certificate could not be verified, so nothing was downloaded from it.";
        QTest::newRow("connection refused") << "http://127.0.0.1:1/installer.bin"
                                            << head + "102: This code means that you lost your connection.";
    }
    void refusedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, said);
        RawHttpServer redirecting;
        SelfSignedTlsServer tls;
        if (address == "REDIRECT") {
            QVERIFY(redirecting.start());
            redirecting.setReply(RawHttpServer::reply(302, "moved", {"Location: file:///etc/passwd"}));
            address = redirecting.url("/installer.bin");
        } else if (address == "TLS") {
            QVERIFY(tls.start());
            address = tls.url("/installer.bin");
        }
        UpdateWindow *w = install(10, {}, {}, address);
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 30000);
        QCOMPARE(messages(), QStringList{said});
        QVERIFY(launched.isEmpty());
        QVERIFY(installers().isEmpty());
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString()); // the same version may be offered again
        QVERIFY(UpdateWindow::existing() == w && w->CancelButton->isVisible());
    }

    // A complete installer is the user's: leaving the window does not remove it. A download that
    // is cut short by leaving leaves nothing behind.
    void leavingTheWindow_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("closeBox"); // else Cancel
        QTest::newRow("complete, Cancel") << true << false;
        QTest::newRow("complete, close box") << true << true;
        QTest::newRow("half way, Cancel") << false << false;
        QTest::newRow("half way, close box") << false << true;
    }
    void leavingTheWindow()
    {
        QFETCH(bool, complete);
        QFETCH(bool, closeBox);
        const QByteArray bytes = store.installerBytes();
        if (!complete)
            store.setInstallerFault(DevStore::InstallerFault::SlowBody);
        // Not signed and not over https: it is saved, revealed and not opened.
        UpdateWindow *w = install(bytes.size(), {}, {});
        if (complete) {
            QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 30000);
            QVERIFY(messages().first().startsWith("The update could not be verified"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(w->bar->value() > 0, 30000);
            QCOMPARE(installers().size(), 1); // the partial file
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->CancelButton->isEnabled(), 30000);
        if (closeBox)
            w->close();
        else
            QTest::mouseClick(w->CancelButton, Qt::LeftButton);
        QTRY_VERIFY(!UpdateWindow::existing());
        store.releaseInstaller();
        if (!complete) {
            QTRY_VERIFY(installers().isEmpty());
            return;
        }
        QCOMPARE(installers(), QStringList{"Quillora-1.1.0-installer.bin"});
        QFile f(UpdaterEngine::installerFolder() + "/Quillora-1.1.0-installer.bin");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        // Nor does the next start.
        programStarts();
        QCOMPARE(installers(), QStringList{"Quillora-1.1.0-installer.bin"});
    }

    // Without a signature the installer is opened only when the feed and every request of the
    // download went over https, with a certificate that was verified.
    void httpsAllTheWay_data()
    {
        QTest::addColumn<bool>("feedHttps");
        QTest::addColumn<QString>("installer"); // https, http, https-then-http (a redirect)
        QTest::addColumn<bool>("opened");
        QTest::newRow("https all the way") << true << "https" << true;
        QTest::newRow("https feed, http installer") << true << "http" << false;
        QTest::newRow("https installer redirected to http") << true << "https-then-http" << false;
        QTest::newRow("http feed, https installer") << false << "https" << false;
    }
    void httpsAllTheWay()
    {
        QFETCH(bool, feedHttps);
        QFETCH(QString, installer);
        QFETCH(bool, opened);
        SelfSignedTlsServer tls;
        QVERIFY(tls.start());
        tls.forwardTo(quint16(QUrl(store.baseUrl()).port()));
        QTemporaryDir dir;
        const QString ca = dir.filePath("test-ca.pem");
        {
            QFile f(ca);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(SelfSignedTlsServer::certificatePem());
        }
        TlsTrust::setCaFile(ca);

        const QByteArray bytes = DevStore::installerBytesOf("1.1.0");
        const QString path = "/updates/Quillora-1.1.0-installer.bin";
        const QString address = installer == "https"  ? tls.url(path)
                                : installer == "http" ? store.baseUrl() + path
                                                      : tls.url("/updates/hop/1/Quillora-1.1.0-installer.bin");
        store.setRawFeed(QStringLiteral("<rss xmlns:sparkle='urn:s'><channel><item><title>Quillora 1.1.0</title>"
                                        "<pubDate>Sun, 13 Dec 2026 10:00:00 +0000</pubDate>"
                                        "<enclosure sparkle:version='1.1.0' urlWin32='%1' lengthWin32='%2' MD5Win32='%3'/>"
                                        "</item></channel></rss>")
                             .arg(address)
                             .arg(bytes.size())
                             .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
                             .toUtf8());
        UpdaterEngine::URL = feedHttps ? tls.url("/updates/quillora.xml") : store.baseUrl() + "/updates/quillora.xml";
        UpdaterEngine::domainName = "127.0.0.1";
        UpdaterEngine::CheckForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(UpdateWindow::existing() && UpdateWindow::existing()->isVisible(), 30000);
        QTest::mouseClick(UpdateWindow::existing()->InstallButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 30000);
        UpdaterEngine::URL = AppColors::URL_UPDATE_PATH;

        const QString file = UpdaterEngine::installerFolder() + "/Quillora-1.1.0-installer.bin";
        if (opened) {
            QCOMPARE(messages(), QStringList{"Failed to launch the updater. Error -43"});
            QCOMPARE(launched, QStringList{file});
        } else {
            QCOMPARE(messages(), QStringList{"The update could not be verified, so it was not opened. It was saved as " + file});
            QVERIFY(launched.isEmpty());
        }
        QVERIFY(tls.handshakes() >= 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }
};

int main(int argc, char **argv)
{
    return UpdaterTest::exec<tst_installer>(argc, argv);
}

#include "tst_installer.moc"
