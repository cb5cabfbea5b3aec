// With no proxy variable set, the desktop's own proxy setting decides for every path: GNOME's or
// KDE's manual proxy takes the store's requests, a download and the home and details views through
// it, and the hosts it names for direct connections are reached directly. The settings are the
// desktops' own files in the test's config folder (GSettings' keyfile backend, kioslaverc), never
// the user's. A PAC setting (a file, or served over http) is run for each address: it sends the
// store to the proxy and the home page's host direct. A PAC setting whose server never answers
// holds nothing: the program goes direct.
// The web engine takes its proxy when it starts, so each case runs in a process of its own.
#include "support/AppTestMain.h"
#include "support/PacServer.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>

namespace {

const char kCase[] = "QUILLORA_DESKTOP_PROXY_CASE";

enum class Desktop { Gnome, Kde };

struct Case
{
    QByteArray name;
    Desktop desktop;
    bool manual;        // a manual proxy, else none
    QByteArray direct;  // hosts reached directly: GNOME's ignore-hosts list, KDE's NoProxyFor
    bool throughProxy;
    bool homeDirect = false; // the home page is addressed as localhost, which direct names
    QByteArray pac;          // "file", "http": a PAC setting, a file or served over http, that sends
                             // 127.0.0.1 to the proxy and any other host direct; "silent": a PAC
                             // setting whose server takes the connection and never answers
};

const Case kCases[] = {
    {"GNOME manual proxy", Desktop::Gnome, true, "['example.org']", true},
    {"GNOME ignore-hosts names the store", Desktop::Gnome, true, "['example.org', '127.0.0.0/8']", false},
    {"GNOME proxy turned off", Desktop::Gnome, false, "['example.org']", false},
    {"KDE manual proxy", Desktop::Kde, true, "example.org", true},
    {"KDE NoProxyFor names the store", Desktop::Kde, true, "example.org,127.0.0.1", false},
    {"KDE proxy turned off", Desktop::Kde, false, "example.org", false},
    {"GNOME ignore-hosts names the home page's host", Desktop::Gnome, true, "['localhost']", true, true},
    {"KDE NoProxyFor names the home page's host", Desktop::Kde, true, "localhost", true, true},
    {"GNOME PAC server that never answers", Desktop::Gnome, false, "['example.org']", false, false, "silent"},
    {"GNOME PAC file", Desktop::Gnome, false, "['example.org']", true, true, "file"},
    {"GNOME PAC over http", Desktop::Gnome, false, "['example.org']", true, true, "http"},
    {"KDE PAC file", Desktop::Kde, false, "example.org", true, true, "file"},
    {"KDE PAC over http", Desktop::Kde, false, "example.org", true, true, "http"},
};

const Case *g_case = nullptr; // the case this process runs

const Case *caseNamed(const QByteArray &name)
{
    for (const Case &c : kCases)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The desktop's proxy setting where it keeps it under XDG_CONFIG_HOME, as it writes it: GNOME's
// through GSettings' keyfile backend, KDE's in kioslaverc. Then a session of that desktop, as
// Debian starts it.
bool setDesktopProxy(const Case &c, quint16 port, const QByteArray &pacUrl = {})
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QByteArray p = QByteArray::number(port);
    QString path;
    QByteArray text;
    if (c.desktop == Desktop::Gnome) {
        path = config + "/glib-2.0/settings/keyfile";
        const QByteArray mode = !pacUrl.isEmpty() ? "auto" : c.manual ? "manual" : "none";
        text = "[system/proxy]\nmode='" + mode + "'\nautoconfig-url='" + pacUrl + "'\nignore-hosts=" + c.direct
               + "\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=" + p
               + "\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + p + "\n";
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qputenv("DESKTOP_SESSION", "gnome");
        qputenv("GSETTINGS_BACKEND", "keyfile");
    } else {
        path = config + "/kioslaverc";
        const QByteArray type = !pacUrl.isEmpty() ? "2" : c.manual ? "1" : "0";
        text = "[Proxy Settings]\nNoProxyFor=" + c.direct + "\nProxyType=" + type + "\nProxy Config Script=" + pacUrl
               + "\nhttpProxy=http://127.0.0.1 " + p + "\nhttpsProxy=http://127.0.0.1 " + p + "\n";
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("DESKTOP_SESSION", "plasma");
        qputenv("KDE_FULL_SESSION", "true");
        qputenv("KDE_SESSION_VERSION", "5");
    }
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

} // namespace

// One case, in its own process: from the start to a downloaded file.
class DesktopProxyCase : public QObject
{
    Q_OBJECT
    const Case &c = *g_case;
    DevStore store;
    TestProxy proxy;
    QTcpServer silent;
    PacServer pacServer;

private slots:
    void initTestCase()
    {
        QVERIFY(proxy.start());
        TestProxy::clearEnvironment();
        QByteArray pacUrl;
        if (c.pac == "silent") {
            // Connections wait in its queue, never taken, never answered.
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            silent.pauseAccepting();
            pacUrl = "http://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/proxy.pac";
        } else if (c.pac == "http") {
            QVERIFY(pacServer.start(PacServer::script("127.0.0.1", proxy.port())));
            pacUrl = pacServer.url();
        } else if (c.pac == "file") {
            const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/proxy.pac";
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write(PacServer::script("127.0.0.1", proxy.port())) > 0);
            file.close();
            pacUrl = QUrl::fromLocalFile(path).toEncoded();
        }
        QVERIFY(setDesktopProxy(c, proxy.port(), pacUrl));
        QVERIFY(pointProgramAtStore(&store));
        if (c.homeDirect) {
            QUrl home(store.baseUrl());
            home.setHost("localhost");
            qputenv("QUILLORA_HOME_HOST", home.toString().toUtf8());
            AppColors::init();
        }
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }
    void cleanupTestCase()
    {
        DownloadJobList::instance().clearForTests();
        delete winMain::existing();
    }

    void everyPathTakesTheDesktopsProxy()
    {
        const QByteArray details = QUrl(AppColors::URL_PRODUCT_DETAILS).path().toUtf8();
        if (c.pac == "silent")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("proxy settings did not answer within"));
        winMain *w = winMain::shared();
        QSignalSpy homeDone(w->HTMLHome, &HTMLViewer::DocumentComplete);
        w->Event_Open();
        w->show();
        QTRY_COMPARE_WITH_TIMEOUT(homeDone.count(), 1, kSlowStepMs);
        QVERIFY2(w->HTMLHome->page()->url().toString().startsWith(AppColors::HTTP_HOME_LINK), qPrintable(w->HTMLHome->page()->url().toString()));

        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->HTMLInfo->url().toString().startsWith(AppColors::URL_PRODUCT_DETAILS), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->HTMLInfo->isLoading(), kSlowStepMs);

        const QString file = store.fileUrl("1", 1);
        QString status;
        QString saved;
        QVERIFY(TestProxy::download(file, &status, &saved));
        QCOMPARE(status, QString("Download done."));
        QVERIFY(QFileInfo(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(saved)).size() > 0);

        const QStringList texts = shownTexts();
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('\n')));

        QByteArrayList asked;
        for (const TestProxy::Request &r : proxy.requests())
            asked << r.method + ' ' + r.target;
        if (!c.throughProxy) {
            QVERIFY2(asked.isEmpty(), asked.join('\n').constData());
            return;
        }
        // The home page itself: every address of the store starts with its address.
        QByteArray homePage = "GET " + AppColors::HTTP_HOME_LINK.toUtf8();
        if (homePage.endsWith('/'))
            homePage.chop(1);
        QVERIFY2((asked.contains(homePage) || asked.contains(homePage + '/')) == !c.homeDirect, asked.join('\n').constData());
        if (c.homeDirect)
            QVERIFY2(proxy.count("localhost") == 0, asked.join('\n').constData());
        QVERIFY2(proxy.count("/v1/", "POST") >= 1, asked.join('\n').constData());
        QVERIFY2(proxy.count(details, "GET") >= 1, asked.join('\n').constData());
        QVERIFY2(proxy.count(QUrl(file).path().toUtf8(), "GET") >= 1, asked.join('\n').constData());
        if (c.pac == "http")
            QVERIFY(pacServer.asked() >= 1);
    }
};

int main(int argc, char **argv)
{
    if ((g_case = caseNamed(qgetenv(kCase)))) {
        qunsetenv(kCase);
        return execInApp<DesktopProxyCase>(argc, argv);
    }
    // Each case runs in a fresh process of this test.
    QByteArrayList names;
    for (const Case &c : kCases)
        names << c.name;
    return runRowsInChildren(argc, argv, kCase, names);
}

#include "tst_desktopproxy.moc"
