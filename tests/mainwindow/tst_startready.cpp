// What the main window's start readies while nothing waits, so that the first Catalog click does
// not do it: libcurl's one-time set-up, and the move and resize events its controls hold from
// being laid out while hidden (which the page fade's first drawing of the window would send).
#include "support/AppTestMain.h"
#include "support/TestSupport.h"
#include "devstore/DevStore.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"

#include <QAction>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <curl/curl.h>
#include <dlfcn.h>

namespace {

// Every call the program makes to libcurl's set-up and to its first handle, in order, with the
// thread it came from.
struct CurlCall {
    QByteArray what;
    bool onLoopThread;
};
QMutex callsLock;
QList<CurlCall> calls;

void record(const char *what)
{
    const bool onLoop = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QMutexLocker lock(&callsLock);
    calls.append({what, onLoop});
}

QList<CurlCall> recorded()
{
    QMutexLocker lock(&callsLock);
    return calls;
}

int countOf(const QList<CurlCall> &list, const char *what)
{
    return int(std::count_if(list.begin(), list.end(), [what](const CurlCall &c) { return c.what == what; }));
}

} // namespace

// The program's calls reach these first (its code is linked into this test), and they pass them on.
extern "C" CURLcode curl_global_init(long flags)
{
    record("global");
    static auto real = reinterpret_cast<CURLcode (*)(long)>(dlsym(RTLD_NEXT, "curl_global_init"));
    return real(flags);
}

extern "C" CURL *curl_easy_init(void)
{
    record("easy");
    static auto real = reinterpret_cast<CURL *(*)(void)>(dlsym(RTLD_NEXT, "curl_easy_init"));
    return real();
}

class tst_startready : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(pointProgramAtStore(store));
    }
    void cleanupTestCase()
    {
        delete winMain::existing();
        delete store;
    }

    // Once the window shows, the start sets libcurl up on the loop's thread, before any request,
    // and leaves no control holding a move or resize event from being laid out while hidden, so
    // that the fade's first drawing of the whole window has none to send. The first catalogue
    // request then only makes its handle, and the list comes as always.
    void startReadiesTheFirstCatalogClick()
    {
        QVERIFY(recorded().isEmpty());
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(countOf(recorded(), "global") > 0);
        const QList<CurlCall> start = recorded();
        QCOMPARE(start.first().what, QByteArray("global"));
        QVERIFY(start.first().onLoopThread);
        QStringList pending;
        for (QWidget *c : w->findChildren<QWidget *>())
            if (c->testAttribute(Qt::WA_PendingMoveEvent) || c->testAttribute(Qt::WA_PendingResizeEvent))
                pending << QStringLiteral("%1 '%2'").arg(QString::fromLatin1(c->metaObject()->className()), c->objectName());
        QVERIFY2(pending.isEmpty(), qPrintable(pending.join(QStringLiteral(", "))));

        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE(w->lbProductList->RowCount(), store->productCount());
        const QList<CurlCall> after = recorded();
        QCOMPARE(countOf(after, "global"), countOf(start, "global"));
        QVERIFY(countOf(after, "easy") > countOf(start, "easy"));
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_startready>(argc, argv);
}

#include "tst_startready.moc"
