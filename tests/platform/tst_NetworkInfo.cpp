/*
 * Tests NetworkInfo::lookupHost, which answers a host lookup later through a callback tied to a
 * context object; ProxyDecision::systemProxy with proxyFor and webEngineProxyArguments, which read
 * proxy variables into one decision and render it for a URL and for the web engine's command line;
 * and ProxyDecision::proxyRefusal, which turns a failed transfer's code, status and error text
 * into a message naming the proxy. Lookups can be sent to a resolver installed with
 * setResolverForTests, which cleanup clears after each test function.
 */
#include <QSemaphore>
#include <QTest>

#include "platform/NetworkInfo.h"
#include "platform/ProxyDecision.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"

#include <memory>

// Lookups off the loop. Only numeric addresses and localhost go to the system's resolver (both
// answered on the machine itself); every other name goes to the test's stand-in, so no row
// depends on the site's DNS.
class tst_NetworkInfo : public QObject
{
    Q_OBJECT

    static bool lookupsGone(const QObject &context) { return context.children().isEmpty(); }

private slots:
    void cleanup() { NetworkInfo::setResolverForTests({}); }

    void lookupAnswersOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("standIn");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("asked"); // what the stand-in is asked
        QTest::newRow("numeric address") << "127.0.0.1" << false << true << "";
        QTest::newRow("localhost") << "localhost" << false << true << "";
        QTest::newRow("empty") << "" << false << false << "";
        QTest::newRow("unknown name") << "no-such-host.invalid" << true << false << "no-such-host.invalid";
        QTest::newRow("host with port is no name, never asked") << "127.0.0.1:8080" << true << false << "";
        QTest::newRow("international name asked in ASCII") << QString::fromUtf8("b\u00fccher.example") << true
                                                           << false << "xn--bcher-kva.example";
    }

    void lookupAnswersOnce()
    {
        QFETCH(QString, host);
        QFETCH(bool, standIn);
        QFETCH(bool, resolved);
        QFETCH(QString, asked);
        if (standIn)
            useTestResolver();
        // Names asked pile up across rows, so only those recorded after this point are compared.
        const qsizetype before = namesLookedUp().size();
        QObject context;
        QList<bool> answers;
        NetworkInfo::lookupHost(host, 5000, &context, [&answers](bool ok) { answers << ok; });
        // Even a lookup that fails at once, such as the empty host, must answer later and not from
        // inside lookupHost.
        QVERIFY(answers.isEmpty()); // never answered from inside the call
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kSlowStepMs);
        QCOMPARE(answers.first(), resolved);
        // Once the lookup's watch is gone, nothing is left that could answer again.
        QTRY_VERIFY_WITH_TIMEOUT(lookupsGone(context), kSlowStepMs);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(namesLookedUp().mid(before), asked.isEmpty() ? QStringList() : QStringList{asked});
    }

    // A lookup whose context goes while the resolver is still at work never answers: the resolver
    // is held until the context is gone, and the lookup's thread has let go of it before the check.
    void noAnswerAfterContextIsGone()
    {
        // The semaphore starts at zero, so the resolver blocks on acquire until the test releases
        // it, keeping the lookup at work while the context is destroyed.
        auto held = std::make_shared<QSemaphore>();
        // Captured only so use_count counts live copies of the resolver function; it falls to 1
        // once every copy but the test's own is gone.
        auto token = std::make_shared<int>(0);
        NetworkInfo::setResolverForTests([held, token](const QByteArray &) {
            held->acquire();
            return true;
        });
        bool called = false;
        {
            // The context lives only in this block, so it is destroyed while the resolver is still
            // blocked.
            QObject context;
            NetworkInfo::lookupHost(QStringLiteral("example.org"), 200, &context,
                                    [&called](bool) { called = true; });
        }
        NetworkInfo::setResolverForTests({}); // the lookup's thread keeps the only other copy
        held->release();
        // Waits for the lookup's thread to drop its copy, which it can do only after the resolver
        // has returned.
        QTRY_COMPARE_WITH_TIMEOUT(token.use_count(), 1, kSlowStepMs);
        // Flushes anything the finished lookup posted, so a stray answer would have run by now and
        // set called.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
    // The one decision every path takes, from the variables in either case; the web engine gets
    // the same in its own terms.
    void proxyDecision_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QStringList>("engine");
        // The credentials in p show in proxyFor's result but are dropped from the engine argument.
        const QString p = "http://u:p@127.0.0.1:3128";
        const QString engineHttp = "--proxy-server=http=http://127.0.0.1:3128";
        // With a proxy set the engine's bypass list starts with <-loopback> and then the no_proxy
        // entries; with nothing set the engine is told to use no proxy.
        QTest::newRow("nothing set: direct") << QStringList() << "http://store.example/" << ""
                                             << QStringList{"--no-proxy-server"};
        QTest::newRow("http_proxy") << QStringList{"http_proxy=" + p} << "http://store.example/" << p
                                    << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>"};
        QTest::newRow("HTTP_PROXY") << QStringList{"HTTP_PROXY=" + p} << "http://store.example/" << p
                                    << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>"};
        // When both cases are set the lower-case variable wins, for the URL and for the engine.
        QTest::newRow("lower case first") << QStringList{"http_proxy=http://a:1", "HTTP_PROXY=http://b:2"}
                                          << "http://s/" << "http://a:1"
                                          << QStringList{"--proxy-server=http=http://a:1", "--proxy-bypass-list=<-loopback>"};
        // The engine still gets the http mapping, since its arguments depend on the decision alone
        // and not on any URL.
        QTest::newRow("http_proxy is not for https") << QStringList{"http_proxy=" + p} << "https://store.example/"
                                                     << "" << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>"};
        QTest::newRow("HTTPS_PROXY") << QStringList{"HTTPS_PROXY=" + p} << "https://store.example/" << p
                                     << QStringList{"--proxy-server=https=http://127.0.0.1:3128", "--proxy-bypass-list=<-loopback>"};
        QTest::newRow("ALL_PROXY for both") << QStringList{"ALL_PROXY=127.0.0.1:8080"} << "https://s/" << "127.0.0.1:8080"
                                            << QStringList{"--proxy-server=http=http://127.0.0.1:8080;https=http://127.0.0.1:8080",
                                                           "--proxy-bypass-list=<-loopback>"};
        // A scheme's own variable beats ALL_PROXY for that scheme only: https takes b while http
        // keeps a.
        QTest::newRow("own over ALL_PROXY") << QStringList{"all_proxy=http://a:1", "https_proxy=http://b:2"}
                                            << "https://s/" << "http://b:2"
                                            << QStringList{"--proxy-server=http=http://a:1;https=http://b:2", "--proxy-bypass-list=<-loopback>"};
        // A leading dot is dropped and each name becomes itself plus its wildcard, spaces after
        // commas are trimmed, and an address range passes through unchanged.
        QTest::newRow("no_proxy domain") << QStringList{"http_proxy=" + p, "no_proxy=.example.org, 10.0.0.0/8"}
                                         << "http://api.example.org/" << ""
                                         << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;example.org;*.example.org;10.0.0.0/8"};
        QTest::newRow("NO_PROXY address range") << QStringList{"http_proxy=" + p, "NO_PROXY=10.0.0.0/8"}
                                                << "http://10.1.2.3:8080/" << ""
                                                << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;10.0.0.0/8"};
        // Names match whole or as a dot-separated suffix, so badexample.org does not match
        // example.org.
        QTest::newRow("no_proxy look-alike") << QStringList{"http_proxy=" + p, "no_proxy=example.org"}
                                             << "http://badexample.org/" << p
                                             << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;example.org;*.example.org"};
        // An entry with a port bypasses only that port, as the next row shows with 9090.
        QTest::newRow("no_proxy with the port") << QStringList{"http_proxy=" + p, "no_proxy=127.0.0.1:8080"}
                                                << "http://127.0.0.1:8080/" << ""
                                                << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;127.0.0.1:8080"};
        QTest::newRow("no_proxy with another port") << QStringList{"http_proxy=" + p, "no_proxy=127.0.0.1:8080"}
                                                    << "http://127.0.0.1:9090/" << p
                                                    << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;127.0.0.1:8080"};
        // The entry's :80 matches the http default, so a URL with no port is covered.
        QTest::newRow("no_proxy name with the scheme's port") << QStringList{"http_proxy=" + p, "no_proxy=.store.example:80"}
                                                              << "http://api.store.example/" << ""
                                                              << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;store.example:80;*.store.example:80"};
        // Bare IPv6 entries are bracketed for the engine, so ::2 becomes [::2].
        QTest::newRow("no_proxy [::1] with the port") << QStringList{"http_proxy=" + p, "no_proxy=[::1]:8080,::2"}
                                                      << "http://[::1]:8080/" << ""
                                                      << QStringList{engineHttp, "--proxy-bypass-list=<-loopback>;[::1]:8080;[::2]"};
        // A lone * turns the proxy off entirely, for URLs and engine alike.
        QTest::newRow("no_proxy *") << QStringList{"http_proxy=" + p, "no_proxy=*"} << "http://s/" << ""
                                    << QStringList{"--no-proxy-server"};
        // The engine is given socks5 for socks5h, while proxyFor returns the variable unchanged.
        QTest::newRow("socks") << QStringList{"all_proxy=socks5h://127.0.0.1:1080"} << "http://s/" << "socks5h://127.0.0.1:1080"
                               << QStringList{"--proxy-server=http=socks5://127.0.0.1:1080;https=socks5://127.0.0.1:1080",
                                              "--proxy-bypass-list=<-loopback>"};
    }
    void proxyDecision()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, url);
        QFETCH(QString, proxy);
        QFETCH(QStringList, engine);
        // Clearing before and after keeps variables from the machine or an earlier row out of the
        // decision.
        TestProxy::clearEnvironment();
        for (const QString &e : environment)
            qputenv(e.section('=', 0, 0).toUtf8().constData(), e.section('=', 1).toUtf8());
        const ProxyDecision::Proxy decided = ProxyDecision::systemProxy();
        QCOMPARE(ProxyDecision::proxyFor(decided, url), proxy);
        QCOMPARE(ProxyDecision::webEngineProxyArguments(decided), engine);
        TestProxy::clearEnvironment();
    }

    // A proxy's refusal is named as the proxy's, with what it said.
    void proxyRefusal_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Says whether a plain 403 from the server is blamed on the proxy; the tunnel rows are
        // blamed either way, and the file-server row, with false, gives no message.
        QTest::addColumn<bool>("forbiddenIsProxys");
        QTest::addColumn<QString>("said");
        const QString p = "http://u:p@127.0.0.1:3128";
        // The login in the proxy URL is left out, so messages show only host and port.
        QTest::newRow("407") << p << 0 << 407 << "" << false << "The proxy at 127.0.0.1:3128 asks for a login.";
        // With status 0 the proxy's answer is read from the error text of the tunnel setup.
        QTest::newRow("407 to the tunnel") << p << 56 << 0 << "CONNECT tunnel failed, response 407" << false
                                           << "The proxy at 127.0.0.1:3128 asks for a login.";
        QTest::newRow("403 to the tunnel") << p << 56 << 0 << "CONNECT tunnel failed, response 403" << false
                                           << "The proxy at 127.0.0.1:3128 refused the request (403).";
        QTest::newRow("403 of a store") << p << 0 << 403 << "" << true << "The proxy at 127.0.0.1:3128 refused the request (403).";
        QTest::newRow("403 of a file server") << p << 0 << 403 << "" << false << "";
        QTest::newRow("proxy down") << "127.0.0.1:3128" << 7 << 0 << "Failed to connect to 127.0.0.1 port 3128" << false
                                    << "The proxy at 127.0.0.1:3128 cannot be reached.";
        QTest::newRow("no port: libcurl's default") << "http://proxy.example" << 5 << 0 << "" << false
                                                    << "The proxy at proxy.example:1080 cannot be reached.";
        // With no proxy any failure belongs to the transfer and gives no message, and a passed-on
        // request gives none either.
        QTest::newRow("direct") << "" << 7 << 407 << "" << true << "";
        QTest::newRow("passed on") << p << 0 << 200 << "" << true << "";
    }
    void proxyRefusal()
    {
        QFETCH(QString, proxy);
        QFETCH(int, curlCode);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, forbiddenIsProxys);
        QFETCH(QString, said);
        QCOMPARE(ProxyDecision::proxyRefusal(proxy, curlCode, status, error, forbiddenIsProxys), said);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkInfo)
#include "tst_NetworkInfo.moc"
