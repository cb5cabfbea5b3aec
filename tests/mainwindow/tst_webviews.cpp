// The embedded web views: document events, cancelling a document as it begins, failures.
#include "mainwindow/HTMLViewer.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <thread>

class tst_webviews : public QObject
{
    Q_OBJECT
    httplib::Server server;
    std::thread thread;
    int port = 0;
    QString base;

private slots:
    void initTestCase()
    {
        server.Get("/", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body style='margin:0'><a id='out' href='http://outside.invalid/x' "
                            "style='display:block;width:400px;height:300px'>out</a></body></html>",
                            "text/html");
        });
        server.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            res.set_content("<html><body>slow</body></html>", "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }
    void cleanupTestCase()
    {
        server.stop();
        thread.join();
    }

    void loadRaisesBeginProgressComplete()
    {
        HTMLViewer v;
        v.resize(600, 400);
        v.show();
        QSignalSpy begin(&v, &HTMLViewer::DocumentBegin);
        QSignalSpy complete(&v, &HTMLViewer::DocumentComplete);
        QSignalSpy error(&v, &HTMLViewer::Error);
        v.LoadURL(base + "/");
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, 15000);
        qDebug() << begin << complete << error;
        QCOMPARE(begin.count(), 1);
        QCOMPARE(error.count(), 0);

        // A click on the link: the document begins; cancelled there, the view stays.
        connect(&v, &HTMLViewer::DocumentBegin, &v, [&v](const QString &a) { if (a.contains("outside")) v.Cancel(); });
        QTest::mouseClick(v.focusProxy() ? v.focusProxy() : &v, Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_COMPARE_WITH_TIMEOUT(begin.count(), 2, 5000);
        QTest::qWait(500);
        qDebug() << begin << complete << error << v.url();
        QCOMPARE(error.count(), 0);

        // Refused connection: an error.
        v.LoadURL("http://127.0.0.1:1/");
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 10000);
        qDebug() << error;

        // Time-out on a slow page: stopped, no error.
        v.LoadURLMBS(base + "/slow", 1, 1.0);
        QTest::qWait(2000);
        qDebug() << begin << complete << error << v.isLoading();
    }
};

QTEST_MAIN(tst_webviews)
#include "tst_webviews.moc"
