// The desktop's automatic proxy configuration (GNOME's, a PAC file served over http) decides for
// the store's requests without holding the event loop: a request waits for the desktop's answer
// while the loop goes on, then takes the proxy the PAC names; a host the PAC sends direct goes
// direct; a request dropped while it waited never leaves.
#include "platform/HttpSocket.h"
#include "platform/ProxyDecision.h"
#include "support/PacServer.h"
#include "support/RawHttpServer.h"
#include "support/SettingsFile.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class tst_pacproxy : public QObject
{
    Q_OBJECT
    TestProxy proxy;
    RawHttpServer origin;
    PacServer pac;

    QString originUrl(const QString &host, const QString &path) const
    {
        QUrl url(origin.url(path));
        url.setHost(host);
        return url.toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(proxy.start());
        QVERIFY(origin.start());
        origin.setReply(RawHttpServer::reply(200, "hello"));
        pac.hold();
        QVERIFY(pac.start(PacServer::script("127.0.0.1", proxy.port())));
        // GNOME's setting where GSettings' keyfile backend keeps it, in the test's config folder.
        TestProxy::clearEnvironment();
        const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/glib-2.0/settings/keyfile";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // GNOME's own list of hosts reached directly names loopback: another list here.
        file.write("[system/proxy]\nmode='auto'\nautoconfig-url='" + pac.url() + "'\nignore-hosts=['example.org']\n");
        file.close();
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qputenv("DESKTOP_SESSION", "gnome");
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // The PAC's answer is held back by the test: no time limit may run out meanwhile.
        ProxyDecision::setDesktopLimitForTests(kSlowStepMs);
    }

    void requestsWaitForThePacWithoutHoldingTheLoop()
    {
        HttpSocket first;
        HttpSocket dropped;
        QSignalSpy firstDone(&first, &HttpSocket::PageReceived);
        QSignalSpy droppedDone(&dropped, &HttpSocket::PageReceived);
        QSignalSpy droppedFailed(&dropped, &HttpSocket::Error);
        first.get(originUrl("127.0.0.1", "/first"));
        QVERIFY(first.isBusy());
        dropped.get(originUrl("127.0.0.1", "/dropped"));
        QVERIFY(dropped.isBusy());
        dropped.abort();
        QVERIFY(!dropped.isBusy());

        // The desktop fetches the PAC while the loop goes on; nothing has left meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(pac.asked() >= 1, kSlowStepMs);
        QVERIFY(first.isBusy());
        QCOMPARE(origin.requests().size(), 0);
        QCOMPARE(proxy.requests().size(), 0);

        pac.release();
        QTRY_COMPARE_WITH_TIMEOUT(firstDone.count(), 1, kSlowStepMs);
        QCOMPARE(firstDone[0][1].toInt(), 200);
        QCOMPARE(firstDone[0][3].toByteArray(), QByteArray("hello"));
        QCOMPARE(proxy.count("/first", "GET"), 1);

        // A later request, once it is through, finds the dropped one never sent.
        HttpSocket later;
        QSignalSpy laterDone(&later, &HttpSocket::PageReceived);
        later.get(originUrl("127.0.0.1", "/later"));
        QTRY_COMPARE_WITH_TIMEOUT(laterDone.count(), 1, kSlowStepMs);
        QCOMPARE(proxy.count("/later", "GET"), 1);
        QCOMPARE(proxy.count("/dropped"), 0);
        for (const QByteArray &r : origin.requests())
            QVERIFY2(!r.contains("/dropped"), r.constData());
        QCOMPARE(droppedDone.count() + droppedFailed.count(), 0);
    }

    void eachHostAsThePacSays()
    {
        HttpSocket proxied;
        HttpSocket direct;
        QSignalSpy proxiedDone(&proxied, &HttpSocket::PageReceived);
        QSignalSpy directDone(&direct, &HttpSocket::PageReceived);
        const int before = origin.requests().size();
        proxied.get(originUrl("127.0.0.1", "/proxied"));
        direct.get(originUrl("localhost", "/direct"));
        QTRY_COMPARE_WITH_TIMEOUT(proxiedDone.count(), 1, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(directDone.count(), 1, kSlowStepMs);
        QCOMPARE(directDone[0][1].toInt(), 200);
        QCOMPARE(proxy.count("/proxied", "GET"), 1);
        QCOMPARE(proxy.count("/direct"), 0);
        // The proxy passes the first on to the same server: both arrived there, the second as a
        // plain request of its own.
        QCOMPARE(origin.requests().size(), before + 2);
        int plain = 0;
        for (const QByteArray &r : origin.requests())
            plain += r.startsWith("GET /direct ");
        QCOMPARE(plain, 1);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    QCoreApplication app(argc, argv);
    tst_pacproxy t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pacproxy.moc"
