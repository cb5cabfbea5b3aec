// The details view against the local store, through the catalogue list: whenever the page answers
// around its time-out, or the time-out comes as the page does, the view is back to normal after,
// each next product shown in an ordinary page load.
#include "support/DetailsViewFixture.h"
#include "mainwindow/HTMLViewer.h"

class tst_detailsanswer : public DetailsViewFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startStore(); }
    void cleanupTestCase() { endStore(); }
    void cleanup() { afterEach(); }

    // Product 3's page answers at a moment around its time-out, 2 s after its request left, just
    // before or after it: whether the view gives the page up or shows it, the view is back to
    // normal after, and each product selected next is shown within an ordinary page load.
    void answerAroundTheTimeOutLeavesTheViewUsable_data()
    {
        QTest::addColumn<int>("answerMs"); // from the request's leaving to the store's answer
        for (int ms = 1960; ms <= 2010; ms += 2)
            QTest::newRow(qPrintable(QStringLiteral("answer at %1 ms").arg(ms))) << ms;
    }
    void answerAroundTheTimeOutLeavesTheViewUsable()
    {
        QFETCH(int, answerMs);
        showProduct("1", "Dusty Breaks Vol. 1");
        if (QTest::currentTestFailed())
            return;

        QSignalSpy shown(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        const int errors = errorsAt.size();
        store->holdPages("/v1/product_info_velline.php");
        log.sent.clear();
        log.answerId = "3";
        log.answerMs = answerMs;
        clickProduct("3");
        // Given up, shown, or both: the store has answered by then.
        QVERIFY(QTest::qWaitFor([&] { return errorsAt.size() > errors || !shown.isEmpty(); }, kSlowStepMs));
        log.joinAnswer();
        showWithinAPageLoad("2", "Neon Bass Lines");
        showWithinAPageLoad("1", "Dusty Breaks Vol. 1");
    }

    // The view's time-out coming at the moment the engine takes product 3's page in, on a machine
    // where the answer and the time-out meet, or in its own time while the engine still runs the
    // page, whose headers came and whose body does not: the engine then tells the end of the page
    // after the time-out, and may drop the events of the empty page put up for it. Whichever, each
    // product selected next is shown within an ordinary page load.
    void timeOutAsThePageComesLeavesTheViewUsable_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("as the request leaves") << "request";
        QTest::newRow("as the page commits") << "commit";
        QTest::newRow("its headers in, its body held") << "body held";
    }
    void timeOutAsThePageComesLeavesTheViewUsable()
    {
        QFETCH(QString, moment);
        showProduct("1", "Dusty Breaks Vol. 1");
        if (QTest::currentTestFailed())
            return;

        auto *answerTimer = w->HTMLInfo->findChild<QTimer *>("answerTimer");
        QVERIFY(answerTimer);
        const int errors = errorsAt.size();
        bool timedOut = false;
        const auto timeOut = [&] {
            timedOut = true;
            QVERIFY(QMetaObject::invokeMethod(answerTimer, "timeout", Qt::DirectConnection));
        };
        QMetaObject::Connection c;
        if (moment == "commit") {
            c = connect(w->HTMLInfo->page(), &QWebEnginePage::urlChanged, this, [&](const QUrl &url) {
                if (!timedOut && url.toString().endsWith("product_id=3"))
                    timeOut();
            });
        } else if (moment == "request") {
            store->holdPages("/v1/product_info_velline.php");
            log.onSent = [&](const QString &id) {
                if (id == "3")
                    timeOut();
            };
        } else {
            store->holdPageBodies("/v1/product_info_velline.php?product_id=3");
            c = connect(w->HTMLInfo, &HTMLViewer::Error, this, [&] {
                // The page had committed and the engine had yet to take its body in.
                timedOut = w->HTMLInfo->page()->url().toString().endsWith("product_id=3") && store->heldPages() == 1;
            });
        }
        const auto done = qScopeGuard([&] {
            QObject::disconnect(c);
            log.onSent = nullptr;
        });
        clickProduct("3");
        QVERIFY(QTest::qWaitFor([&] { return errorsAt.size() > errors; }, kSlowStepMs));
        QVERIFY(timedOut);
        store->releasePages();
        showWithinAPageLoad("2", "Neon Bass Lines");
        showWithinAPageLoad("1", "Dusty Breaks Vol. 1");
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_detailsanswer>(argc, argv);
}

#include "tst_detailsanswer.moc"
