// The Catalog page is readied at start where no one sees it, so that the first visit finds its
// details view with a frame already drawn: the engine's first frame after a view is shown is a
// copy of the whole view into new memory, which would otherwise come inside the first click.
// This test takes over malloc() to see the loop's big allocations.
#include "support/TestSupport.h"
#include "support/AppTestMain.h"
#include "controls/CustomToggleButton1.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"

#include <QAction>
#include <QApplication>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <atomic>
#include <pthread.h>

namespace {
size_t viewPicture = size_t(-1);
std::atomic<bool> watching{false};
std::atomic<int> bigOnLoop{0};
pthread_t loopThread;
} // namespace

extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size)
{
    if (size >= viewPicture && watching.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), loopThread))
        bigOnLoop.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

class tst_catalogfirstvisit : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;

private slots:
    void initTestCase()
    {
        loopThread = pthread_self();
        store = new DevStore;
        QVERIFY(pointProgramAtStore(store));
    }
    void cleanupTestCase()
    {
        delete winMain::existing();
        delete store;
    }
    void cleanup()
    {
        delete winMain::existing();
    }

    void catalogPageReadiedUnseenAtStart()
    {
        winMain *w = winMain::shared();
        QWidget *catalog = w->ppMain->page(1);
        // On a 1 ms beat from the window's opening: whether the page was ever where it shows, or
        // able to take input, while the home page is the current one.
        QStringList wrong;
        bool wasUnseen = false;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        connect(&beat, &QTimer::timeout, this, [&] {
            if (w->ppMain->Value() == 1 || !catalog->isVisible())
                return;
            wasUnseen = wasUnseen || w->ppMain->isUnseen(1);
            if (catalog->geometry().intersects(w->ppMain->rect()))
                wrong << QStringLiteral("shown at %1,%2").arg(catalog->x()).arg(catalog->y());
            if (catalog->isEnabled())
                wrong << QStringLiteral("taking input");
            if (QWidget *focus = QApplication::focusWidget(); focus && catalog->isAncestorOf(focus))
                wrong << QStringLiteral("holding the focus (%1)").arg(focus->objectName());
        });
        beat.start();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY2(QTest::qWaitFor([&] { return wasUnseen; }, kSlowStepMs), "the page was never readied");
        // Meanwhile the user widens the window and tabs through it.
        if (w->ppMain->isUnseen(1))
            w->resize(w->width() + 40, w->height());
        for (int i = 0; i < 30 && w->ppMain->isUnseen(1); ++i)
            QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(QTest::qWaitFor([&] { return !w->ppMain->isUnseen(1); }, winMain::kCatalogWarmUpLongestMs + 5000));
        beat.stop();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        QVERIFY(catalog->isHidden());
        QVERIFY(catalog->isEnabled());
        QCOMPARE(catalog->geometry(), w->ppMain->rect());
        QCOMPARE(w->ppMain->Value(), 0);
    }

    void readiedPageEndsAtTheTimeOutWithoutAHomePage()
    {
        // A home page that never comes leaves the page readied no longer than the time-out.
        store->holdPages(QStringLiteral("/"));
        auto release = qScopeGuard([this] { store->releasePages(); });
        winMain *w = winMain::shared();
        QWidget *catalog = w->ppMain->page(1);
        QElapsedTimer clock;
        // When the page was readied and when that ended, as they happened; and the loop's longest
        // pause near the end, since a busy machine may miss the moment.
        qint64 readiedAt = -1, endedAt = -1, lastBeat = -1, longestBeatNearEnd = 0;
        struct Watch : QObject {
            std::function<void(QEvent *)> seen;
            bool eventFilter(QObject *, QEvent *e) override { seen(e); return false; }
        } watch;
        watch.seen = [&](QEvent *e) {
            if (e->type() == QEvent::Show && readiedAt < 0 && w->ppMain->isUnseen(1))
                readiedAt = clock.elapsed();
            if (e->type() == QEvent::Hide && readiedAt >= 0 && endedAt < 0)
                endedAt = clock.elapsed();
        };
        catalog->installEventFilter(&watch);
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        connect(&beat, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            if (readiedAt >= 0 && endedAt < 0 && now - readiedAt >= winMain::kCatalogWarmUpLongestMs - 20)
                longestBeatNearEnd = qMax(longestBeatNearEnd, now - lastBeat);
            lastBeat = now;
        });
        clock.start();
        beat.start();
        w->Event_Open();
        w->show();
        // A loop of its own: the test's usual wait sleeps between its looks, longer than a beat.
        QEventLoop loop;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&beat, &QTimer::timeout, &loop, [&] {
            if (endedAt >= 0)
                loop.quit();
        });
        giveUp.start(winMain::kCatalogWarmUpLongestMs + kSlowStepMs);
        loop.exec();
        QVERIFY2(endedAt >= 0, "the readied page never ended");
        QVERIFY(!w->Canvas10->isEnabled()); // the home page indeed never came
        const QString moments = QStringLiteral("readied at %1 ms, ended at %2 ms, longest pause near the end %3 ms")
                                    .arg(readiedAt).arg(endedAt).arg(longestBeatNearEnd);
        QVERIFY2(endedAt - readiedAt >= winMain::kCatalogWarmUpLongestMs, qPrintable(moments));
        if (longestBeatNearEnd <= 3)
            QVERIFY2(endedAt - readiedAt <= winMain::kCatalogWarmUpLongestMs + 2, qPrintable(moments));
        QVERIFY(catalog->isHidden());
    }

    void firstVisitMakesNoPictureOfTheDetailsView()
    {
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        // At its design size (the test screen is smaller): a window narrower than that lays the
        // page out anew on the visit, and a details view whose size changes gets a new first frame.
        w->resize(qMax(w->width(), 1400), qMax(w->height(), 1040));
        QVERIFY2(QTest::qWaitFor([w] { return w->Canvas10->isEnabled(); }, kSlowStepMs), "the home page did not load");
        QVERIFY(QTest::qWaitFor([w] { return !w->ppMain->isUnseen(1) && w->HTMLInfo->engineView(); }, winMain::kCatalogWarmUpLongestMs + 5000));
        QWebEngineView *details = w->HTMLInfo->engineView();
        // A picture of the whole view, or bigger.
        const qreal scale = details->devicePixelRatioF();
        viewPicture = size_t(details->width() * scale) * size_t(details->height() * scale) * 4;
        QVERIFY(viewPicture > 100'000);
        QSignalSpy complete(w->HTMLInfo, &HTMLViewer::DocumentComplete);
        bigOnLoop = 0;
        watching = true;
        w->menuItem("NavigationProductListing")->trigger();
        QCOMPARE(w->ppMain->Value(), 1);
        // Until the first product's details are in and drawn.
        auto *surface = details->findChild<QQuickWidget *>();
        QVERIFY(surface);
        int drawnSinceComplete = 0;
        connect(surface->quickWindow(), &QQuickWindow::afterRendering, this, [&] {
            if (!complete.isEmpty())
                ++drawnSinceComplete;
        }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return drawnSinceComplete > 0 && details->isVisible(); }, kSlowStepMs));
        watching = false;
        QVERIFY2(bigOnLoop == 0, qPrintable(QStringLiteral("%1 pictures of the whole details view made inside the first visit").arg(bigOnLoop.load())));
        QVERIFY(w->lbProductList->RowCount() > 0);
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_catalogfirstvisit>(argc, argv);
}

#include "tst_catalogfirstvisit.moc"
