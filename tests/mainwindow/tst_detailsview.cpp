// The details view's time-out against the local store, through the catalogue list: it counts from
// when the page's request leaves for the network, so a web engine slow to send it costs the page
// nothing, and whatever moment the user selects another product, the view ends on that product's
// page or on the empty page, never on the page of a product selected before; and whenever the page
// answers around its time-out, the view is back to normal after, each next product shown in an
// ordinary page load.
#include "support/TestSupport.h"
#include "support/PageText.h"
#include "support/ProductPages.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ProgressBarBVK.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "support/AppTestMain.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Sees every page request the engine sends, just before the view's own watch does, and when asked
// holds the loop there a while: an engine slow to send its request, as on a busy machine.
class RequestLog : public QWebEngineUrlRequestInterceptor
{
public:
    struct Sent {
        QString productId;
        double at; // ms on the test's clock
    };
    QElapsedTimer clock;
    QList<Sent> sent;
    int slowMs = 0;
    // The store lets its held pages go answerMs after this product's request left, timed on a
    // thread of its own so that a busy loop here cannot move the answer.
    DevStore *store = nullptr;
    QString answerId;
    int answerMs = -1;
    std::thread answer;
    std::function<void(const QString &)> onSent; // told of each product's request as it leaves

    RequestLog() { clock.start(); }
    ~RequestLog() { joinAnswer(); }
    void joinAnswer()
    {
        if (answer.joinable())
            answer.join();
    }
    double now() const { return clock.nsecsElapsed() / 1e6; }
    std::optional<double> sentAt(const QString &productId) const
    {
        for (const Sent &s : sent)
            if (s.productId == productId)
                return s.at;
        return std::nullopt;
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        const QString id = QUrlQuery(info.requestUrl()).queryItemValue(QStringLiteral("product_id"));
        if (id.isEmpty())
            return;
        if (slowMs > 0) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < slowMs) {
            }
        }
        sent.append({id, now()});
        if (onSent)
            onSent(id);
        if (id == answerId && answerMs >= 0) {
            joinAnswer();
            const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::exchange(answerMs, -1));
            answer = std::thread([at, s = store] {
                std::this_thread::sleep_until(at);
                s->releasePages();
            });
        }
    }
};

} // namespace

// From a product's selection until its page is shown, on a loaded machine too: the engine's way to
// the request and the page's own time-out of 2 s from there.
constexpr int kPageLoadMs = 4000;
// How late a time-out may be told on a loaded machine.
constexpr int kLateMs = 1000;

class tst_detailsview : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;
    RequestLog log;
    winMain *w = nullptr;
    QList<double> errorsAt; // each time-out or failure the view told, on the log's clock

    static bool showsText(HTMLViewer *v, const std::function<bool(const QString &)> &wanted)
    {
        return pageShowsText(v->page(), wanted);
    }

    void clickProduct(const QString &id) { QVERIFY(clickProductRow(w, id)); }

    // The catalogue open, its first product's page shown.
    void openCatalogue()
    {
        if (w)
            return;
        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitFor([this] { return w->Canvas10->isEnabled(); }, kSlowStepMs));
        QTest::mouseClick(w->Canvas10, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return w->lbProductList->RowCount() == store->productCount(); }, kSlowStepMs));
        QVERIFY(showsProductPage(w, "1", "Dusty Breaks Vol. 1", false));
        connect(w->HTMLInfo, &HTMLViewer::Error, this, [this] { errorsAt << log.now(); });
    }

    // The catalogue open and a product's page shown, its load over.
    void showProduct(const QString &id, const QString &name)
    {
        openCatalogue();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(showsProductPage(w, id, name));
        QVERIFY(QTest::qWaitFor([this] { return !w->HTMLInfo->isLoading(); }, kSlowStepMs));
    }

    // The view on product 1's page, its load over: a view of the test's own, no owner behind it.
    void showProductOne(HTMLViewer &view)
    {
        view.resize(400, 300);
        view.show();
        QSignalSpy shown(&view, &HTMLViewer::DocumentComplete);
        view.LoadURL(store->baseUrl() + "/v1/product_info_velline.php?product_id=1");
        QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty() && !view.isLoading(); }, kSlowStepMs));
    }

    // The view on product 1's page, then on product 3's, whose headers came and whose body the
    // store holds: the engine still runs that page.
    void showProductThreeBodyHeld(HTMLViewer &view)
    {
        showProductOne(view);
        if (QTest::currentTestFailed())
            return;
        store->holdPageBodies("/v1/product_info_velline.php?product_id=3");
        view.LoadURLMBS(store->baseUrl() + "/v1/product_info_velline.php?product_id=3", 1, 30.0);
        QVERIFY(QTest::qWaitFor(
            [&] { return view.url().toString().endsWith("product_id=3") && store->heldPages() == 1; }, kSlowStepMs));
    }

    // Whether the view comes to show a wanted text by the deadline.
    static bool showsTextBy(HTMLViewer *v, QDeadlineTimer deadline, const std::function<bool(const QString &)> &wanted)
    {
        do {
            auto text = std::make_shared<std::optional<QString>>();
            v->page()->toPlainText([text](const QString &t) { *text = t; });
            if (QTest::qWaitFor([text] { return text->has_value(); }, int(deadline.remainingTime())) && wanted(**text))
                return true;
            QTest::qWait(10);
        } while (!deadline.hasExpired());
        return false;
    }

    // A product selected and its page shown within an ordinary page load, its caption gone.
    void showWithinAPageLoad(const QString &id, const QString &name)
    {
        log.sent.clear();
        const double clicked = log.now();
        QDeadlineTimer deadline(kPageLoadMs);
        clickProduct(id);
        if (QTest::currentTestFailed())
            return;
        const bool shown = showsTextBy(w->HTMLInfo, deadline, [&](const QString &t) { return t.contains(name); });
        const std::optional<double> left = log.sentAt(id);
        QVERIFY2(shown, qPrintable(QStringLiteral("product %1 not shown %2 ms after its selection; its request %3")
                                       .arg(id)
                                       .arg(kPageLoadMs)
                                       .arg(left ? QStringLiteral("left after %1 ms").arg(*left - clicked)
                                                 : QStringLiteral("had not left"))));
        QVERIFY2(QTest::qWaitFor([this] { return !w->HTMLInfo->isLoading() && !w->ProgressBarBVK1->isVisible(); },
                                 int(deadline.remainingTime())),
                 "the loading caption stayed");
    }

    bool errorAfter(double at) const
    {
        for (double e : errorsAt)
            if (e >= at)
                return true;
        return false;
    }

    // The view on the empty page with nothing said of loading.
    bool givenUp() const
    {
        return w->HTMLInfo->url() == QUrl("about:blank") && !w->ProgressBarBVK1->isVisible();
    }

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(store->start(0));
        log.store = store;
        qputenv("QUILLORA_STORE", store->baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&log);
    }
    void cleanupTestCase()
    {
        store->releasePages();
        delete winMain::existing();
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
        delete store;
    }
    void cleanup()
    {
        log.slowMs = 0;
        log.answerMs = -1;
        log.joinAnswer();
        store->releasePages();
    }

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
    return execInApp<tst_detailsview>(argc, argv);
}

#include "tst_detailsview.moc"
