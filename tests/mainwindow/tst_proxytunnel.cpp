// Over https, the store's requests and the downloads go through the proxy's tunnel (CONNECT) to a
// server whose certificate the test's own authority signed, with the login the proxy asks for,
// and no_proxy sends them directly.
#include "support/AppTestMain.h"
#include "support/SelfSignedTlsServer.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "mainwindow/WebPageNetwork.h"
#include "platform/Dialogs.h"
#include "signin/winSignIn.h"

#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

class tst_proxytunnel : public QObject
{
    Q_OBJECT
    DevStore store;
    SelfSignedTlsServer tls;
    TestProxy proxy;
    std::unique_ptr<SelfSignedTlsServer::Trusted> trusted;

private slots:
    void initTestCase()
    {
        TestProxy::clearEnvironment();
        WebPageNetwork::prepareEngine(); // the views take no part here
        QVERIFY(proxy.start());
        QVERIFY(pointProgramAtStore(&store));
        QVERIFY(tls.start());
        tls.forwardTo(quint16(QUrl(store.baseUrl()).port()));
        trusted = std::make_unique<SelfSignedTlsServer::Trusted>();
        QVERIFY(trusted->ok());
        // Every store host over https, at the server that passes it on to the store.
        qputenv("QUILLORA_STORE", tls.url(QString()).toUtf8());
        AppColors::init();
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        QVERIFY(AppColors::HTTP_API_LINK.startsWith("https://127.0.0.1:"));
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }
    void cleanupTestCase()
    {
        DownloadJobList::instance().clearForTests();
        delete winSignIn::existing();
        trusted.reset();
    }

    void httpsGoesThroughTheTunnel_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<bool>("asksLogin"); // the proxy answers the tunnel's request 407 without it
        QTest::newRow("https_proxy") << QByteArray("https_proxy") << QByteArray() << true << false;
        QTest::newRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << QByteArray() << true << false;
        QTest::newRow("all_proxy") << QByteArray("all_proxy") << QByteArray() << true << false;
        QTest::newRow("http_proxy only: https direct") << QByteArray("http_proxy") << QByteArray() << false << false;
        QTest::newRow("no_proxy names the store") << QByteArray("https_proxy") << QByteArray("127.0.0.1") << false << false;
        // Last: the login given stays for the session.
        QTest::newRow("the tunnel asks for a login") << QByteArray("https_proxy") << QByteArray() << true << true;
    }
    void httpsGoesThroughTheTunnel()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, throughProxy);
        QFETCH(bool, asksLogin);
        int loginDialogs = 0;
        Dialogs::setTestResponder([&loginDialogs](const Dialogs::Shown &shown) {
            if (shown.kind != Dialogs::Kind::Window || shown.text != QLatin1String("Proxy Login"))
                return int(Dialogs::ActionButton);
            ++loginDialogs;
            shown.dialog->findChild<QLineEdit *>("proxyUser")->setText("quill");
            shown.dialog->findChild<QLineEdit *>("proxyPassword")->setText("s3cret");
            return int(QDialog::Accepted);
        });
        proxy.requireLogin(asksLogin ? "quill:s3cret" : "");
        TestProxy::clearEnvironment();
        qputenv(variable.constData(), proxy.address().toUtf8());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy);
        proxy.clear();
        Dialogs::clearRecorded();
        User::logOutUser();
        const int handshakes = tls.handshakes();
        const QByteArray tunnel = "127.0.0.1:" + QByteArray::number(QUrl(tls.url()).port());

        // The sign-in, a store request.
        winSignIn *s = clickSignIn("demo", "demo");
        QVERIFY(s);
        const QPointer<winSignIn> window(s); // it closes once signed in
        QTRY_VERIFY2_WITH_TIMEOUT(User::isSignIn, qPrintable(window ? window->lbStatus->text() : QString()), kSlowStepMs);
        // Asked for a login, the tunnel's request went once more with it.
        QCOMPARE(proxy.count(tunnel, "CONNECT"), throughProxy ? 1 + int(asksLogin) : 0);
        QCOMPARE(tls.handshakes(), handshakes + 1);
        QCOMPARE(loginDialogs, int(asksLogin));

        // A download, from a server of its own: libcurl keeps its connections to a file server
        // for the next file, and this row's must be new.
        SelfSignedTlsServer files;
        QVERIFY(files.start());
        files.forwardTo(quint16(QUrl(store.baseUrl()).port()));
        const QByteArray filesTunnel = "127.0.0.1:" + QByteArray::number(QUrl(files.url()).port());
        const QUrl plain(store.fileUrl("1", 1));
        QString file = files.url(plain.path());
        if (plain.hasQuery())
            file += "?" + plain.query(QUrl::FullyEncoded);
        QString status;
        QVERIFY(TestProxy::download(file, &status));
        QCOMPARE(status, QString("Download done."));
        QCOMPARE(proxy.count(filesTunnel, "CONNECT"), throughProxy ? 1 : 0);
        QCOMPARE(files.handshakes(), 1);
        // Nothing else went to the proxy; asked for a login, every tunnel that went through had it.
        QCOMPARE(proxy.requests().size(), throughProxy ? 2 + int(asksLogin) : 0);
        QCOMPARE(loginDialogs, int(asksLogin));
        for (const TestProxy::Request &r : proxy.requests())
            if (asksLogin && r.login.isEmpty())
                QCOMPARE(r.target, tunnel); // only the first request, before the user was asked
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_proxytunnel>(argc, argv);
}

#include "tst_proxytunnel.moc"
