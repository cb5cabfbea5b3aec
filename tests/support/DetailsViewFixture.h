#pragma once
// The details view against the local store, for the tests of its time-out and its empty page: a
// log of the page requests the engine sends, which can hold the loop as a slow engine does and
// let the store's held pages go at a moment of its own, and the steps that bring the catalogue
// and a product's page up.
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

// From a product's request leaving until its page is shown, on a loaded machine too: the page's
// own time-out of 2 s, and as long again for the engine to show what came.
constexpr int kPageLoadMs = 4000;
// How late a time-out may be told on a loaded machine.
constexpr int kLateMs = 1000;

class DetailsViewFixture : public QObject
{
protected:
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

    // A product selected and its page shown within an ordinary page load, its caption gone. The
    // load counts from its request's leaving, as the view's own time-out does: on a busy machine
    // the engine may take a while to send it, which the view allows up to kEngineStartMs.
    void showWithinAPageLoad(const QString &id, const QString &name)
    {
        log.sent.clear();
        const double clicked = log.now();
        clickProduct(id);
        if (QTest::currentTestFailed())
            return;
        const bool left = QTest::qWaitFor([&] { return log.sentAt(id).has_value(); }, HTMLViewer::kEngineStartMs);
        QVERIFY2(left, qPrintable(QStringLiteral("product %1's request had not left %2 ms after its selection")
                                      .arg(id)
                                      .arg(log.now() - clicked)));
        const double leftAt = *log.sentAt(id);
        QDeadlineTimer deadline(qMax<qint64>(0, qint64(leftAt + kPageLoadMs - log.now())));
        const bool shown = showsTextBy(w->HTMLInfo, deadline, [&](const QString &t) { return t.contains(name); });
        QVERIFY2(shown, qPrintable(QStringLiteral("product %1 not shown %2 ms after its request left (%3 ms after its selection)")
                                       .arg(id)
                                       .arg(kPageLoadMs)
                                       .arg(leftAt - clicked)));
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

    void startStore()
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
    void endStore()
    {
        store->releasePages();
        delete winMain::existing();
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
        delete store;
    }
    void afterEach()
    {
        log.slowMs = 0;
        log.answerMs = -1;
        log.joinAnswer();
        store->releasePages();
    }
};
