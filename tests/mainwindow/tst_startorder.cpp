// The order in which the main window's start hands the loop to its web views: the window is drawn
// before the web engine starts; then the home view alone, until its page has come (or failed, or
// kept the user waiting too long); only then the details view and the Catalog page's readying. A
// visit to the Catalog page before then opens the details view at once.
#include "support/AppTestMain.h"
#include "support/TestSupport.h"
#include "controls/CustomToggleButton1.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// When the watched widget was first painted, and when its first child widget came (a web view's
// engine view, which comes with its page).
class Moments : public QObject
{
public:
    explicit Moments(const QElapsedTimer &clock)
        : clock(clock)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted.contains(watched))
            painted.insert(watched, clock.elapsed());
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType()
            && !childCame.contains(watched))
            childCame.insert(watched, clock.elapsed());
        return false;
    }
    QHash<QObject *, qint64> painted, childCame;

private:
    const QElapsedTimer &clock;
};

// The details view as the open handler dresses it: its page on the window's backdrop, and its name
// for assistive tools.
bool detailsViewOpened(winMain *w)
{
    QWebEngineView *view = w->HTMLInfo->engineView();
    return view && view->page() && view->page()->backgroundColor() == w->webViewBackdrop()
           && w->HTMLInfo->accessibleName() == QLatin1String("Product details");
}

} // namespace

class tst_startorder : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;
    QTcpServer silent; // takes connections and never answers
    QList<QTcpSocket *> held;
    QString homeLink;

    // The home page from a server that never answers.
    void homePageNeverComes()
    {
        AppColors::HTTP_HOME_LINK = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    }

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(pointProgramAtStore(store));
        homeLink = AppColors::HTTP_HOME_LINK;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        connect(&silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        // The engine's first start in a process takes seconds here: done before, so that the home
        // page comes sooner than the details view's time limit.
        HTMLViewer engine;
        QSignalSpy loaded(engine.viewerPage(), &QWebEnginePage::loadFinished);
        engine.viewerPage()->setHtml(QStringLiteral("<p>started</p>"));
        QVERIFY(loaded.wait(kSlowStepMs));
    }
    void cleanupTestCase()
    {
        delete winMain::existing();
        delete store;
    }
    void cleanup()
    {
        delete winMain::existing();
        AppColors::HTTP_HOME_LINK = homeLink;
    }

    // The window is drawn before the web engine starts; the details view comes once the home page
    // has, or once the home view has waited long enough for it.
    void webViewsComeInTurn_data()
    {
        QTest::addColumn<bool>("homeComes");
        QTest::newRow("home page comes") << true;
        QTest::newRow("home page never comes") << false;
    }
    void webViewsComeInTurn()
    {
        QFETCH(bool, homeComes);
        if (!homeComes)
            homePageNeverComes();
        winMain *w = winMain::shared();
        QElapsedTimer clock;
        clock.start();
        Moments moments(clock);
        for (QObject *o : {static_cast<QObject *>(w), static_cast<QObject *>(w->HTMLHome), static_cast<QObject *>(w->HTMLInfo)})
            o->installEventFilter(&moments);
        qint64 homeAt = -1;
        connect(w->HTMLHome, &HTMLViewer::DocumentComplete, this, [&] {
            if (homeAt < 0)
                homeAt = clock.elapsed();
        });
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(QTest::qWaitFor([w] { return detailsViewOpened(w); }, winMain::kReadyAfterHomeLatestMs + kSlowStepMs));
        if (homeComes)
            QVERIFY2(QTest::qWaitFor([w] { return w->Canvas10->isEnabled(); }, kSlowStepMs), "the home page did not load");
        QVERIFY(moments.painted.contains(w) && moments.childCame.contains(w->HTMLHome) && moments.childCame.contains(w->HTMLInfo));
        const qint64 painted = moments.painted.value(w), homeView = moments.childCame.value(w->HTMLHome),
                     detailsView = moments.childCame.value(w->HTMLInfo);
        const QString seen = QStringLiteral("window drawn at %1 ms, home view at %2, home page at %3, details view at %4")
                                 .arg(painted).arg(homeView).arg(homeAt).arg(detailsView);
        qInfo("%s", qPrintable(seen));
        QVERIFY2(painted <= homeView, qPrintable(seen));
        if (homeAt >= 0 && homeAt - homeView < winMain::kReadyAfterHomeLatestMs)
            QVERIFY2(detailsView >= homeAt, qPrintable(seen));
        else
            QVERIFY2(detailsView - homeView >= winMain::kReadyAfterHomeLatestMs, qPrintable(seen));
        QCOMPARE(homeAt >= 0, homeComes);
        QCOMPARE(w->Canvas10->isEnabled(), homeComes);
        QCOMPARE(w->HTMLHome->accessibleName(), QStringLiteral("Home page"));
    }

    // A visit to the Catalog page while the home page is still on its way.
    void catalogBeforeTheHomePageOpensTheDetailsView()
    {
        homePageNeverComes();
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitFor([w] { return w->HTMLHome->engineView(); }, kSlowStepMs));
        QVERIFY(!w->HTMLInfo->engineView());
        w->menuItem("NavigationProductListing")->trigger();
        QCOMPARE(w->ppMain->Value(), 1);
        QVERIFY(detailsViewOpened(w));
        QTRY_COMPARE(w->lbProductList->RowCount(), store->productCount());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_startorder>(argc, argv);
}

#include "tst_startorder.moc"
