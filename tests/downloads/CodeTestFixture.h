#pragma once
// Set-up shared by the download-code tests: a temporary home, the App with its settings file, the
// local store, a signed-in customer and the main window holding the store's catalogue.
#include "support/TestSupport.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/DownloadCode.h"
#include "core/ProductRecord.h"
#include "core/Parser.h"
#include "core/StoreRequest.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/UrlGetter.h"
#include "downloads/winAreYouShure.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "support/SettingsFile.h"
#include "support/AppTestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace CodeTest {

// Runs a test object inside an App whose home and XDG folders lie in a temporary folder.
template <typename T>
int exec(int argc, char **argv)
{
    return execInApp<T>(argc, argv);
}

inline AppPreferences *prefs() { return App::instance()->prefs; }

// The Functs the store received, in arrival order; GETs (pages, files) left out.
inline QStringList functs(const DevStore &store)
{
    QStringList out;
    for (const DevStore::Request &r : store.requests())
        if (!r.funct.isEmpty())
            out << r.funct;
    return out;
}

inline int pageRequests(const DevStore &store, const QString &path)
{
    int n = 0;
    for (const DevStore::Request &r : store.requests())
        if (r.method == QLatin1String("GET") && r.path == path)
            ++n;
    return n;
}

// The file numbers of the "GetDownload" requests, in arrival order.
inline QStringList fileRequests(const DevStore &store)
{
    QStringList out;
    for (const DevStore::Request &r : store.requests())
        if (r.funct == QLatin1String("GetDownload"))
            out << r.field(QStringLiteral("ProductID")) + QLatin1Char('/') + r.field(QStringLiteral("ProductFile"));
    return out;
}

// Starts the store, points the program at it, signs "demo" in and opens the main window with the
// store's whole catalogue in its list.
inline winMain *start(DevStore &store)
{
    if (!store.start(0))
        return nullptr;
    qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
    AppColors::init();
    App::instance()->authPhp = AppColors::HTTP_API_LINK;
    prefs()->updatePrefItem(QStringLiteral("first_run"), QStringLiteral("no"));
    prefs()->updatePrefItem(QStringLiteral("auto_login"), QStringLiteral("no"));
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });

    winMain *w = winMain::shared();
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return nullptr;

    HttpSocket socket;
    QSignalSpy received(&socket, &HttpSocket::PageReceived);
    StoreRequest(QStringLiteral("LoadProduct")).send(&socket);
    if (!received.wait(kSlowStepMs))
        return nullptr;
    w->lbProductList->ResetAll();
    ProductList *list = w->lbProductList;
    const bool parsed = Parser::parseServerMessage(received.first().at(3).toByteArray(), Parser::Products);
    if (!parsed || list->RowCount() != store.productCount())
        return nullptr;

    User::ID = store.accountId(QStringLiteral("demo"));
    User::isSignIn = true;
    return w;
}

// The row of the shown list that holds the product, -1 when none.
inline int rowOf(ProductList *list, const QString &id)
{
    for (int row = 0; list->getProduct(row); ++row)
        if (list->getProduct(row)->value(QStringLiteral("id")) == id)
            return row;
    return -1;
}

// A code the store knows, as a successful code check leaves it.
inline void setCode(const QString &codeId, const QString &type, const QString &productId,
                    const QString &pricePoint = {})
{
    DownloadCode::codeID = codeId;
    DownloadCode::codeType = type;
    DownloadCode::productID = productId;
    DownloadCode::pricePoint = pricePoint;
}

// Closes whatever a test left open and forgets the jobs, with the file requests still waiting
// for their reply: a late reply would open the Download Manager in the next test.
inline void tidy()
{
    qDeleteAll(DownloadJobList::instance().findChildren<UrlGetter *>(Qt::FindDirectChildrenOnly));
    if (winAreYouShure *s = winAreYouShure::existing())
        delete s;
    if (winDownloadManager *m = winDownloadManager::existing())
        delete m;
    DownloadJobList::instance().clearForTests();
}

} // namespace CodeTest
