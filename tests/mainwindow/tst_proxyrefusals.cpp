// A proxy that stops a request is named with what it said, wherever the user meets it: the
// sign-in window's status, the catalogue's message, a Download Manager row and the home view.
#include "support/AppTestMain.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "signin/winSignIn.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

class tst_proxyrefusals : public QObject
{
    Q_OBJECT
    DevStore store;
    TestProxy proxy;
    QString deadProxy; // an address where nothing listens

    QStringList messages() const
    {
        return shownTexts();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(proxy.start());
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        deadProxy = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        TestProxy::clearEnvironment();
        // The web engine takes the proxy that cannot be reached, when it starts.
        qputenv("http_proxy", deadProxy.toUtf8());
        QVERIFY(pointProgramAtStore(&store));
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }
    void cleanupTestCase()
    {
        DownloadJobList::instance().clearForTests();
        delete winSignIn::existing();
        delete winMain::existing();
    }
    void init() { Dialogs::clearRecorded(); }

    // The web engine's own code for it ("net::ERR_PROXY_CONNECTION_FAILED") is said in words.
    void homeViewNamesTheProxy()
    {
        qputenv("http_proxy", deadProxy.toUtf8());
        winMain *w = winMain::shared();
        QSignalSpy failed(w->HTMLHome, &HTMLViewer::Error);
        w->Event_Open();
        QVERIFY(failed.wait(kSlowStepMs));
        const QString said = "The proxy at " + deadProxy.mid(7) + " cannot be reached.";
        QCOMPARE(failed.first().at(1).toString(), said);
        QTRY_VERIFY_WITH_TIMEOUT(messages().contains(said), kSlowStepMs);
    }

    void refusalIsNamedOnEveryPath_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("said"); // %1: the proxy's host:port
        QTest::newRow("asks for a login") << QByteArray("login") << "The proxy at %1 asks for a login.";
        QTest::newRow("refuses") << QByteArray("403") << "The proxy at %1 refused the request (403).";
        QTest::newRow("cannot be reached") << QByteArray("down") << "The proxy at %1 cannot be reached.";
    }
    void refusalIsNamedOnEveryPath()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, said);
        proxy.requireLogin(kind == "login" ? "quill:s3cret" : "");
        proxy.refuseWith(kind == "403" ? 403 : 0);
        const QString address = kind == "down" ? deadProxy : proxy.address();
        qputenv("http_proxy", address.toUtf8());
        said = said.arg(address.mid(QStringLiteral("http://").size()));

        // The sign-in: the proxy is named, not the login details.
        winSignIn *s = clickSignIn("demo", "demo");
        QVERIFY(s);
        QTRY_COMPARE_WITH_TIMEOUT(s->lbStatus->text(), said, kSlowStepMs);
        QVERIFY(s->pbSignIn->isEnabled());
        s->close();

        // The catalogue.
        winMain *w = winMain::shared();
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(messages().contains("ERROR: " + said), kSlowStepMs);
        // The proxy's page is no reply of the store's: the list never reads it.
        QVERIFY(requestsSettle());
        QVERIFY2(messages().filter("product list").isEmpty(), qPrintable(messages().join('\n')));

        // A Download Manager row.
        QString status;
        QVERIFY(TestProxy::download(store.fileUrl("1", 1), &status));
        QCOMPARE(status, "Download failed: " + said);
        w->menuItem("NavigationHome")->trigger();
    }

};

int main(int argc, char **argv)
{
    return execInApp<tst_proxyrefusals>(argc, argv);
}

#include "tst_proxyrefusals.moc"
