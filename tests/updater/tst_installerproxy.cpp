// The installer download behind a proxy that asks for a login its address does not carry: the user
// is asked once a session (a login given earlier, for the store's requests, is used unasked), the
// installer then arrives whole through the proxy; a declined or refused login ends in the
// download's own refusal text, asked once and tried once. Where only the proxy finds the update
// server's name, the check and the installer both come through it.
#include "UpdaterTestSupport.h"

#include "mainwindow/WebPageNetwork.h"
#include "platform/CurlTransfer.h"
#include "platform/HttpSocket.h"
#include "platform/Launcher.h"
#include "platform/ProxyDecision.h"
#include "platform/ProxyLogin.h"
#include "support/SelfSignedTlsServer.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

using namespace UpdaterTest;

namespace {

const QByteArray kLogin = "quill:s3cret";

} // namespace

class tst_installerproxy : public QObject
{
    Q_OBJECT
    DevStore store;
    TestProxy proxy;
    QStringList launched;
    QString answer;  // what the user does with the login dialog: "give", "wrong", "decline"
    int dialogs = 0; // login dialogs shown

    QStringList shownMessages() const
    {
        QStringList out;
        for (const QString &m : messages())
            if (m != QLatin1String("Proxy Login"))
                out << m;
        return out;
    }
    QString installerUrl; // as the feed names it
    // The logins the proxy was given with requests for the installer (over https: for tunnels to
    // its server).
    QByteArrayList installerLogins() const
    {
        QByteArrayList out;
        const QUrl url(installerUrl);
        const bool tunnel = url.scheme() == "https";
        const QByteArray part = tunnel ? "127.0.0.1:" + QByteArray::number(url.port()) : url.path().toUtf8();
        for (const TestProxy::Request &q : proxy.requests())
            if (q.target.contains(part) && (q.method == "CONNECT") == tunnel)
                out << q.login;
        return out;
    }
    // A store request through the proxy, to its end: by then a stray retry of the installer, started
    // from an answer already queued, has reached the proxy's log.
    bool storeRequestEnds()
    {
        HttpSocket socket;
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        QSignalSpy errors(&socket, &HttpSocket::Error);
        socket.get(store.baseUrl() + "/devstore/instance");
        return QTest::qWaitFor([&] { return pages.size() + errors.size() == 1; }, kSlowStepMs);
    }
    int answerDialog(QDialog *dialog)
    {
        ++dialogs;
        auto *user = dialog->findChild<QLineEdit *>("proxyUser");
        auto *password = dialog->findChild<QLineEdit *>("proxyPassword");
        if (answer == "decline" || !user || !password)
            return QDialog::Rejected;
        user->setText("quill");
        password->setText(answer == "give" ? "s3cret" : "wrong");
        return QDialog::Accepted;
    }

private slots:
    void initTestCase()
    {
        TestProxy::clearEnvironment();
        // The release notes' engine takes no proxy: every login dialog here is the download's.
        WebPageNetwork::prepareEngine();
        QVERIFY(useStore(store));
        QVERIFY(proxy.start());
        proxy.requireLogin(kLogin);
        qputenv("http_proxy", proxy.address().toUtf8());
        qputenv("https_proxy", proxy.address().toUtf8());
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            if (s.kind == Dialogs::Kind::Window && s.text == QLatin1String("Proxy Login"))
                return answerDialog(s.dialog);
            return int(Dialogs::ActionButton);
        });
        Launcher::setTestRecorder([this](const QString &path) {
            launched << path;
            return -43; // the program goes on running
        });
    }
    void init()
    {
        reset(store);
        proxy.requireLogin(kLogin);
        ProxyDecision::forgetProxyLogins();
        proxy.clear();
        proxy.beforeAnswer({});
        launched.clear();
        dialogs = 0;
        const QDir folder(UpdaterEngine::installerFolder());
        for (const QString &f : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(folder.filePath(f));
    }

    void installerThroughLoginProxy_data()
    {
        QTest::addColumn<QString>("scheme");      // of the installer's address
        // "" nothing; "store": a store request asked first; "changed": another login is kept for
        // the proxy while the retry is on its way (as the web views' own dialog may keep one)
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("userAnswer");  // the user's answer to the first dialog
        QTest::addColumn<int>("downloadDialogs"); // login dialogs the download brought
        QTest::addColumn<QByteArrayList>("logins");
        QTest::addColumn<bool>("arrives");
        QTest::addColumn<QString>("refusal");     // the message when it does not

        const QByteArray none;
        // Over https the proxy refuses the tunnel, and the download knows only a lost connection.
        const QString refused[] = {"Download failed with a network error:\n\n407",
                                   "Download failed with a network error:\n\n102: This code means that you lost your connection."};
        int i = 0;
        for (const QString scheme : {"http", "https"}) {
            const auto row = [&scheme](const char *name) { return (scheme + ", " + name).toUtf8(); };
            QTest::newRow(row("asked, login given").constData()) << scheme << "" << "give" << 1 << QByteArrayList{none, kLogin} << true << QString();
            QTest::newRow(row("login kept earlier this session").constData()) << scheme << "store" << "give" << 0 << QByteArrayList{kLogin} << true << QString();
            QTest::newRow(row("declined").constData()) << scheme << "" << "decline" << 1 << QByteArrayList{none} << false << refused[i];
            QTest::newRow(row("declined earlier this session").constData()) << scheme << "store" << "decline" << 0 << QByteArrayList{none} << false << refused[i];
            QTest::newRow(row("login refused again").constData()) << scheme << "" << "wrong" << 1 << QByteArrayList{none, "quill:wrong"} << false << refused[i];
            QTest::newRow(row("another login kept during the retry").constData())
                << scheme << "changed" << "wrong" << 1 << QByteArrayList{none, "quill:wrong"} << false << refused[i];
            ++i;
        }
    }
    void installerThroughLoginProxy()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, userAnswer);
        QFETCH(int, downloadDialogs);
        QFETCH(QByteArrayList, logins);
        QFETCH(bool, arrives);
        QFETCH(QString, refusal);
        QFETCH(QString, scheme);
        answer = userAnswer;
        SelfSignedTlsServer tls;
        SelfSignedTlsServer::Trusted trusted;
        QVERIFY(tls.start() && trusted.ok());
        tls.forwardTo(quint16(QUrl(store.baseUrl()).port()));
        installerUrl = scheme == "https" ? tls.url(QUrl(store.installerUrl()).path()) : store.installerUrl();

        if (earlier == "store") {
            // A store request of this session met the proxy first, and the user answered it.
            HttpSocket socket;
            QSignalSpy pages(&socket, &HttpSocket::PageReceived);
            QSignalSpy errors(&socket, &HttpSocket::Error);
            socket.get(store.baseUrl() + "/devstore/instance");
            QTRY_VERIFY_WITH_TIMEOUT(pages.size() + errors.size() == 1, kSlowStepMs);
            QCOMPARE(dialogs, 1);
            QCOMPARE(pages.size(), userAnswer == "give" ? 1 : 0);
            dialogs = 0;
            proxy.clear();
            Dialogs::clearRecorded();
        }
        if (earlier == "changed") {
            proxy.beforeAnswer([this](const TestProxy::Request &q) {
                if (q.login != "quill:wrong")
                    return;
                QMetaObject::invokeMethod(qApp, [this] { ProxyDecision::setProxyLogin(proxy.hostPort(), "quill", "other"); },
                                          Qt::BlockingQueuedConnection);
            });
        }

        const QByteArray bytes = store.installerBytes();
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        UpdaterEngine::setLastUpdateVersion("1.1.0");
        UpdateWindow *w = UpdateWindow::shared();
        w->setVerification(DevStore::signInstaller(bytes), false);
        w->Init("1.1.0", {}, installerUrl, bytes.size(), md5, "Quillora");
        QTest::mouseClick(w->InstallButton, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(!shownMessages().isEmpty(), kSlowStepMs);
        QCOMPARE(dialogs, downloadDialogs);
        QCOMPARE(installerLogins(), logins);
        const QString file = UpdaterEngine::installerFolder() + "/Quillora-1.1.0-installer.bin";
        if (arrives) {
            // Through the digest and the signature to the launch, and byte for byte on disk.
            QCOMPARE(shownMessages(), QStringList{"Failed to launch the updater. Error -43"});
            QCOMPARE(launched, QStringList{file});
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
            QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString("1.1.0"));
        } else {
            QCOMPARE(shownMessages(), QStringList{refusal});
            QVERIFY(launched.isEmpty());
            QVERIFY(!QFile::exists(file));
            QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString());
            QVERIFY(UpdateWindow::existing() == w && w->bar->isVisible() && w->CancelButton->isVisible());
        }
        // Nothing more comes of it: no further request for the installer, no second dialog.
        QVERIFY(storeRequestEnds());
        QCOMPARE(installerLogins(), logins);
        QCOMPARE(dialogs, downloadDialogs);
        QCOMPARE(shownMessages().size(), 1);
    }

    // The window closed while the login dialog is open, or once the answer is on its way to the
    // transfer it dropped: the answer starts nothing.
    void closedWhileAsked_data()
    {
        QTest::addColumn<bool>("answerOnItsWay");
        QTest::newRow("while asked") << false;
        QTest::newRow("with the answer on its way") << true;
    }
    void closedWhileAsked()
    {
        QFETCH(bool, answerOnItsWay);
        answer = "give";
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            if (s.kind == Dialogs::Kind::Window && s.text == QLatin1String("Proxy Login")) {
                ++dialogs;
                return int(Dialogs::KeepOpen);
            }
            return int(Dialogs::ActionButton);
        });
        const QByteArray bytes = store.installerBytes();
        installerUrl = store.installerUrl();
        UpdaterEngine::setLastUpdateVersion("1.1.0");
        UpdateWindow *w = UpdateWindow::shared();
        w->Init("1.1.0", {}, installerUrl, bytes.size(), {}, "Quillora");
        QTest::mouseClick(w->InstallButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, kSlowStepMs);
        QPointer<QDialog> dialog = ProxyLogin::openDialog();
        QVERIFY(dialog);
        if (answerOnItsWay) {
            // The answer is given and sent to the transfer, and the window closes before it arrives.
            QPointer<QObject> transfer = w->findChild<CurlTransfer *>();
            QVERIFY(transfer);
            dialog->done(answerDialog(dialog));
            QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
            w->close();
            QVERIFY(transfer);
            QCoreApplication::sendPostedEvents(transfer, QEvent::MetaCall);
            QTRY_VERIFY(!UpdateWindow::existing());
        } else {
            w->close();
            QTRY_VERIFY(!UpdateWindow::existing());
            dialog->done(answerDialog(dialog));
        }
        QTRY_VERIFY(!ProxyLogin::openDialog());
        QVERIFY(storeRequestEnds());
        QCOMPARE(installerLogins(), QByteArrayList{QByteArray()});
        QVERIFY(shownMessages().isEmpty());
        QVERIFY(launched.isEmpty());
    }

    // A network where only the proxy finds the update server's name: "Check for Updates" offers
    // the version and the installer comes through the proxy, its name never looked up here.
    void installerHostOnlyTheProxyResolves()
    {
        proxy.requireLogin({});
        useTestResolver();
        const QString port = QString::number(QUrl(store.baseUrl()).port());
        const QString host = "updates.quillora-test.invalid:" + port;
        // The store's own feed, its installer named at that host (the release notes stay on
        // loopback: the notes' engine was started without a proxy).
        HttpSocket socket;
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        socket.get(store.baseUrl() + "/updates/quillora.xml");
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 1, kSlowStepMs);
        QByteArray feed = pages.first().at(3).toByteArray();
        QVERIFY(feed.contains("urlWin32=\"" + store.baseUrl().toUtf8()));
        feed.replace("urlWin32=\"" + store.baseUrl().toUtf8(), "urlWin32=\"http://" + host.toUtf8());
        store.setRawFeed(feed);
        // The newest the feed names is offered.
        installerUrl = "http://" + host + "/updates/Quillora-1.1.0.9-installer.bin";
        const qsizetype lookedUp = namesLookedUp().size();

        programStarts("http://" + host + "/updates/quillora.xml");
        UpdaterEngine::CheckForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(UpdateWindow::existing() && UpdateWindow::existing()->isVisible(), kSlowStepMs);
        UpdateWindow *w = UpdateWindow::existing();
        QVERIFY2(w->Info2->text().contains(" 1.1.0.9 is now available"), qPrintable(w->Info2->text()));
        QTest::mouseClick(w->InstallButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shownMessages().isEmpty(), kSlowStepMs);

        const QString file = UpdaterEngine::installerFolder() + "/Quillora-1.1.0.9-installer.bin";
        QCOMPARE(shownMessages(), QStringList{"Failed to launch the updater. Error -43"});
        QCOMPARE(launched, QStringList{file});
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), DevStore::installerBytesOf("1.1.0.9"));
        QCOMPARE(proxy.count(host.toUtf8() + "/updates/quillora.xml", "GET"), 1);
        QCOMPARE(installerLogins(), QByteArrayList{QByteArray()});
        QCOMPARE(namesLookedUp().mid(lookedUp), QStringList());
    }
};

int main(int argc, char **argv)
{
    return UpdaterTest::exec<tst_installerproxy>(argc, argv);
}

#include "tst_installerproxy.moc"
