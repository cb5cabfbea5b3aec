// Behind a proxy, every path of the program takes the same one: the store's requests, a download
// and the home and details views go through the proxy the environment names (in either case of the
// variables), no_proxy sends them direct, and a proxy's login is given from its address or asked
// once. The web engine takes its proxy when it starts, so each case runs in a process of its own.
#include "support/AppTestMain.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "support/RawHttpServer.h"
#include "support/SocksServer.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QWebEnginePage>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

const char kCase[] = "QUILLORA_PROXY_CASE";
const QByteArray kLogin = "quill:s3cret";

struct Case
{
    QByteArray name;
    QByteArray variable;  // names the proxy
    bool loginInAddress;  // the address carries the login
    bool proxyAsksLogin;  // the proxy answers 407 without it
    QByteArray noProxy;   // hosts reached directly
    bool throughProxy;
    bool declines = false; // the user cancels the login dialog
    bool wrongInAddress = false; // the address carries a login the proxy refuses
    bool givesWrong = false;     // the user gives a login the proxy refuses, each time asked
    int refuses = 0;             // 403: the proxy refuses every request itself; -403: a server does
    bool socks = false;          // a SOCKS proxy that asks for a login, in place of the http one
};

const Case kCases[] = {
    {"upper-case HTTP_PROXY", "HTTP_PROXY", false, false, {}, true},
    {"lower-case http_proxy", "http_proxy", false, false, {}, true},
    {"ALL_PROXY", "ALL_PROXY", false, false, {}, true},
    {"login in the address", "http_proxy", true, true, {}, true},
    {"login asked of the user", "HTTP_PROXY", false, true, {}, true},
    {"login declined", "http_proxy", false, true, {}, true, true},
    {"no_proxy names the store", "http_proxy", false, false, "example.org,127.0.0.1", false},
    {"NO_PROXY names the store", "HTTP_PROXY", false, false, "127.0.0.1", false},
    {"no_proxy names the store with its port", "http_proxy", false, false, "example.org,<store>", false},
    {"no_proxy names another port", "http_proxy", false, false, "127.0.0.1:1", true},
    {"web views, a refused login in the address", "http_proxy", false, true, {}, true, false, true},
    {"web views, a wrong login given", "http_proxy", false, true, {}, true, false, false, true},
    {"the proxy refuses", "http_proxy", false, false, {}, true, false, false, false, 403},
    {"a server refuses through the proxy", "http_proxy", false, false, {}, true, false, false, false, -403},
    {"web views, a SOCKS proxy asking for a login", "ALL_PROXY", false, false, {}, true, false, false, false, 0, true},
};

const Case *g_case = nullptr; // the case this process runs

const Case *caseNamed(const QByteArray &name)
{
    for (const Case &c : kCases)
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace

// One case, in its own process: the whole way a user goes, from the start to a downloaded file.
class ProxyCase : public QObject
{
    Q_OBJECT
    const Case &c = *g_case;
    DevStore store;
    TestProxy proxy;
    SocksServer socks;
    int loginDialogs = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(proxy.start());
        TestProxy::clearEnvironment();
        qputenv(c.variable.constData(),
                c.socks ? ("socks5://" + socks.hostPort()).toUtf8() : proxy.address(c.wrongInAddress ? QStringLiteral("quill:wrong")
                                  : c.loginInAddress ? QString::fromLatin1(kLogin) : QString()).toUtf8());
        if (c.proxyAsksLogin)
            proxy.requireLogin(kLogin);
        if (c.refuses > 0)
            proxy.refuseWith(c.refuses);
        QVERIFY(pointProgramAtStore(&store));
        // After the store started: a list may name its port.
        if (!c.noProxy.isEmpty()) {
            QByteArray noProxy = c.noProxy;
            noProxy.replace("<store>", "127.0.0.1:" + QByteArray::number(store.port()));
            qputenv(c.name.contains("NO_PROXY") ? "NO_PROXY" : "no_proxy", noProxy);
        }
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            if (s.kind != Dialogs::Kind::Window || s.text != QLatin1String("Proxy Login"))
                return int(Dialogs::ActionButton);
            ++loginDialogs;
            if (c.declines)
                return int(QDialog::Rejected);
            const QList<QLineEdit *> fields = {s.dialog->findChild<QLineEdit *>("proxyUser"),
                                               s.dialog->findChild<QLineEdit *>("proxyPassword")};
            if (!fields[0] || !fields[1])
                return int(QDialog::Rejected);
            fields[0]->setText("quill");
            fields[1]->setText(c.givesWrong ? "wrong" : "s3cret");
            return int(QDialog::Accepted);
        });
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }
    void cleanupTestCase()
    {
        DownloadJobList::instance().clearForTests();
        delete winMain::existing();
    }

    // The home page itself, not just any address of the store, which all start alike.
    static bool isHomePage(const QByteArray &target)
    {
        QByteArray home = AppColors::HTTP_HOME_LINK.toUtf8();
        if (home.endsWith('/'))
            home.chop(1);
        return target == home || target == home + '/';
    }

    void everyPathTakesTheProxy()
    {
        if (c.declines || c.wrongInAddress || c.givesWrong || c.refuses || c.socks)
            QSKIP("another case");
        const QByteArray details = QUrl(AppColors::URL_PRODUCT_DETAILS).path().toUtf8();
        winMain *w = winMain::shared();
        QSignalSpy homeDone(w->HTMLHome, &HTMLViewer::DocumentComplete);
        w->Event_Open();
        w->show();
        QTRY_COMPARE_WITH_TIMEOUT(homeDone.count(), 1, kSlowStepMs);
        QVERIFY2(w->HTMLHome->page()->url().toString().startsWith(store.baseUrl()), qPrintable(w->HTMLHome->page()->url().toString()));

        // The catalogue, and the details of the product it selects.
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->HTMLInfo->url().toString().startsWith(AppColors::URL_PRODUCT_DETAILS), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->HTMLInfo->isLoading(), kSlowStepMs);

        // A product file, as the Download Manager fetches it.
        const QString file = store.fileUrl("1", 1);
        QString status;
        QString saved;
        QVERIFY(TestProxy::download(file, &status, &saved));
        QCOMPARE(status, QString("Download done."));
        QVERIFY(QFileInfo(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(saved)).size() > 0);

        // Nothing went wrong on the way.
        for (const Dialogs::Shown &s : Dialogs::recorded())
            QVERIFY2(s.text == QLatin1String("Proxy Login"), qPrintable(s.text));

        if (!c.throughProxy) {
            QByteArrayList asked;
            for (const TestProxy::Request &r : proxy.requests())
                asked << r.target;
            QVERIFY2(asked.isEmpty(), asked.join(' ').constData());
            return;
        }
        bool homeAsked = false;
        for (const TestProxy::Request &r : proxy.requests())
            homeAsked |= r.method == "GET" && isHomePage(r.target);
        QVERIFY(homeAsked);
        QVERIFY(proxy.count("/v1/", "POST") >= 1);
        QVERIFY(proxy.count(details, "GET") >= 1);
        QVERIFY(proxy.count(QUrl(file).path().toUtf8(), "GET") >= 1);
        // Where the proxy asks for a login, it was asked of the user only where the address
        // carried none, and only once; every path then gave it.
        QCOMPARE(loginDialogs, c.proxyAsksLogin && !c.loginInAddress ? 1 : 0);
        if (c.proxyAsksLogin) {
            // Without a login only where the proxy was yet to say which scheme it wants.
            const QByteArray path = QUrl(file).path().toUtf8();
            int store = 0;
            int download = 0;
            for (const TestProxy::Request &r : proxy.requests()) {
                if (!r.target.contains(path) && !r.target.contains("/v1/"))
                    continue;
                if (!r.login.isEmpty())
                    QCOMPARE(r.login, kLogin);
                (r.target.contains(path) ? download : store) += r.login == kLogin;
            }
            QVERIFY(store >= 1 && download >= 1);
        }
    }

    // A login the user declined is not asked again this session: the views and the store's
    // requests then name the proxy that wants it.
    // The engine, given a login the proxy refuses, asks again at once: after a few answers without
    // the user, the user is asked, and the view loads with the login given.
    void webViewRefusedLoginAsksUser()
    {
        if (!c.wrongInAddress)
            QSKIP("another case");
        winMain *w = winMain::shared();
        QSignalSpy homeDone(w->HTMLHome, &HTMLViewer::DocumentComplete);
        QSignalSpy homeFailed(w->HTMLHome, &HTMLViewer::Error);
        w->Event_Open();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(homeDone.count() + homeFailed.count() >= 1, kSlowStepMs);
        QVERIFY2(homeFailed.isEmpty(), homeFailed.isEmpty() ? "" : qPrintable(homeFailed.first().at(1).toString()));
        QCOMPARE(loginDialogs, 1);
        QByteArrayList logins;
        for (const TestProxy::Request &r : proxy.requests())
            if (isHomePage(r.target))
                logins << r.login;
        QVERIFY2(logins.contains(kLogin) && logins.count("quill:wrong") <= 5, logins.join(' ').constData());

        // The login given replaces the address's on every other path too, without asking again.
        proxy.clear();
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
        const QString file = store.fileUrl("1", 1);
        QString status;
        QVERIFY(TestProxy::download(file, &status));
        QCOMPARE(status, QString("Download done."));
        QCOMPARE(loginDialogs, 1);
        const QByteArray path = QUrl(file).path().toUtf8();
        QVERIFY(proxy.count("/v1/", "POST") >= 1);
        QVERIFY(proxy.count(path, "GET") >= 1);
        for (const TestProxy::Request &r : proxy.requests())
            if (r.target.contains(path) || r.target.contains("/v1/"))
                QVERIFY2(r.login != "quill:wrong", r.target.constData());
    }

    // A login the proxy refuses brings the dialog back once, not at every load: the views then
    // name the proxy without asking.
    void wrongLoginIsAskedTwice()
    {
        if (!c.givesWrong)
            QSKIP("another case");
        const QString said = "The proxy at " + proxy.hostPort() + " asks for a login.";
        winMain *w = winMain::shared();
        QSignalSpy homeFailed(w->HTMLHome, &HTMLViewer::Error);
        QSignalSpy homeDone(w->HTMLHome, &HTMLViewer::DocumentComplete);
        w->Event_Open();
        w->show();
        for (int load = 1; load <= 3; ++load) {
            if (load > 1)
                w->HTMLHome->LoadURL(AppColors::HTTP_HOME_LINK);
            QTRY_COMPARE_WITH_TIMEOUT(homeFailed.count(), load, kSlowStepMs);
            QCOMPARE(homeFailed.last().at(1).toString(), said);
        }
        QCOMPARE(homeDone.count(), 0);
        QCOMPARE(loginDialogs, 2);
        // The login given was tried.
        bool triedGiven = false;
        for (const TestProxy::Request &r : proxy.requests())
            triedGiven |= isHomePage(r.target) && r.login == "quill:wrong";
        QVERIFY(triedGiven);
    }

    // A 403 is named as the proxy's only where the proxy made it, on every path alike: the home
    // view, the sign-in, the catalogue and a download.
    void forbiddenIsWhoeversItIs()
    {
        if (!c.refuses)
            QSKIP("another case");
        const bool proxys = c.refuses > 0;
        const QString named = "The proxy at " + proxy.hostPort() + " refused the request (403).";
        RawHttpServer server; // a server of its own that refuses
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(403, "<p>not for you</p>", {"Content-Type: text/html"}));

        winMain *w = winMain::shared();
        QSignalSpy homeFailed(w->HTMLHome, &HTMLViewer::Error);
        if (proxys) {
            w->Event_Open();
        } else {
            w->show();
            w->HTMLHome->LoadURL(server.url("/home"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(homeFailed.count(), 1, kSlowStepMs);
        const QString home = homeFailed.first().at(1).toString();
        QVERIFY2(proxys ? home == named : !home.contains("proxy"), qPrintable(home));

        // The store's requests, the way the sign-in and the catalogue send them.
        HttpSocket socket;
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        QSignalSpy errors(&socket, &HttpSocket::Error);
        socket.get(proxys ? store.baseUrl() + "/v1/" : server.url("/v1/"));
        QTRY_COMPARE_WITH_TIMEOUT(pages.count() + errors.count(), 1, kSlowStepMs);
        if (proxys) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(1).toString(), named);
        } else {
            QCOMPARE(pages.count(), 1);
            QCOMPARE(pages.first().at(1).toInt(), 403);
        }

        QString status;
        QVERIFY(TestProxy::download(proxys ? store.fileUrl("1", 1) : server.url("/file"), &status));
        QCOMPARE(status, proxys ? "Download failed: " + named : QString("Download failed: the server answered with HTTP status 403."));
        QVERIFY(proxy.count(proxys ? QByteArray("/v1/") : QByteArray("/file"), "GET") >= 1);
    }

    // The engine cannot give a SOCKS proxy a login: the view names the proxy and says so.
    void socksLoginNamed()
    {
        if (!c.socks)
            QSKIP("another case");
        winMain *w = winMain::shared();
        QSignalSpy homeFailed(w->HTMLHome, &HTMLViewer::Error);
        w->Event_Open();
        QTRY_COMPARE_WITH_TIMEOUT(homeFailed.count(), 1, kSlowStepMs);
        QCOMPARE(homeFailed.first().at(1).toString(),
                 "The proxy at " + socks.hostPort() + " refused the connection (the web views cannot give a SOCKS proxy a login).");
    }

    void declinedLoginIsAskedOnce()
    {
        if (!c.declines)
            QSKIP("the user gives the login");
        const QString said = "The proxy at " + proxy.hostPort() + " asks for a login.";
        winMain *w = winMain::shared();
        QSignalSpy homeFailed(w->HTMLHome, &HTMLViewer::Error);
        w->Event_Open();
        w->show();
        QVERIFY(homeFailed.wait(kSlowStepMs));
        QCOMPARE(homeFailed.first().at(1).toString(), said);
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Dialogs::recorded().size() >= 3, kSlowStepMs);
        const QStringList texts = shownTexts();
        QVERIFY2(texts.contains("ERROR: " + said), qPrintable(texts.join('\n')));
        QVERIFY2(texts.contains(said), qPrintable(texts.join('\n')));
        w->HTMLHome->LoadURL(AppColors::HTTP_HOME_LINK);
        QVERIFY(homeFailed.wait(kSlowStepMs));
        QCOMPARE(loginDialogs, 1);
    }
};

int main(int argc, char **argv)
{
    if ((g_case = caseNamed(qgetenv(kCase)))) {
        qunsetenv(kCase);
        return execInApp<ProxyCase>(argc, argv);
    }
    // Each case runs in a fresh process of this test.
    QByteArrayList names;
    for (const Case &c : kCases)
        names << c.name;
    return runRowsInChildren(argc, argv, kCase, names);
}

#include "tst_proxypaths.moc"
