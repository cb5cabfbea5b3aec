// The home view names the proxy that stopped its page, with what it did: a SOCKS proxy that could
// not reach the server, an https proxy whose certificate the web engine does not trust while the
// program's own requests, trusting the system's authorities, go through it. The proxies are the
// test's own, on loopback; the engine takes them once, when it starts.
#include "support/AppTestMain.h"
#include "support/SelfSignedTlsServer.h"
#include "support/SocksServer.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"

#include <QSignalSpy>
#include <QTest>

class tst_webproxywords : public QObject
{
    Q_OBJECT
    DevStore store;
    SocksServer socks;           // the http proxy: it takes the request and reaches nothing
    TestProxy plainProxy;        // behind the https proxy's TLS
    SelfSignedTlsServer tlsProxy; // the https proxy
    SelfSignedTlsServer site;     // an https server behind it
    SelfSignedTlsServer::Trusted trusted;

    QStringList messages() const
    {
        return shownTexts();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(socks.isListening());
        socks.answerWith(4); // host unreachable
        QVERIFY(plainProxy.start());
        QVERIFY(tlsProxy.start() && site.start() && trusted.ok());
        tlsProxy.forwardTo(plainProxy.port());
        TestProxy::clearEnvironment();
        qputenv("http_proxy", ("socks5://" + socks.hostPort()).toUtf8());
        qputenv("https_proxy", QStringLiteral("https://127.0.0.1:%1").arg(tlsProxy.serverPort()).toUtf8());
        QVERIFY(pointProgramAtStore(&store));
    }
    void cleanupTestCase() { delete winMain::existing(); }
    void init() { Dialogs::clearRecorded(); }

    void socksProxyCouldNotReachTheServer()
    {
        winMain *w = winMain::shared();
        QSignalSpy failed(w->HTMLHome, &HTMLViewer::Error);
        w->Event_Open();
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), kSlowStepMs);
        const QString said = "The proxy at " + socks.hostPort() + " could not reach the server.";
        QCOMPARE(failed.first().at(1).toString(), said);
        QTRY_VERIFY_WITH_TIMEOUT(messages().contains(said), kSlowStepMs);
        // The engine asked the proxy for the home page's server.
        QVERIFY(socks.targets.contains("127.0.0.1:" + QByteArray::number(QUrl(store.baseUrl()).port())));
    }

    void httpsProxyOfAnAuthorityTheEngineDoesNotTrust()
    {
        const QString proxyAt = QStringLiteral("The proxy at 127.0.0.1:%1").arg(tlsProxy.serverPort());
        // The program's own request goes through it.
        HttpSocket socket;
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        QSignalSpy errors(&socket, &HttpSocket::Error);
        socket.get(site.url());
        QTRY_VERIFY_WITH_TIMEOUT(pages.size() + errors.size() == 1, kSlowStepMs);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(1).toString()));
        QCOMPARE(pages.first().at(1).toInt(), 200);
        QCOMPARE(plainProxy.count("127.0.0.1:" + QByteArray::number(site.serverPort()), "CONNECT"), 1);

        // The home view is refused there, and says whose certificate it was.
        winMain *w = winMain::shared();
        QSignalSpy failed(w->HTMLHome, &HTMLViewer::Error);
        const int handshakes = tlsProxy.handshakes();
        w->HTMLHome->LoadURL(site.url());
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), kSlowStepMs);
        const QString said = proxyAt + "'s certificate is not trusted by the web views (they trust only well-known "
                                       "authorities for a proxy).";
        QCOMPARE(failed.first().at(1).toString(), said);
        QTRY_VERIFY_WITH_TIMEOUT(messages().contains(said), kSlowStepMs);
        QCOMPARE(tlsProxy.handshakes(), handshakes);
        QCOMPARE(plainProxy.count("127.0.0.1:" + QByteArray::number(site.serverPort()), "CONNECT"), 1);
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_webproxywords>(argc, argv);
}

#include "tst_webproxywords.moc"
