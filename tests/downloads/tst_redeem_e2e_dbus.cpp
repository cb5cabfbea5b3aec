// Download codes end to end against the local store, the way a user goes: signed in automatically,
// a single-product code redeemed with Download Now (the store records it, every file of the product
// lands in Downloads byte for byte, a notice per file), a price-point code that narrows the catalogue
// and redeems the product picked there, and an unknown code that shows the invalid-code sheet.
#include "support/TestSupport.h"
#include "CodeTestFixture.h"

#include "controls/CustomButton.h"
#include "controls/ZandrovexTextField.h"
#include "core/Helper.h"
#include "core/ProductRecord.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "platform/Notifier.h"
#include "platform/SpecialFolders.h"

#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

using namespace CodeTest;

// A notification service of our own on the private session bus.
class TestNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify appends one summary and one body per call, so the size of summaries is the number of
    // notices the program has sent; the first test compares it with the product's file count.
    QStringList summaries;
    QStringList bodies;
    // Notify pre-increments, so the first notice gets id 101 and later ones count up from there.
    uint nextId = 100;

public slots:
    // The unnamed parameters are, in order, the app name, id to replace, icon, actions, hints and
    // timeout of the freedesktop notification call; they are accepted so the exported signature
    // matches, and ignored.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        summaries << summary;
        bodies << body;
        return ++nextId;
    }
    // Reports "actions" and "body" so a client that checks capabilities first sees bodies as
    // supported and sends them.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

// The three tests run in declaration order against one window, store and notice service: the
// second relies on the first having turned the confirmation question off, and the store's
// redemptions accumulate from 1 to 2.
class tst_redeem_e2e_dbus : public QObject
{
    Q_OBJECT
    DevStore store;
    TestNotifications notices;
    // Set in initTestCase and deleted in cleanupTestCase through winMain::existing().
    winMain *w = nullptr;

    // Return in the code field is what submits a code, so every test starts its redemption here
    // rather than calling the window directly.
    void enterCode(const QString &code)
    {
        w->txtDownloadCode->setText(code);
        w->txtDownloadCode->setFocus();
        QTest::keyClick(w->txtDownloadCode, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // Claiming the well-known name fails if another owner holds it; with it held, the
        // program's notices reach TestNotifications instead of a desktop.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerService("org.freedesktop.Notifications"));
        QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &notices, QDBusConnection::ExportAllSlots));

        // The store must be running before its address goes into the environment, and both happen
        // before winMain::shared() creates the window.
        QVERIFY(store.start(0));
        qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        // Every dialog is answered with its action button at once, so no modal dialog stalls the
        // run.
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
        // These preferences make the window sign in as demo on opening; sure_dialog is "yes" so
        // the first test meets the question and turns it off.
        prefs()->updatePrefItem("first_run", "no");
        prefs()->updatePrefItem("auto_login", "yes");
        prefs()->updatePrefItem("username", "demo");
        prefs()->updatePrefItem("password", Helper::CreateMD5Password("demo"));
        prefs()->updatePrefItem("sure_dialog", "yes");
        // Emptied so the size and byte comparisons below cannot be met by files from an earlier
        // run.
        QDir(SpecialFolders::downloads()).removeRecursively();

        w = winMain::shared();
        if (App::startingUp())
            w->Event_Open(); // as the event loop does at start: signs in automatically
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Sign-in is asynchronous; the signed-in ID must be the store's own id for demo.
        QTRY_VERIFY_WITH_TIMEOUT(User::isSignIn, kSlowStepMs);
        QCOMPARE(User::ID, store.accountId("demo"));
        // The full listing must be shown first, since the price-point test detects narrowing by a
        // row count below store.productCount().
        w->menuItem("NavigationProductListing")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
    }
    void cleanupTestCase()
    {
        tidy();
        delete winMain::existing();
    }

    void singleProductCodeDownloadsEveryFile()
    {
        const QString product = "7"; // what SP-DEMO buys
        enterCode("SP-DEMO");
        QTRY_VERIFY_WITH_TIMEOUT(oneProductDownloadWindow::existing(), kSlowStepMs);
        QPointer<oneProductDownloadWindow> d = oneProductDownloadWindow::existing();
        QVERIFY(d->lbText->text().contains("\"Vocal Chops Deluxe\""));
        QTest::mousePress(d->bcDownloadNow, Qt::LeftButton, {}, QPoint(10, 10));
        // Checked without waiting: the question is expected to exist as soon as Download Now is
        // pressed.
        QPointer<winAreYouShure> q = winAreYouShure::existing();
        QVERIFY(q);
        // This stores sure_dialog as "no", checked below and relied on by the price-point test.
        QTest::mouseClick(q->ckShowDialog, Qt::LeftButton); // don't ask again
        QTest::mouseClick(q->pbUseCode, Qt::LeftButton);

        // The QPointer turns null once the sheet is deleted, which marks the redemption as
        // started.
        QTRY_VERIFY_WITH_TIMEOUT(!d, kSlowStepMs);
        QCOMPARE(w->txtDownloadCode->text(), QString());
        QCOMPARE(prefs()->getPrefItem("sure_dialog"), QString("no"));
        // Exactly one redemption is recorded, against code id 5001 and the demo account.
        QTRY_COMPARE_WITH_TIMEOUT(store.redemptions().size(), 1, kSlowStepMs);
        QCOMPARE(store.redemptions().first().productId, product);
        QCOMPARE(store.redemptions().first().downloadCodeId, QString("5001"));
        QCOMPARE(store.redemptions().first().userId, store.accountId("demo"));
        QTRY_COMPARE_WITH_TIMEOUT(pageRequests(store, "/ThanksWhite/thanks.php"), 1, kSlowStepMs);

        const int files = store.fileCount(product);
        QCOMPARE(files, 3);
        const QDir downloads(SpecialFolders::downloads());
        for (int n = 1; n <= files; ++n) {
            const QString name = QUrl(store.fileUrl(product, n)).fileName();
            const QByteArray expected = DevStore::fileBytes(product, n, store.fileSize(product, n));
            // The size is polled first because the file grows while downloading; only at full size
            // is it read and compared byte for byte.
            QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(downloads.filePath(name)).size(), qint64(expected.size()), kSlowStepMs);
            QFile f(downloads.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == expected, qPrintable(name));
        }
        // One notice per finished file.
        QTRY_COMPARE_WITH_TIMEOUT(notices.summaries.size(), files, kSlowStepMs);
    }

    void pricePointCodeRedeemsThePickedProduct()
    {
        enterCode("PP-DEMO");
        // Narrowed to the products at the code's price point.
        QTRY_VERIFY_WITH_TIMEOUT(w->lbProductList->RowCount() < store.productCount(), kSlowStepMs);
        QVERIFY(w->lbProductList->RowCount() >= 2);
        for (int row = 0; row < w->lbProductList->RowCount(); ++row)
            QCOMPARE(w->lbProductList->getProduct(row)->value("price_point"), QString("19.95"));
        const int row = 1;
        const QString picked = w->lbProductList->returnProductID(row);
        // The y offset lands inside the picked row: for row 1 it is DefaultRowHeight + 10 pixels
        // below the viewport's top.
        QTest::mouseClick(w->lbProductList->viewport(), Qt::LeftButton, {},
                          QPoint(20, row * ProductList::DefaultRowHeight + 10));
        QTRY_COMPARE(w->lbProductList->selectedRow, row);
        QTest::mousePress(w->bDownload, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(multipleProductDownloadWindow::existing(), kSlowStepMs);
        QPointer<multipleProductDownloadWindow> d = multipleProductDownloadWindow::existing();
        QCOMPARE(d->actProduct->value("id"), picked);
        // The question was turned off above: Download Later redeems at once and closes.
        QTest::mousePress(d->cbDownloadLater, Qt::LeftButton, {}, QPoint(10, 10));
        // No question appears because the first test set sure_dialog to "no".
        QVERIFY(!winAreYouShure::existing());
        QTRY_VERIFY(!d);
        // Two in total: the earlier one plus this one, made with code id 5002.
        QTRY_COMPARE_WITH_TIMEOUT(store.redemptions().size(), 2, kSlowStepMs);
        QCOMPARE(store.redemptions().last().productId, picked);
        QCOMPARE(store.redemptions().last().downloadCodeId, QString("5002"));
    }

    void unknownCodeShowsTheInvalidCodeSheet()
    {
        enterCode("NO-SUCH-CODE");
        QTRY_VERIFY_WITH_TIMEOUT(invalidCodeWindow::existing(), kSlowStepMs);
        QVERIFY(invalidCodeWindow::existing()->isVisible());
        // An unknown code is left in the field and opens neither download sheet.
        QCOMPARE(w->txtDownloadCode->text(), QString("NO-SUCH-CODE"));
        QVERIFY(!oneProductDownloadWindow::existing());
        QVERIFY(!multipleProductDownloadWindow::existing());
        QTest::mousePress(invalidCodeWindow::existing()->bcTryAgain, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!invalidCodeWindow::existing());
    }
};

int main(int argc, char **argv) { return CodeTest::exec<tst_redeem_e2e_dbus>(argc, argv); }

#include "tst_redeem_e2e_dbus.moc"
