// The main window's catalogue against the local store: the product-list and code-check requests
// and replies, the code panel's outcomes, the failure messages, and the list's click, keys and
// filter handlers with the demo player they fill.
#include "support/TestSupport.h"
#include "controls/CustomButton.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomToggleButton.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/DownloadCode.h"
#include "core/Helper.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"
#include "core/ReplyReader.h"
#include "core/StoreRequest.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "downloads/invalidCodeWindow.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "support/RawHttpServer.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QStringList rowsOf(CustomPopUp *popUp)
{
    QStringList rows;
    for (int i = 0; i < popUp->RowCount(); ++i)
        rows << popUp->rowAt(i);
    return rows;
}

QStringList shownIds(ProductList *list)
{
    QStringList ids;
    for (int row = 0; row < list->RowCount(); ++row)
        ids << list->returnProductID(row);
    return ids;
}

QStringList messages()
{
    return shownTexts();
}

} // namespace

class tst_catalog : public QObject
{
    Q_OBJECT
    DevStore *store = nullptr;
    winMain *w = nullptr;

    // The main window on its catalogue page with the whole catalogue loaded, signed in.
    void openCatalogue()
    {
        w = winMain::shared();
        countDocuments(w->HTMLHome, &home);
        countDocuments(w->HTMLInfo, &details);
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        User::isSignIn = true;
        Helper::ShowSignInControls(true);
    }

    // A web view's documents begun and ended (completed or failed). A view does not call itself
    // loading until the engine says the load has started, some time after the document began and
    // put its caption on the status line.
    struct Documents
    {
        int begun = 0;
        int ended = 0;
        bool settled() const { return begun > 0 && ended >= begun; }
    };
    Documents home, details;

    void countDocuments(HTMLViewer *view, Documents *documents)
    {
        *documents = {};
        connect(view, &HTMLViewer::DocumentBegin, view, [documents] { ++documents->begun; });
        connect(view, &HTMLViewer::DocumentComplete, view, [documents] { ++documents->ended; });
        connect(view, &HTMLViewer::Error, view, [documents] { ++documents->ended; });
    }

    // Both web views have shown a page, and every document they began has ended.
    bool pagesSettled() const
    {
        return home.settled() && details.settled() && !w->HTMLHome->isLoading() && !w->HTMLInfo->isLoading();
    }
    QByteArray pagesState() const
    {
        return QStringLiteral("home %1/%2 ended, details %3/%4 ended; status line \"%5\" %6")
            .arg(home.ended).arg(home.begun).arg(details.ended).arg(details.begun)
            .arg(w->ProgressBarBVK1->text(), w->ProgressBarBVK1->isVisible() ? "shown" : "hidden")
            .toUtf8();
    }

    // The store's reply to a request, fetched on a socket of our own.
    QByteArray replyTo(const StoreRequest &request)
    {
        HttpSocket socket;
        QSignalSpy received(&socket, &HttpSocket::PageReceived);
        request.send(&socket);
        if (!received.wait(kSlowStepMs))
            return {};
        return received.first().at(3).toByteArray();
    }

    // The status line as the socket's connection left it: "<text> shown|hidden, border|no border".
    QString captionWhenConnected(HttpSocket *socket, const std::function<void()> &send)
    {
        auto caption = std::make_shared<QString>();
        ProgressBarBVK *line = w->ProgressBarBVK1;
        // Connected after the window's own handler, so this sees what the handler did.
        const auto c = connect(socket, &HttpSocket::Connected, this, [caption, line] {
            *caption = line->text() + (line->isVisible() ? " shown" : " hidden")
                       + (line->hasBorder ? ", border" : ", no border");
        });
        send();
        (void)QTest::qWaitFor([caption] { return !caption->isEmpty(); }, kSlowStepMs);
        disconnect(c);
        return *caption;
    }

    void enterCode(const QString &code)
    {
        w->txtDownloadCode->setText(code);
        w->txtDownloadCode->setFocus();
        QTest::keyClick(w->txtDownloadCode, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        store = new DevStore;
        QVERIFY(pointProgramAtStore(store));
    }
    void init()
    {
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        openCatalogue();
        store->clearRequests();
        Dialogs::clearRecorded();
    }
    void cleanup()
    {
        delete winMain::existing();
        w = nullptr;
        User::logOutUser();
        store->clearRawReply("LoadProduct");
    }
    void cleanupTestCase() { delete store; }

    void catalogueRequestAndReply()
    {
        QCOMPARE(shownIds(w->lbProductList).first(), QString("1"));
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        const QString caption = captionWhenConnected(w->TCPSocketLoadProducts, [&] { w->LoadProduct(); });
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QCOMPARE(caption, QString("Loading List of Products ... shown, no border"));
        const DevStore::Request r = store->lastRequest("LoadProduct");
        QCOMPARE(r.fields, (DevStore::Fields{{"Funct", "LoadProduct"}}));
        QCOMPARE(r.userAgent, QStringLiteral("QVD %1.%2 | JKT | LoadProduct").arg(App::MajorVersion).arg(App::MinorVersion));
        QCOMPARE(w->lbProductList->selectedRow, 0);
        QCOMPARE(w->tmpProduct, w->lbProductList->getProduct(0));
        QVERIFY(messages().isEmpty());
    }

    void codePanel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("type");  // DownloadCode.codeType afterwards
        QTest::addColumn<int>("page");      // the code panel's page
        QTest::addColumn<bool>("narrowed"); // the list holds only the code's price point
        QTest::newRow("price point") << "PP-DEMO" << "pp" << 1 << true;
        QTest::newRow("single product") << "SP-DEMO" << "sp" << 0 << false;
        QTest::newRow("other type") << "XY-DEMO" << "none" << 0 << false;
        QTest::newRow("invalid") << "NO-SUCH-CODE" << "unchanged" << 0 << false;
        // Sent as typed; the local store itself ignores the blank.
        QTest::newRow("blanks are sent as typed") << " PP-DEMO " << "pp" << 1 << true;
    }
    void codePanel()
    {
        QFETCH(QString, code);
        QFETCH(QString, type);
        QFETCH(int, page);
        QFETCH(bool, narrowed);
        DownloadCode::codeType = "unchanged";
        const QString caption = captionWhenConnected(w->TCPSocketCheckCode, [&] { enterCode(code); });
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("ValidateDownloadCode"), 1, kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(DownloadCode::codeType != "unchanged" || !w->ProgressBarBVK1->isVisible(), kSlowStepMs);
        QVERIFY(requestsSettle());
        const DevStore::Request r = store->lastRequest("ValidateDownloadCode");
        QCOMPARE(r.fields, (DevStore::Fields{{"Funct", "ValidateDownloadCode"}, {"Code", code}}));
        QCOMPARE(r.userAgent, StoreRequest::versionedAgent("ValidateDownloadCode"));
        QCOMPARE(DownloadCode::codeType, type);
        QCOMPARE(w->singedInControls->Value(), page);
        QCOMPARE(caption, QString("Verify Download Code ... shown, no border"));
        QCOMPARE(w->txtDownloadCode->text(), code); // the field keeps its text
        if (narrowed) {
            QCOMPARE(shownIds(w->lbProductList), (QStringList{"1", "5", "9", "13", "17", "21", "25", "29", "33", "37", "41"}));
            QCOMPARE(w->lbProductList->selectedRow, 0);
        } else {
            QCOMPARE(w->lbProductList->RowCount(), store->productCount());
        }
        if (type == "sp") {
            QCOMPARE(DownloadCode::productID, QString("7"));
            QVERIFY(w->lbProductList->ReturnProductByProductID(DownloadCode::productID));
        }
        QVERIFY(messages().isEmpty());
    }

    void onlyReturnSubmits()
    {
        w->txtDownloadCode->setText("PP-DEMO");
        w->txtDownloadCode->setFocus();
        QTest::keyClick(w->txtDownloadCode, Qt::Key_Tab);
        QTest::keyClick(w->txtDownloadCode, Qt::Key_A);
        QVERIFY(requestsSettle());
        QCOMPARE(store->requestCount("ValidateDownloadCode"), 0);
        // Verify submits too, an empty field included.
        w->txtDownloadCode->clear();
        QTest::mouseClick(w->bVerify, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("ValidateDownloadCode"), 1, kSlowStepMs);
        QCOMPARE(store->lastRequest("ValidateDownloadCode").field("Code"), QString());
    }

    void cancelRestoresCatalogue()
    {
        enterCode("PP-DEMO");
        QTRY_COMPARE_WITH_TIMEOUT(w->singedInControls->Value(), 1, kSlowStepMs);
        QCOMPARE(w->lbProductList->RowCount(), 11);
        QTest::mouseClick(w->bCancel, Qt::LeftButton);
        QCOMPARE(w->singedInControls->Value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QCOMPARE(store->requestCount("LoadProduct"), 1);
        QCOMPARE(w->txtDownloadCode->text(), QString("PP-DEMO"));
    }

    void selectProductWithoutSelectionDoesNothing()
    {
        DownloadCode::pricePoint = "0.00";
        w->lbProductList->ShowProducts("pp");
        QCOMPARE(w->lbProductList->selectedRow, -1);
        w->singedInControls->setValue(1);
        QTest::mouseClick(w->bDownload, Qt::LeftButton); // must not crash or redeem anything
        QCOMPARE(store->requestCount(), 0);
    }

    void pricePointCodeBeforeCatalogue()
    {
        const QByteArray ppReply = replyTo(StoreRequest("ValidateDownloadCode").add("Code", "PP-DEMO"));
        QVERIFY(!ppReply.isEmpty());
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        w->LoadProduct();
        // The code's reply is handled while the catalogue is still on its way.
        w->TCPSocketCheckCode_PageReceived(QString(), 200, {}, ppReply);
        QCOMPARE(w->singedInControls->Value(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("LoadProduct"), 1, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), 11, kSlowStepMs);
        // The rows come in one insertion once the catalogue is read; more could only come from
        // another request.
        QVERIFY(requestsSettle());
        QCOMPARE(store->requestCount("LoadProduct"), 1);
        QCOMPARE(w->lbProductList->RowCount(), 11);
        QCOMPARE(w->lbProductList->ReturnProductByProductID("2"), nullptr);
    }

    void singleProductCodeFindsItsProduct()
    {
        const QByteArray spReply = replyTo(StoreRequest("ValidateDownloadCode").add("Code", "SP-DEMO"));
        QVERIFY(!spReply.isEmpty());
        // Before the catalogue has arrived:
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        w->LoadProduct();
        w->TCPSocketCheckCode_PageReceived(QString(), 200, {}, spReply);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QVERIFY(w->lbProductList->ReturnProductByProductID(DownloadCode::productID));
        QCOMPARE(store->requestCount("LoadProduct"), 1);

        // With a list narrowed to another price point: the whole catalogue is fetched again.
        DownloadCode::pricePoint = "19.95";
        w->lbProductList->ShowProducts("pp");
        QVERIFY(!w->lbProductList->ReturnProductByProductID("7"));
        w->TCPSocketCheckCode_PageReceived(QString(), 200, {}, spReply);
        QTRY_COMPARE_WITH_TIMEOUT(store->requestCount("LoadProduct"), 2, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QVERIFY(w->lbProductList->ReturnProductByProductID("7"));
    }

    void storeDown_data()
    {
        QTest::addColumn<bool>("codeCheck");
        QTest::newRow("product list") << false;
        QTest::newRow("code check") << true;
    }
    void storeDown()
    {
        QFETCH(bool, codeCheck);
        qputenv("QUILLORA_CATALOGUE_NO_DATA_S", "1");
        auto unset = qScopeGuard([] { qunsetenv("QUILLORA_CATALOGUE_NO_DATA_S"); });
        App::instance()->authPhp = "http://127.0.0.1:1/v1/";
        // The home page and the first product's details share the status line: they finish first.
        QTRY_VERIFY2(pagesSettled(), pagesState().constData());
        const int rows = w->lbProductList->RowCount();
        if (codeCheck)
            enterCode("PP-DEMO");
        else
            w->LoadProduct();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        QCOMPARE(messages(), QStringList{"ERROR: 127.0.0.1 unreachable at this time, try again later."});
        QCOMPARE(w->lbProductList->RowCount(), rows);
        QCOMPARE(w->singedInControls->Value(), 0);
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        if (!codeCheck) {
            // The failed request is over: its time limit for data cannot fail it a second time.
            QVERIFY(!w->findChild<QTimer *>("catalogNoData")->isActive());
            QCOMPARE(messages().size(), 1);
        }
    }

    // A store whose port never completes the connection: the request's time limit fails it, and
    // the status line, which had nothing to say, is left hidden.
    void catalogueTimedOutBeforeConnecting()
    {
        // A listen queue of one, filled: a later connection's first packet goes unanswered.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const quint16 port = ntohs(address.sin_port);
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(filler.waitForConnected(kSlowStepMs));

        qputenv("QUILLORA_CATALOGUE_NO_DATA_S", "1");
        auto unset = qScopeGuard([] { qunsetenv("QUILLORA_CATALOGUE_NO_DATA_S"); });
        App::instance()->authPhp = QStringLiteral("http://127.0.0.1:%1/v1/").arg(port);
        QTRY_VERIFY2(pagesSettled(), pagesState().constData());
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QSignalSpy connected(w->TCPSocketLoadProducts, &HttpSocket::Connected);
        w->LoadProduct();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        QCOMPARE(messages(), QStringList{"Something went wrong while loding the product list. Please try it again."});
        QCOMPARE(connected.count(), 0);
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QVERIFY(!w->TCPSocketLoadProducts->isBusy());
    }

    // Until the product-list request has connected, the status line shows nothing: no caption, no
    // bar, and not the words it held last.
    void statusLineBlankUntilConnected()
    {
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        QTRY_VERIFY2(pagesSettled(), pagesState().constData());
        ProgressBarBVK *line = w->ProgressBarBVK1;
        QWidget *bar = line->parentWidget();
        QVERIFY(!line->isVisible());
        line->setText(QStringLiteral("Loading Product Information ...")); // as the details' load leaves it
        line->hasBorder = true;
        const QImage quiet = bar->grab(line->geometry()).toImage();
        auto captioned = std::make_shared<QImage>();
        connect(w->TCPSocketLoadProducts, &HttpSocket::Connected, this, [captioned, bar, line] {
            *captioned = bar->grab(line->geometry()).toImage();
        }, Qt::SingleShotConnection);
        w->LoadProduct();
        // The request is out; nothing has run since, so it has not connected.
        QVERIFY(captioned->isNull());
        QCOMPARE(bar->grab(line->geometry()).toImage(), quiet);
        QVERIFY(QTest::qWaitFor([captioned] { return !captioned->isNull(); }, kSlowStepMs));
        QVERIFY(*captioned != quiet);
        QCOMPARE(line->text(), QString("Loading List of Products ..."));
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store->productCount(), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), kSlowStepMs); // gone with the first rows
    }

    // Only the store's own failure judges a code; a reply that cannot be read is a failed request.
    void failedCodeCheck_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("invalid"); // the invalid-code window, else the failure message
        const QByteArray head = "<zandrovex><header><status>200</status></header><data><id>9</id><type>sp</type><p>7</p></data>";
        QTest::newRow("failure status")
            << QByteArray("<zandrovex><header><status>308</status><message>x</message></header><data/></zandrovex>") << true;
        QTest::newRow("no status element") << QByteArray("<zandrovex><header/><data/></zandrovex>") << true;
        QTest::newRow("over the size cap")
            << head + QByteArray(ReplyReader::MaxReplyBytes, ' ') + "</zandrovex>" << false;
        QTest::newRow("nested too deep")
            << head + QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000) + "</zandrovex>" << false;
        QTest::newRow("not xml") << QByteArray("<html><body>Bad Gateway</body></html") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("success without its data")
            << QByteArray("<zandrovex><header><status>200</status></header></zandrovex>") << false;
    }
    void failedCodeCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, invalid);
        store->setRawReply("ValidateDownloadCode", body);
        auto clear = qScopeGuard([this] { store->clearRawReply("ValidateDownloadCode"); });
        DownloadCode::codeType = "unchanged";
        enterCode("SP-DEMO");
        QTRY_VERIFY_WITH_TIMEOUT(invalidCodeWindow::existing() || !Dialogs::recorded().isEmpty(), kSlowStepMs);
        if (invalid) {
            QVERIFY(invalidCodeWindow::existing()->isVisible());
            QVERIFY(messages().isEmpty());
        } else {
            QVERIFY(!invalidCodeWindow::existing());
            QCOMPARE(messages(), QStringList{"ERROR: 127.0.0.1 unreachable at this time, try again later."});
        }
        delete invalidCodeWindow::existing();
        QCOMPARE(DownloadCode::codeType, QString("unchanged"));
        QCOMPARE(w->txtDownloadCode->text(), QString("SP-DEMO"));
    }

    void failedProductList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("failure status") << QByteArray("<zandrovex><header><status>500</status><message>x</message></header><data/></zandrovex>");
        QTest::newRow("not xml") << QByteArray("<html><body>Internal Server Error</body></html");
        QTest::newRow("empty") << QByteArray();
    }
    void failedProductList()
    {
        QFETCH(QByteArray, body);
        store->setRawReply("LoadProduct", body);
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        w->LoadProduct();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        QCOMPARE(messages(), QStringList{"Something went wrong while loding the product list. Please try it again."});
        QCOMPARE(w->lbProductList->RowCount(), 0);
        QVERIFY(requestsSettle());
        QCOMPARE(store->requestCount("LoadProduct"), 1); // no second request by itself
    }

    // The caption stays while the reply is read and goes with the first rows; a reply that brings
    // no rows, or cannot be read, takes it away when its reading ends.
    void captionUntilTheFirstRows_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: the store's own catalogue
        QTest::addColumn<bool>("rows");
        QTest::newRow("products") << QByteArray() << true;
        QTest::newRow("no products") << QByteArray("<zandrovex><header><status>200</status><message>OK</message></header><data/></zandrovex>") << false;
        QTest::newRow("not xml") << QByteArray("<html><body>Internal Server Error</body></html") << false;
    }
    void captionUntilTheFirstRows()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, rows);
        if (!body.isEmpty())
            store->setRawReply("LoadProduct", body);
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        // The home page and the first product's details share the status line: they finish first,
        // so only the catalogue request speaks on it.
        QTRY_VERIFY2(pagesSettled(), pagesState().constData());
        QString atReply;
        // After the window's own handler: what the user sees once the reply is in.
        connect(w->TCPSocketLoadProducts, &HttpSocket::PageReceived, this, [&] {
            atReply = w->ProgressBarBVK1->text() + (w->ProgressBarBVK1->isVisible() ? " shown" : " hidden");
        }, Qt::SingleShotConnection);
        w->LoadProduct();
        QTRY_VERIFY_WITH_TIMEOUT(!atReply.isEmpty() && !w->ProgressBarBVK1->isVisible(), kSlowStepMs);
        QCOMPARE(atReply, QString("Loading List of Products ... shown"));
        QCOMPARE(w->lbProductList->RowCount() > 0, rows);
    }

    // A big catalogue, read in runs on several threads, fills the list in the reply's order with
    // each category name once in the pop-up, in order of first arrival; past the configured cap
    // (decided while the reply arrives) it is a failed list that showed nothing; a reply cut off
    // after its first rows were shown takes them back with their pop-up names.
    void bigCatalogue_data()
    {
        QTest::addColumn<QByteArray>("capMiB");
        QTest::addColumn<bool>("fills");
        QTest::addColumn<bool>("cutOff"); // the reply ends two thirds in, once rows were shown
        QTest::newRow("30,000 products") << QByteArray() << true << false;
        QTest::newRow("over a 1 MiB cap") << QByteArray("1") << false << false;
        QTest::newRow("cut off after the first rows") << QByteArray() << false << true;
    }
    void bigCatalogue()
    {
        QFETCH(QByteArray, capMiB);
        QFETCH(bool, fills);
        QFETCH(bool, cutOff);
        const int count = 30000;
        QByteArray body = "<zandrovex><header><status>200</status><message>OK</message></header><data>";
        QStringList ids, categories;
        for (int i = 1; i <= count; ++i) {
            const QByteArray category = i % 1000 ? "Cat" + QByteArray::number(i % 50) : "Series " + QByteArray::number(i);
            body += "\n<product><id>" + QByteArray::number(i) + "</id><name>Pack " + QByteArray::number(i)
                + "</name><company>C</company><category>" + category + ",Drums</category><format>WAV</format>"
                  "<price_point>9.95</price_point><demo1/><demo2/><demo3/><demo4/><demodownload/></product>";
            ids << QString::number(i);
            for (const QString &name : {QString::fromLatin1(category), QStringLiteral("Drums")})
                if (!categories.contains(name))
                    categories << name;
        }
        body += "\n</data></zandrovex>";
        QVERIFY(body.size() > 2 * 1024 * 1024);
        if (!capMiB.isEmpty())
            qputenv("QUILLORA_CATALOGUE_MAX_MIB", capMiB);
        auto unsetCap = qScopeGuard([] { qunsetenv("QUILLORA_CATALOGUE_MAX_MIB"); });
        // Cut off: the store sends two thirds of the reply without a length and holds the
        // connection open; the reply ends, cut off, when it closes the connection.
        RawHttpServer cutter;
        if (cutOff) {
            QVERIFY(cutter.start());
            cutter.setKeepOpen(true);
            cutter.setReply("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + body.first(body.size() * 2 / 3));
        } else {
            store->setRawReply("LoadProduct", body);
        }
        // A fresh main window, so the Catalog menu item asks for the list as a user's first visit does.
        delete winMain::existing();
        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (cutOff)
            App::instance()->authPhp = cutter.url("/api/");
        Dialogs::clearRecorded();
        const QStringList categoryRows = rowsOf(w->pmCategory), formatRows = rowsOf(w->pmFormat);
        int rowsShown = 0;
        connect(&CoreEvents::instance(), &CoreEvents::productsArrived, w,
                [&rowsShown](const QList<std::shared_ptr<ProductRecord>> &batch) { rowsShown += int(batch.size()); });
        w->menuItem("NavigationProductListing")->trigger();
        if (cutOff) {
            QTRY_VERIFY_WITH_TIMEOUT(w->lbProductList->RowCount() > 0, kSlowStepMs);
            QVERIFY(rowsOf(w->pmCategory).contains("Drums"));
            QVERIFY(Dialogs::recorded().isEmpty());
            cutter.close();
            for (QTcpSocket *c : cutter.findChildren<QTcpSocket *>())
                c->disconnectFromHost();
        }
        if (!fills) {
            QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
            QCOMPARE(messages(), QStringList{"Something went wrong while loding the product list. Please try it again."});
            QCOMPARE(w->lbProductList->RowCount(), 0);
            if (cutOff) {
                QVERIFY(rowsShown > 0);
                QCOMPARE(rowsOf(w->pmCategory), QStringList({"All", "Separator"}));
                QCOMPARE(rowsOf(w->pmFormat), QStringList({"All", "Separator"}));
            } else {
                QCOMPARE(rowsShown, 0); // the cap is met before a run is whole
                QCOMPARE(rowsOf(w->pmCategory), categoryRows);
                QCOMPARE(rowsOf(w->pmFormat), formatRows);
            }
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), count, kSlowStepMs);
        QTRY_COMPARE(w->lbProductList->selectedRow, 0);
        QCOMPARE(shownIds(w->lbProductList), ids);
        QCOMPARE(rowsOf(w->pmCategory), QStringList({"All", "Separator"}) + categories);
        QVERIFY(messages().isEmpty());
    }

    // The connection lost after the first rows were shown: they go again with their pop-up names,
    // and the user is told the store is unreachable.
    void connectionLostAfterTheFirstRows()
    {
        QByteArray body = "<zandrovex><header><status>200</status><message>OK</message></header><data>";
        for (int i = 1; body.size() < 3 * 1024 * 1024; ++i)
            body += "<product><id>" + QByteArray::number(i) + "</id><name>P</name><category>Cat" + QByteArray::number(i % 9)
                + "</category><format>F" + QByteArray::number(i % 4) + "</format></product>";
        RawHttpServer server;
        QVERIFY(server.start());
        // It promises more than it sends and keeps the connection open: the reply stalls in the data.
        server.setKeepOpen(true);
        server.setReply("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size() + 1000) + "\r\n\r\n" + body);
        App::instance()->authPhp = server.url("/api/");
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        w->LoadProduct();
        QTRY_VERIFY_WITH_TIMEOUT(w->lbProductList->RowCount() > 0, kSlowStepMs);
        QVERIFY(rowsOf(w->pmCategory).contains("Cat1"));
        QVERIFY(rowsOf(w->pmFormat).contains("F1"));
        server.close();
        for (QTcpSocket *c : server.findChildren<QTcpSocket *>())
            c->abort();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        QVERIFY(messages().first().endsWith(" unreachable at this time, try again later."));
        QCOMPARE(w->lbProductList->RowCount(), 0);
        QCOMPARE(rowsOf(w->pmCategory), QStringList({"All", "Separator"}));
        QCOMPARE(rowsOf(w->pmFormat), QStringList({"All", "Separator"}));
    }

    // A reply cut off before any row showed: the user is told the store is unreachable, and the
    // status line no longer says a list is loading once the message is answered.
    void cutReplyTakesItsCaption_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("short of its Content-Length") << false;
        QTest::newRow("chunked, without its last chunk") << true;
    }
    void cutReplyTakesItsCaption()
    {
        QFETCH(bool, chunked);
        QByteArray whole = "<zandrovex><header><status>200</status><message>OK</message></header><data>";
        for (int i = 1; i <= 50; ++i)
            whole += "<product><id>" + QByteArray::number(i) + "</id><name>P</name><category>C</category>"
                     "<format>F</format></product>";
        whole += "</data></zandrovex>";
        const QByteArray sent = whole.first(whole.indexOf("<product><id>6<"));
        QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
        if (chunked)
            reply += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(sent.size(), 16) + "\r\n" + sent + "\r\n";
        else
            reply += "Content-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n" + sent;
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(reply); // and the connection closes
        // A fresh main window, whose first Catalog visit asks for the list. Its home page shares the
        // status line: it finishes first.
        delete winMain::existing();
        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(!w->HTMLHome->isLoading() && !w->HTMLHome->documentAddress().isEmpty(), kSlowStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->ProgressBarBVK1->isVisible(), kSlowStepMs);
        App::instance()->authPhp = server.url("/api/");
        Dialogs::clearRecorded();
        QSignalSpy connected(w->TCPSocketLoadProducts, &HttpSocket::Connected);
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 1, kSlowStepMs);
        QCOMPARE(messages(), QStringList{"ERROR: 127.0.0.1 unreachable at this time, try again later."});
        QVERIFY(connected.count() > 0); // it had said "Loading List of Products ..."
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QCOMPARE(w->lbProductList->RowCount(), 0);
    }

    // A new request while a big list is still arriving and being filled: the old reply adds
    // nothing more, the list holds exactly the new reply's products.
    void newRequestDropsTheListBeingFilled()
    {
        QByteArray big = "<zandrovex><header><status>200</status><message>OK</message></header><data>";
        for (int i = 1; i <= 100000; ++i)
            big += "<product><id>" + QByteArray::number(i) + "</id><name>Old " + QByteArray::number(i)
                + "</name><company>C</company><category>Old</category><format>WAV</format><price_point>9.95</price_point>"
                  "<demo1/><demo2/><demo3/><demo4/><demodownload/></product>";
        big += "</data></zandrovex>";
        store->setRawReply("LoadProduct", big);
        w->lbProductList->DeleteAllCategories();
        w->lbProductList->DeleteAllFormats();
        w->lbProductList->ResetAll();
        const QByteArray small = "<zandrovex><header><status>200</status><message>OK</message></header><data>"
                                 "<product><id>n1</id><name>New</name><category>New</category><format>WAV</format></product>"
                                 "<product><id>n2</id><name>New</name><category>New</category><format>WAV</format></product>"
                                 "</data></zandrovex>";
        // From the first rows' own event: the old reply is still being read and handed over.
        bool again = false;
        connect(&CoreEvents::instance(), &CoreEvents::productsArrived, this, [&] {
            store->setRawReply("LoadProduct", small);
            w->lbProductList->DeleteAllCategories();
            w->lbProductList->DeleteAllFormats();
            w->lbProductList->ResetAll();
            w->LoadProduct();
            again = true;
        }, Qt::SingleShotConnection);
        w->LoadProduct();
        QTRY_VERIFY_WITH_TIMEOUT(again && w->lbProductList->selectedRow == 0 && w->lbProductList->RowCount() == 2, kSlowStepMs);
        // Whatever of the old reply was still on its way has been read and dropped by now.
        Parser::catalogueReaders()->waitForDone();
        QVERIFY(requestsSettle());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(shownIds(w->lbProductList), QStringList({"n1", "n2"}));
        QStringList categories;
        for (int i = 0; i < w->pmCategory->RowCount(); ++i)
            categories << w->pmCategory->rowAt(i);
        QCOMPARE(categories, QStringList({"All", "Separator", "New"}));
        QVERIFY(messages().isEmpty());
        QCOMPARE(store->requestCount("LoadProduct"), 2);
    }

    void clickFillsDemoPlayer()
    {
        ProductList *list = w->lbProductList;
        PlayDemoSounds *player = w->PlayDemoSounds1;
        auto clickRowOf = [&](const QString &id) {
            list->SelectProductbyID(id); // scrolls it to the top
            const int row = list->selectedRow;
            const QRect cell = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
            return row;
        };
        // Product 10: four demos and a demo download.
        const int row = clickRowOf("10");
        QCOMPARE(list->selectedRow, row);
        QCOMPARE(ProductList::fieldOf(w->tmpProduct, "id"), QString("10"));
        QVERIFY(player->isVisible());
        QCOMPARE(player->b4->x(), 403);
        QVERIFY(player->b4->isVisible());
        QCOMPARE(player->b5->x(), 535);
        // Product 12: no demo at all: the panel stays hidden after the click.
        clickRowOf("12");
        QVERIFY(!player->isVisible());
        // Product 7: only a demo download, in the first toggle's place.
        clickRowOf("7");
        QVERIFY(player->isVisible());
        QVERIFY(!player->b1->isVisible());
        QCOMPARE(player->b5->x(), 7);
    }

    void clickStopsDemoButFilterPassKeepsIt()
    {
        ProductList *list = w->lbProductList;
        PlayDemoSounds *player = w->PlayDemoSounds1;
        list->SelectProductbyID("5");
        QTest::mouseClick(player->b1, Qt::LeftButton);
        QVERIFY(player->audioResetTimer->isActive());
        QVERIFY(w->ProgressBarBVK1->isVisible());
        // A filter pass selects the first product: the demo plays on.
        w->txtBrowse->setText("e");
        QVERIFY(player->audioResetTimer->isActive());
        QVERIFY(!player->b1->clicked());
        // A click on a row stops it and clears the status line.
        const QRect cell = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(!player->audioResetTimer->isActive());
        QVERIFY(!w->ProgressBarBVK1->isVisible());
        QCOMPARE(w->ProgressBarBVK1->text(), QString());
    }

    void arrowKeys()
    {
        ProductList *list = w->lbProductList;
        list->SelectFirstProduct();
        const auto first = w->tmpProduct;
        list->setFocus();
        // The details view follows the row the arrows select.
        auto detailsShowRow = [&](int row) {
            return QUrl(w->HTMLInfo->documentAddress())
                   == QUrl(AppColors::URL_PRODUCT_DETAILS + ProductList::fieldOf(list->getProduct(row), "id"));
        };
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->selectedRow, 0);
        QTest::keyClick(list, Qt::Key_Down);
        QTRY_VERIFY(detailsShowRow(1));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedRow, 2);
        QCOMPARE(list->currentIndex().row(), 2);
        QTRY_VERIFY(detailsShowRow(2));
        // The arrows select as a click does: the record and the demo player follow.
        QVERIFY(w->tmpProduct != first);
        QCOMPARE(w->tmpProduct, list->getProduct(2));
        QCOMPARE(w->PlayDemoSounds1->demoFile("demo1"), ProductList::fieldOf(list->getProduct(2), "demo1"));
        list->DeselctItem();
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->selectedRow, -1);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedRow, 0);
        QTRY_VERIFY(detailsShowRow(0));
        list->SelectProductbyID(list->returnProductID(list->RowCount() - 1));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedRow, list->RowCount() - 1);
    }

    void searchKeepsFocusPopUpTakesIt()
    {
        ProductList *list = w->lbProductList;
        w->txtBrowse->setFocus();
        QTest::keyClicks(w->txtBrowse, "drum");
        QVERIFY(w->txtBrowse->hasFocus());
        QVERIFY(list->SearchFieldFocus);
        for (int row = 0; row < list->RowCount(); ++row)
            QVERIFY(ProductList::fieldOf(list->getProduct(row), "name").contains("drum", Qt::CaseInsensitive));
        QVERIFY(list->RowCount() > 0);
        QCOMPARE(list->selectedRow, 0);
        // A pick in a pop-up filters again and gives the list the focus.
        QTest::mouseClick(w->pmFormat, Qt::LeftButton);
        QMenu *menu = w->pmFormat->currentMenu();
        QVERIFY(menu);
        menu->actions().at(0)->trigger(); // "All"
        QVERIFY(!list->SearchFieldFocus);
        QVERIFY(list->hasFocus());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_catalog>(argc, argv);
}

#include "tst_catalog.moc"
