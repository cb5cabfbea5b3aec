// The details view on its own against the local store: the empty page it puts up for a page given
// up, at any moment of a load and whatever the engine tells of it, never holds a later page back
// nor leaves the page before on screen, and its waits end at their moment.
#include "support/DetailsViewFixture.h"
#include "mainwindow/HTMLViewer.h"

class tst_detailsempty : public DetailsViewFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startStore(); }
    void cleanupTestCase() { endStore(); }
    void cleanup() { afterEach(); }

    // The view's owner stops a page and puts the empty page up at any moment of the page's coming,
    // as a time-out does, or puts it up without stopping the page: the engine may then tell the
    // page's end after that and drop the empty page's events, as it does while it still runs a page
    // whose body has yet to come, or never end the page at all. Whatever it tells, the next page
    // asked for goes out at once and is shown within an ordinary page load, and the view is back
    // to normal.
    void emptyPageAtAnyMomentOfALoad_data()
    {
        QTest::addColumn<int>("afterCommitMs"); // -1: as the request leaves
        QTest::addColumn<bool>("bodyHeld");     // the page's headers come at once, its body never
        QTest::addColumn<bool>("ownerStops");
        QTest::newRow("as the request leaves") << -1 << false << true;
        for (int ms = 0; ms <= 20; ms += 2)
            QTest::newRow(qPrintable(QStringLiteral("%1 ms after the page commits").arg(ms))) << ms << false << true;
        QTest::newRow("as the page commits, its body held") << 0 << true << true;
        QTest::newRow("20 ms after the page commits, its body held") << 20 << true << true;
        QTest::newRow("20 ms after the page commits, its body held, not stopped") << 20 << true << false;
    }
    void emptyPageAtAnyMomentOfALoad()
    {
        QFETCH(int, afterCommitMs);
        QFETCH(bool, bodyHeld);
        QFETCH(bool, ownerStops);
        const QString details = store->baseUrl() + "/v1/product_info_velline.php?product_id=";
        HTMLViewer view;
        showProductOne(view);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy shown(&view, &HTMLViewer::DocumentComplete);

        QWebEnginePage *page = view.page();
        bool emptied = false;
        bool bodyStillHeld = false;
        const auto showEmpty = [&] {
            if (std::exchange(emptied, true))
                return;
            bodyStillHeld = store->heldPages() == 1;
            if (ownerStops)
                page->triggerAction(QWebEnginePage::Stop);
            view.ShowEmptyPage();
        };
        QTimer later;
        later.setSingleShot(true);
        later.setTimerType(Qt::PreciseTimer);
        connect(&later, &QTimer::timeout, this, showEmpty);
        connect(page, &QWebEnginePage::urlChanged, this, [&](const QUrl &url) {
            if (afterCommitMs == 0 && url.toString().endsWith("product_id=3"))
                showEmpty();
            else if (afterCommitMs > 0 && url.toString().endsWith("product_id=3"))
                later.start(afterCommitMs);
        });
        log.onSent = [&](const QString &id) {
            if (afterCommitMs < 0 && id == "3")
                showEmpty();
        };
        const auto done = qScopeGuard([&] { log.onSent = nullptr; });
        if (bodyHeld) {
            store->holdPageBodies("/v1/product_info_velline.php?product_id=3");
            view.LoadURLMBS(details + "3", 1, 30.0);
            QVERIFY(QTest::qWaitFor([&] { return emptied; }, kSlowStepMs));
            QVERIFY(bodyStillHeld);
        } else {
            // The page answers once its request has reached the store.
            store->holdPages("/v1/product_info_velline.php");
            view.LoadURLMBS(details + "3", 1, 30.0);
            QVERIFY(QTest::qWaitFor([&] { return store->heldPages() > 0; }, kSlowStepMs));
            store->releasePages();
            QVERIFY(QTest::qWaitFor([&] { return emptied; }, kSlowStepMs));
        }

        shown.clear();
        log.sent.clear();
        QDeadlineTimer deadline(kPageLoadMs);
        view.LoadURLMBS(details + "2", 1, 30.0);
        QVERIFY2(showsTextBy(&view, deadline, [](const QString &t) { return t.contains("Neon Bass Lines"); }),
                 qPrintable(QStringLiteral("not shown within %1 ms; its request %2").arg(kPageLoadMs)
                                .arg(log.sentAt("2") ? "had left" : "had not left")));
        QVERIFY(QTest::qWaitFor([&] { return !view.isLoading(); }, int(deadline.remainingTime())));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(QUrl(shown.first().first().toString()), QUrl(details + "2"));
    }

    // The view's owner puts the empty page up and then cancels, at once or a moment later, with no
    // load of its own running: the empty page is no load of the owner's and stays on its way, so
    // the view leaves the page before it, and the next page asked for is shown within an ordinary
    // page load.
    void cancelLeavesTheEmptyPageOnItsWay_data()
    {
        QTest::addColumn<bool>("aTurnLater");
        QTest::newRow("at once") << false;
        QTest::newRow("a turn later") << true;
    }
    void cancelLeavesTheEmptyPageOnItsWay()
    {
        QFETCH(bool, aTurnLater);
        const QString details = store->baseUrl() + "/v1/product_info_velline.php?product_id=";
        HTMLViewer view;
        showProductOne(view);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy shown(&view, &HTMLViewer::DocumentComplete);

        view.ShowEmptyPage();
        bool cancelled = false;
        const auto cancel = [&] {
            view.Cancel();
            cancelled = true;
        };
        if (aTurnLater)
            QMetaObject::invokeMethod(&view, cancel, Qt::QueuedConnection);
        else
            cancel();
        QVERIFY(QTest::qWaitFor([&] { return cancelled; }, kSlowStepMs));
        QVERIFY2(showsTextBy(&view, QDeadlineTimer(kPageLoadMs),
                             [&](const QString &t) { return view.url() == QUrl("about:blank") && t.trimmed().isEmpty(); }),
                 qPrintable(QStringLiteral("the view stayed on %1").arg(view.url().toString())));

        shown.clear();
        QDeadlineTimer deadline(kPageLoadMs);
        view.LoadURLMBS(details + "2", 1, 30.0);
        QVERIFY(showsTextBy(&view, deadline, [](const QString &t) { return t.contains("Neon Bass Lines"); }));
        QVERIFY(QTest::qWaitFor([&] { return !view.isLoading(); }, int(deadline.remainingTime())));
        QCOMPARE(shown.size(), 1);
    }

    // An engine that tells nothing more once the empty page is asked for (the view's hearing of its
    // page cut off here): the load asked for meanwhile goes once the empty page is given up, and the
    // view waits for that page no longer, so each later load leaves at once, not after the
    // empty page's allowance again. (No time-out: a loaded machine may take its 2 s.)
    void emptyPageNeverToldHoldsNoLaterLoad()
    {
        const QString details = store->baseUrl() + "/v1/product_info_velline.php?product_id=";
        HTMLViewer view;
        showProductOne(view);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QObject::disconnect(view.page(), &QWebEnginePage::loadingChanged, &view, nullptr));

        log.sent.clear();
        view.ShowEmptyPage();
        const double asked = log.now();
        view.LoadURL(details + "2");
        QVERIFY(QTest::qWaitFor([&] { return log.sentAt("2").has_value(); }, kSlowStepMs));
        QVERIFY2(*log.sentAt("2") - asked < HTMLViewer::kEmptyPageMs + kPageLoadMs,
                 qPrintable(QStringLiteral("left %1 ms after it was asked for").arg(*log.sentAt("2") - asked)));

        for (const QString id : {"3", "4"}) {
            const double at = log.now();
            view.LoadURL(details + id);
            QVERIFY(QTest::qWaitFor([&] { return log.sentAt(id).has_value(); }, kSlowStepMs));
            QVERIFY2(*log.sentAt(id) - at < kPageLoadMs,
                     qPrintable(QStringLiteral("product %1's request left %2 ms after it was asked for")
                                    .arg(id)
                                    .arg(*log.sentAt(id) - at)));
        }
        QVERIFY(showsText(&view, [](const QString &t) { return t.contains("Jazz Brushes"); }));
    }

    // The empty page put up over a page the engine still runs, and the engine telling nothing more
    // (the view's hearing of its page cut off here): once the empty page is given up, with no load
    // asked for meanwhile, the view is on the empty page, not on the page it gave up.
    void emptyPageGivenUpWithNothingAskedForShowsTheEmptyPage()
    {
        HTMLViewer view;
        showProductThreeBodyHeld(view);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QObject::disconnect(view.page(), &QWebEnginePage::loadingChanged, &view, nullptr));
        auto *fallBack = view.findChild<QTimer *>("emptyPageTimer");
        QVERIFY(fallBack);

        view.ShowEmptyPage();
        QVERIFY(fallBack->isActive());
        QVERIFY(QTest::qWaitFor([&] { return !fallBack->isActive(); }, kSlowStepMs));
        QVERIFY2(showsTextBy(&view, QDeadlineTimer(kPageLoadMs),
                             [&](const QString &t) { return view.url() == QUrl("about:blank") && t.trimmed().isEmpty(); }),
                 qPrintable(QStringLiteral("the view stayed on %1").arg(view.url().toString())));
    }

    // A load asked for right after the empty page, while the engine still runs a page whose body
    // has yet to come: that page's end lets the load go at once, with no empty page before it.
    void loadAfterTheEmptyPageOverARunningPageGoesStraight()
    {
        const QString details = store->baseUrl() + "/v1/product_info_velline.php?product_id=";
        HTMLViewer view;
        showProductThreeBodyHeld(view);
        if (QTest::currentTestFailed())
            return;
        QStringList started;
        connect(view.page(), &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                started << info.url().toString();
        });
        QSignalSpy shown(&view, &HTMLViewer::DocumentComplete);

        QDeadlineTimer deadline(kPageLoadMs);
        view.ShowEmptyPage();
        view.LoadURLMBS(details + "2", 1, 30.0);
        QVERIFY(showsTextBy(&view, deadline, [](const QString &t) { return t.contains("Neon Bass Lines"); }));
        QVERIFY(QTest::qWaitFor([&] { return !view.isLoading(); }, int(deadline.remainingTime())));
        QVERIFY2(started == QStringList{details + "2"}, qPrintable("loads started: " + started.join(", ")));
        QCOMPARE(shown.size(), 1);
    }

    // The view's waits end at their moment, never a twentieth early or late as a coarse timer's may.
    void timersArePrecise_data()
    {
        QTest::addColumn<QString>("timer");
        QTest::newRow("answer") << "answerTimer";
        QTest::newRow("request") << "requestTimer";
        QTest::newRow("empty page") << "emptyPageTimer";
    }
    void timersArePrecise()
    {
        QFETCH(QString, timer);
        HTMLViewer view;
        auto *t = view.findChild<QTimer *>(timer);
        QVERIFY(t);
        QCOMPARE(t->timerType(), Qt::PreciseTimer);
        QCOMPARE(view.findChildren<QTimer *>().size(), 3);
    }

    // Page B, which never answers, asked for with a time-out the moment page A ends, before the
    // view hears of A's end (the page tells "finished" first): whether A came or failed, that is
    // no answer from B, which is given up in its time, as a time-out.
    void earlierPageEndingIsNoAnswer_data()
    {
        QTest::addColumn<bool>("aComes");
        QTest::newRow("A comes") << true;
        QTest::newRow("A fails") << false;
    }
    void earlierPageEndingIsNoAnswer()
    {
        QFETCH(bool, aComes);
        QString a = store->baseUrl() + "/v1/product_info_velline.php?product_id=1";
        if (!aComes) {
            QTcpServer closed; // a port nobody listens on
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            a = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        }
        HTMLViewer view;
        view.resize(400, 300);
        view.show();
        bool asked = false;
        connect(view.page(), &QWebEnginePage::loadFinished, this, [&] {
            if (asked)
                return;
            asked = true;
            store->holdPages("/v1/product_info_velline.php");
            view.LoadURLMBS(store->baseUrl() + "/v1/product_info_velline.php?product_id=3", 1, 2.0);
        });
        QSignalSpy errors(&view, &HTMLViewer::Error);
        view.LoadURL(a);
        QVERIFY(QTest::qWaitFor([&] { return asked; }, kSlowStepMs));
        QVERIFY(QTest::qWaitFor([&] { return !errors.isEmpty(); }, kSlowStepMs));
        QCOMPARE(errors.first().first().toInt(), HTMLViewer::kTimedOut);
    }

    // A load the view's owner stops as it begins is the owner's choice, not a page that failed to
    // answer: it is never given up later as timed out.
    void loadItsOwnerCancelsIsNoTimeOut()
    {
        HTMLViewer view;
        view.resize(400, 300);
        view.show();
        int begun = 0;
        connect(&view, &HTMLViewer::DocumentBegin, &view, [&] {
            ++begun;
            view.Cancel();
        });
        QSignalSpy errors(&view, &HTMLViewer::Error);
        view.LoadURLMBS(store->baseUrl() + "/v1/product_info_velline.php?product_id=3", 1, 0.5);
        QVERIFY(QTest::qWaitFor([&] { return begun > 0; }, kSlowStepMs));
        // Past the moment a load whose request never left is given up.
        QVERIFY(!QTest::qWaitFor([&] { return !errors.isEmpty(); }, HTMLViewer::kEngineStartMs + 500 + 2000));
        QVERIFY(view.url().isEmpty() || view.url() == QUrl("about:blank"));
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_detailsempty>(argc, argv);
}

#include "tst_detailsempty.moc"
