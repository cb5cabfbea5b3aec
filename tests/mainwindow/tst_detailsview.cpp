// The details view's time-out against the local store, through the catalogue list: it counts from
// when the page's request leaves for the network, so a web engine slow to send it costs the page
// nothing, and whatever moment the user selects another product, the view ends on that product's
// page or on the empty page, never on the page of a product selected before.
#include "support/DetailsViewFixture.h"
#include "mainwindow/HTMLViewer.h"

class tst_detailsview : public DetailsViewFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startStore(); }
    void cleanupTestCase() { endStore(); }
    void cleanup() { afterEach(); }

    // The 2 s count from the request's leaving: an engine that takes 1.5 s to send it leaves the
    // page its whole 2 s, and a page that never answers is given up 2 s after its request left.
    void timeOutCountsFromTheRequest_data()
    {
        QTest::addColumn<int>("engineMs");  // from the selection to the request's leaving
        QTest::addColumn<int>("answerMs");  // from the request's leaving to the store's answer; -1 never
        QTest::newRow("quick engine, answer at 1 s") << 0 << 1000;
        QTest::newRow("engine 1.5 s late, answer at 1 s") << 1500 << 1000;
        QTest::newRow("quick engine, no answer") << 0 << -1;
        QTest::newRow("engine 1.5 s late, no answer") << 1500 << -1;
    }
    void timeOutCountsFromTheRequest()
    {
        QFETCH(int, engineMs);
        QFETCH(int, answerMs);
        // From a product whose page is shown.
        showProduct("1", "Dusty Breaks Vol. 1");
        if (QTest::currentTestFailed())
            return;

        store->holdPages("/v1/product_info_velline.php");
        log.sent.clear();
        log.slowMs = engineMs;
        const int errors = errorsAt.size();
        const double selected = log.now();
        clickProduct("3");
        QVERIFY(QTest::qWaitFor([this] { return log.sentAt("3").has_value(); }, kSlowStepMs));
        const double left = *log.sentAt("3");
        QVERIFY(left - selected >= engineMs);
        if (answerMs >= 0) {
            QVERIFY(QTest::qWaitFor([&] { return log.now() >= left + answerMs; }, kSlowStepMs));
            store->releasePages();
            QVERIFY(showsText(w->HTMLInfo, [](const QString &t) { return t.contains("Brass & Reeds"); }));
            QCOMPARE(errorsAt.size(), errors);
            QVERIFY(QTest::qWaitFor([this] { return !w->ProgressBarBVK1->isVisible(); }, kSlowStepMs));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return errorsAt.size() > errors; }, kSlowStepMs));
            const double after = errorsAt.at(errors) - left;
            QVERIFY2(after >= 1990 && after <= 2000 + kLateMs, qPrintable(QString::number(after)));
            QVERIFY(QTest::qWaitFor([this] { return givenUp(); }, kSlowStepMs));
            QVERIFY(showsText(w->HTMLInfo, [](const QString &t) { return t.trimmed().isEmpty(); }));
        }
    }

    // Product 1 shown, product 2 selected, whose page never answers, and product 3, whose page
    // never answers either, selected around the moment product 2's time-out fires: the view ends
    // on the empty page once product 3's own time-out has come, never on product 1's page.
    void secondSelectionAroundTheTimeOut_data()
    {
        QTest::addColumn<int>("offsetMs"); // from product 2's time-out
        for (int offset = -100; offset <= 100; offset += 10)
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(offset))) << offset;
    }
    void secondSelectionAroundTheTimeOut()
    {
        QFETCH(int, offsetMs);
        showProduct("1", "Dusty Breaks Vol. 1");
        if (QTest::currentTestFailed())
            return;

        store->holdPages("/v1/product_info_velline.php");
        log.sent.clear();
        clickProduct("2");
        QVERIFY(QTest::qWaitFor([this] { return log.sentAt("2").has_value(); }, kSlowStepMs));
        const double timeOut = *log.sentAt("2") + 2000;
        QVERIFY(QTest::qWaitFor([&] { return log.now() >= timeOut + offsetMs; }, kSlowStepMs));
        clickProduct("3");
        QVERIFY2(QTest::qWaitFor([this] {
                     const std::optional<double> left = log.sentAt("3");
                     return left && errorAfter(*left) && givenUp();
                 }, kSlowStepMs),
                 qPrintable(QStringLiteral("the view stayed on %1").arg(w->HTMLInfo->url().toString())));
        QVERIFY(showsText(w->HTMLInfo, [](const QString &t) { return t.trimmed().isEmpty(); }));
        QCOMPARE(w->lbProductList->returnProductID(w->lbProductList->selectedRow), QString("3"));
    }

    // An engine that sends the page's request without the view ever hearing of it (its own watch
    // taken off the page here): the page that never answers is still given up, once the engine's
    // allowance and the time-out have passed, and the view leaves product 1's page.
    void requestNeverSeenIsGivenUpInTheEnd()
    {
        showProduct("1", "Dusty Breaks Vol. 1");
        if (QTest::currentTestFailed())
            return;

        QWebEnginePage *page = w->HTMLInfo->page();
        auto *watch = page->findChild<QWebEngineUrlRequestInterceptor *>();
        QVERIFY(watch);
        page->setUrlRequestInterceptor(nullptr);
        const auto putBack = qScopeGuard([&] { page->setUrlRequestInterceptor(watch); });
        store->holdPages("/v1/product_info_velline.php");
        log.sent.clear();
        const int errors = errorsAt.size();
        const double selected = log.now();
        clickProduct("3");
        QVERIFY(QTest::qWaitFor([this] { return log.sentAt("3").has_value(); }, kSlowStepMs));
        QVERIFY2(QTest::qWaitFor([&] { return errorsAt.size() > errors && givenUp(); }, kSlowStepMs),
                 qPrintable(QStringLiteral("the view stayed on %1").arg(w->HTMLInfo->url().toString())));
        const double after = errorsAt.at(errors) - selected;
        QVERIFY2(after >= HTMLViewer::kEngineStartMs + 2000 - 10 && after <= HTMLViewer::kEngineStartMs + 2000 + kLateMs,
                 qPrintable(QString::number(after)));
    }

    // Product 3, whose page never answers, selected the moment product 1's page has all come in:
    // the end of product 1's page, told after that, is no answer from product 3's, which is given
    // up in its time.
    void pageEndingAsAnotherIsSelectedIsNoAnswer()
    {
        showProduct("2", "Neon Bass Lines");
        if (QTest::currentTestFailed())
            return;

        log.sent.clear();
        bool selected = false;
        QWebEnginePage *page = w->HTMLInfo->page();
        const auto c = connect(page, &QWebEnginePage::loadProgress, this, [&](int percent) {
            if (percent < 100 || selected || !page->url().toString().endsWith("product_id=1"))
                return;
            selected = true;
            store->holdPages("/v1/product_info_velline.php");
            clickProduct("3");
        });
        const auto disconnect = qScopeGuard([c] { QObject::disconnect(c); });
        const int errors = errorsAt.size();
        clickProduct("1");
        QVERIFY(QTest::qWaitFor([&] { return selected; }, kSlowStepMs));
        QVERIFY2(QTest::qWaitFor([&] { return errorsAt.size() > errors && givenUp(); }, kSlowStepMs),
                 qPrintable(QStringLiteral("the view stayed on %1").arg(w->HTMLInfo->url().toString())));
        QCOMPARE(w->lbProductList->returnProductID(w->lbProductList->selectedRow), QString("3"));
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_detailsview>(argc, argv);
}

#include "tst_detailsview.moc"
