// A SOCKS proxy that stops a request is named with what it did, not as one that cannot be reached:
// it asks for a login the address does not carry, or refuses the one it carries. Said alike by the
// store's requests and a download; so is a name this computer could not find where the proxy's
// address leaves finding names to it. The proxy is the test's own, on loopback.
#include "support/AppTestMain.h"
#include "support/SocksServer.h"
#include "support/TestJobs.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "platform/HttpSocket.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class tst_socksrefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)); }
    void cleanupTestCase() { DownloadJobList::instance().clearForTests(); }

    void namedWithWhatItDid_data()
    {
        QTest::addColumn<QString>("login"); // in the proxy's address
        QTest::addColumn<QString>("said");  // %1: the proxy's host:port
        QTest::newRow("a login asked for")
            << QString() << "The proxy at %1 asks for a login (give it in the proxy's address: socks5://user:password@host:port).";
        QTest::newRow("the login refused") << "quill:wrong" << "The proxy at %1 refused the login.";
    }
    void namedWithWhatItDid()
    {
        QFETCH(QString, login);
        QFETCH(QString, said);
        SocksServer socks;
        QVERIFY(socks.isListening());
        said = said.arg(socks.hostPort());
        TestProxy::clearEnvironment();
        qputenv("all_proxy", ("socks5://" + (login.isEmpty() ? QString() : login + '@') + socks.hostPort()).toUtf8());

        // The store's requests.
        HttpSocket socket;
        QSignalSpy errors(&socket, &HttpSocket::Error);
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        socket.get(QStringLiteral("http://127.0.0.1:9/v1/"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kSlowStepMs);
        QCOMPARE(errors.first().at(0).toInt(), int(HttpSocket::ProxyRefused));
        QCOMPARE(errors.first().at(1).toString(), said);
        QCOMPARE(pages.size(), 0);

        // A download.
        QString status;
        QVERIFY(TestProxy::download(QStringLiteral("http://127.0.0.1:9/file.zip"), &status));
        QCOMPARE(status, "Download failed: " + said);
        QCOMPARE(socks.logins, login.isEmpty() ? QByteArrayList() : QByteArrayList({login.toUtf8(), login.toUtf8()}));
    }

    // A name only the proxy could find: this computer looks it up itself where the address says
    // socks5:// (or socks4://), and the words say so and how to leave it to the proxy; with
    // socks5h:// the proxy is handed the name. The name is one no resolver is asked for (255
    // characters: too long for a lookup, not for SOCKS), so the local lookup fails here at once.
    void nameOnlyTheProxyFinds_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("said"); // %1: the proxy's host:port, %2: the name
        QTest::addColumn<bool>("nameToProxy");
        QTest::newRow("socks5, looked up here")
            << "socks5" << "This computer could not find %2, and the proxy at %1 leaves finding names to it "
                           "(socks5h:// would have the proxy find them)." << false;
        QTest::newRow("socks4, looked up here")
            << "socks4" << "This computer could not find %2, and the proxy at %1 leaves finding names to it "
                           "(socks4a:// would have the proxy find them)." << false;
        QTest::newRow("socks5h, left to the proxy") << "socks5h" << "The proxy at %1 could not reach the server." << true;
    }
    void nameOnlyTheProxyFinds()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, said);
        QFETCH(bool, nameToProxy);
        QString name = QStringLiteral("store");
        while (name.size() + 9 + 9 <= 255)
            name += QStringLiteral(".quillora");
        name += QLatin1Char('.') + QString(255 - 9 - name.size(), QLatin1Char('q')) + QStringLiteral(".invalid");
        QCOMPARE(name.size(), 255);
        SocksServer socks;
        QVERIFY(socks.isListening());
        socks.answerWith(4); // host unreachable
        said = said.arg(socks.hostPort(), name);
        TestProxy::clearEnvironment();
        qputenv("all_proxy", (scheme + "://" + socks.hostPort()).toUtf8());

        HttpSocket socket;
        QSignalSpy errors(&socket, &HttpSocket::Error);
        socket.get("http://" + name + ":9/v1/");
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kSlowStepMs);
        QCOMPARE(errors.first().at(1).toString(), said);
        QCOMPARE(errors.first().at(0).toInt(), int(HttpSocket::ProxyRefused));

        QString status;
        QVERIFY(TestProxy::download("http://" + name + ":9/file.zip", &status));
        QCOMPARE(status, "Download failed: " + said);
        const QByteArray target = name.toUtf8() + ":9";
        QCOMPARE(socks.targets, nameToProxy ? QByteArrayList({target, target}) : QByteArrayList());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_socksrefusals>(argc, argv);
}

#include "tst_socksrefusals.moc"
