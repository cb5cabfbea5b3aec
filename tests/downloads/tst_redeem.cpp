// Redeeming a download code from the two sheets against the local store: what the store receives
// for each button path with and without the question, how the file count becomes downloads, the
// redemption that outlives its sheet, the sheet resting while its requests are under way, and the
// store asking for a password.
#include "CodeTestFixture.h"

#include "controls/CustomButton.h"
#include "controls/ZandrovexTextField.h"
#include "core/ProductRecord.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "support/RawHttpServer.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace CodeTest;

namespace {

// pageRequests counts how many times the store served this page; only paths that thank the user
// reach it.
const QString kThanks = QStringLiteral("/ThanksWhite/thanks.php");

// Places the status and file-count text into a GetFileInfo reply exactly as given, so rows can
// feed counts such as "2.5" or "" and statuses such as "404". For example, ("200", "3") gives a
// reply whose files element reads 3.
QByteArray fileInfoReply(const QByteArray &status, const QByteArray &count)
{
    return "<?xml version=\"1.0\"?><reply><header><status>" + status + "</status><message>m</message></header>"
           "<data><files>" + count + "</files></data></reply>";
}

} // namespace

// One main window serves the whole run. Each test begins with the store address reset, sure_dialog
// set to "yes", and the requests, forced GetFileInfo body and recorded dialogs cleared. Cleanup
// deletes whichever sheet is left and calls tidy.
class tst_redeem : public QObject
{
    Q_OBJECT
    DevStore store;
    winMain *w = nullptr;

    // The sheet for product 1 ("Dusty Breaks Vol. 1", three files), by single-product or chosen code.
    CodeDialogBase *openSheet(const QString &which)
    {
        // Selects product 1's row in the main list; buttonPaths later checks whether a path clears
        // this selection.
        w->lbProductList->selectedRow = rowOf(w->lbProductList, "1");
        if (which == "one") {
            setCode("5001", "sp", "1");
            oneProductDownloadWindow *d = oneProductDownloadWindow::shared();
            d->show();
            return d;
        }
        // A code with no product and a price opens the chosen-product sheet instead.
        setCode("5002", "pp", "", "19.95");
        multipleProductDownloadWindow *d = multipleProductDownloadWindow::shared();
        d->show();
        return d;
    }
    // Maps "now" and "later" to the matching buttons on either sheet. Any other role, such as
    // "cancel", falls through to the third button: the open-account button on the one-product
    // sheet, or the cancel button on the chosen-product sheet.
    static CustomButton *button(CodeDialogBase *d, const QString &role)
    {
        if (auto *one = qobject_cast<oneProductDownloadWindow *>(d))
            return role == "now" ? one->bcDownloadNow : role == "later" ? one->bcDownloadLater : one->bcOpenAccount;
        auto *multi = qobject_cast<multipleProductDownloadWindow *>(d);
        return role == "now" ? multi->cbDownloadNow : role == "later" ? multi->cbDownloadLater : multi->bcCancel;
    }
    // Presses at (10, 10) without releasing; the tests expect each button to act on the press
    // alone.
    static void press(CustomButton *b) { QTest::mousePress(b, Qt::LeftButton, {}, QPoint(10, 10)); }

private slots:
    void initTestCase() { QVERIFY((w = start(store)) != nullptr); }
    void init()
    {
        // storeAskingForPassword points the store address at another server, so each test first
        // restores the store's API link.
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        // Every test that needs a different value sets it itself.
        prefs()->updatePrefItem("sure_dialog", "yes");
        store.clearRequests();
        store.clearRawReply("GetFileInfo");
        Dialogs::clearRecorded();
    }
    void cleanup()
    {
        delete oneProductDownloadWindow::existing();
        delete multipleProductDownloadWindow::existing();
        tidy();
    }
    void cleanupTestCase()
    {
        delete winMain::existing();
    }

    void buttonPaths_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("buttonRole");
        QTest::addColumn<QString>("sure");     // the setting sure_dialog
        QTest::addColumn<QString>("answer");   // to the question: "yes", "no" or "" (no question)
        QTest::addColumn<QStringList>("sent"); // store operations, sorted
        QTest::addColumn<bool>("thanked");
        QTest::addColumn<bool>("deselected");
        QTest::addColumn<QStringList>("files");

        const QStringList both{"GetFileInfo", "InsertIntoDownloadHistory"};
        const QStringList history{"InsertIntoDownloadHistory"};
        const QStringList three{"1/1", "1/2", "1/3"};
        // A setting of "no" in any letter case (no, NO, No) skips the question. An empty setting,
        // or any other value such as "maybe", asks it. Cancel never asks.
        QTest::newRow("one: now, unasked") << "one" << "now" << "no" << "" << both << true << true << three;
        QTest::newRow("one: now, unasked, NO") << "one" << "now" << "NO" << "" << both << true << true << three;
        QTest::newRow("one: now, yes") << "one" << "now" << "yes" << "yes" << both << true << true << three;
        // Answering no sends nothing, requests no files, and leaves both the selection and the
        // thanks page untouched.
        QTest::newRow("one: now, empty setting, no") << "one" << "now" << "" << "no" << QStringList() << false << false << QStringList();
        // Later without the question sends only the history entry, with no thanks and no
        // deselection. The same path confirmed through the question does both.
        QTest::newRow("one: later, unasked") << "one" << "later" << "No" << "" << history << false << false << QStringList();
        QTest::newRow("one: later, yes") << "one" << "later" << "maybe" << "yes" << history << true << true << QStringList();
        QTest::newRow("one: later, no") << "one" << "later" << "yes" << "no" << QStringList() << false << false << QStringList();
        QTest::newRow("one: cancel") << "one" << "cancel" << "yes" << "" << QStringList() << false << false << QStringList();
        QTest::newRow("chosen: now, unasked") << "multi" << "now" << "no" << "" << both << true << true << three;
        QTest::newRow("chosen: now, yes") << "multi" << "now" << "yes" << "yes" << both << true << true << three;
        QTest::newRow("chosen: later, yes") << "multi" << "later" << "yes" << "yes" << history << true << true << QStringList();
        QTest::newRow("chosen: later, unasked") << "multi" << "later" << "no" << "" << history << false << false << QStringList();
        QTest::newRow("chosen: now, no") << "multi" << "now" << "yes" << "no" << QStringList() << false << false << QStringList();
        QTest::newRow("chosen: cancel") << "multi" << "cancel" << "no" << "" << QStringList() << false << false << QStringList();
    }
    // Sets the row's setting, opens the sheet with a typed code, presses the button and answers
    // any question that appears. It then waits for the sheet to close and for every expected
    // request to arrive. Finally it checks the selection, the thanks page, the code field and the
    // fields of the history and file-info requests.
    void buttonPaths()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, buttonRole);
        QFETCH(QString, sure);
        QFETCH(QString, answer);
        QFETCH(QStringList, sent);
        QFETCH(bool, thanked);
        QFETCH(bool, deselected);
        QFETCH(QStringList, files);

        prefs()->updatePrefItem("sure_dialog", sure);
        w->txtDownloadCode->setText("SP-DEMO");
        QPointer<CodeDialogBase> d = openSheet(sheet);
        const int selected = w->lbProductList->selectedRow;
        QVERIFY(selected >= 0);
        press(button(d, buttonRole));

        // Looked up right after the press. Per the rows, type is 0 for the one-product sheet and 1
        // for the other, and downloadType is 1 for now and 0 for later.
        QPointer<winAreYouShure> question = winAreYouShure::existing();
        QCOMPARE(bool(question), !answer.isEmpty());
        if (question) {
            QCOMPARE(question->type, sheet == "one" ? 0 : 1);
            QCOMPARE(question->downloadType, buttonRole == "now" ? 1 : 0);
            QVERIFY(question->isModal());
            // requestsSettle is called first, so an early request would already be logged when the
            // empty check runs.
            QVERIFY(requestsSettle());
            QVERIFY(functs(store).isEmpty()); // nothing goes out before the answer
            QTest::mouseClick(answer == "yes" ? question->pbUseCode : question->pbCancel, Qt::LeftButton);
        }
        // A path that downloads keeps the sheet open until the file count has come back.
        if (!files.isEmpty())
            QVERIFY(d && d->isVisible());
        QTRY_VERIFY(!question);
        // Download paths close the sheet only after the file count returns, hence the longer
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!d, kSlowStepMs);
        // Waits until as many file requests have reached the store as the row expects.
        QTRY_COMPARE_WITH_TIMEOUT(fileRequests(store).size(), files.size(), kSlowStepMs);
        // The operations go out on connections of their own: wait for all of them, in any order.
        const auto sentSorted = [&] {
            QStringList got = functs(store);
            // GetDownload is left out because the row's sent list holds only the redemption
            // operations; the files are compared separately.
            got.removeAll("GetDownload");
            got.sort();
            return got;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sentSorted(), sent, kSlowStepMs);
        QStringList gotFiles = fileRequests(store);
        gotFiles.sort();
        QCOMPARE(gotFiles, files);
        QCOMPARE(w->lbProductList->selectedRow, deselected ? -1 : selected);
        if (thanked)
            QTRY_COMPARE_WITH_TIMEOUT(pageRequests(store, kThanks), 1, kSlowStepMs);
        else
            QCOMPARE(pageRequests(store, kThanks), 0);
        // Only the single-product sheet empties the code field.
        QCOMPARE(w->txtDownloadCode->text(), sheet == "one" ? QString() : QString("SP-DEMO"));
        // The history entry must carry the demo account's ID and product 1. The code's ID must
        // fill both the DownloadCode and DownloadCodeID fields.
        if (!sent.isEmpty()) {
            const DevStore::Request r = store.lastRequest("InsertIntoDownloadHistory");
            QCOMPARE(r.field("UserID"), store.accountId("demo"));
            QCOMPARE(r.field("ProductID"), QString("1"));
            QCOMPARE(r.field("DownloadCode"), DownloadCode::codeID);
            QCOMPARE(r.field("DownloadCodeID"), DownloadCode::codeID);
            QCOMPARE(r.userAgent, StoreRequest::versionedAgent("InsertIntoDownloadHistory"));
        }
        if (sent.contains("GetFileInfo")) {
            const DevStore::Request r = store.lastRequest("GetFileInfo");
            // The file-info request must carry exactly these two fields and nothing more.
            QCOMPARE(r.fields, (DevStore::Fields{{"Funct", "GetFileInfo"}, {"ProductID", "1"}}));
            QCOMPARE(r.userAgent, StoreRequest::versionedAgent("GetFileInfo"));
        }
    }

    // The count is read from its leading number: "2.5" and "2 files" give 2, while "3.0" and "3e0"
    // give 3. A count of "0", "-1", "" or "x" requests no files but still closes the sheet. A
    // failing status, a missing element or a body that is not XML leaves the sheet open.
    void fileCount_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("closes");

        QTest::newRow("3") << fileInfoReply("200", "3") << QStringList{"1/1", "1/2", "1/3"} << true;
        QTest::newRow("2.5") << fileInfoReply("200", "2.5") << QStringList{"1/1", "1/2"} << true;
        QTest::newRow("2 and text") << fileInfoReply("200", "2 files") << QStringList{"1/1", "1/2"} << true;
        QTest::newRow("3.0") << fileInfoReply("200", "3.0") << QStringList{"1/1", "1/2", "1/3"} << true;
        QTest::newRow("3e0") << fileInfoReply("200", "3e0") << QStringList{"1/1", "1/2", "1/3"} << true;
        QTest::newRow("0") << fileInfoReply("200", "0") << QStringList() << true;
        QTest::newRow("-1") << fileInfoReply("200", "-1") << QStringList() << true;
        QTest::newRow("empty") << fileInfoReply("200", "") << QStringList() << true;
        QTest::newRow("x") << fileInfoReply("200", "x") << QStringList() << true;
        QTest::newRow("status 404") << fileInfoReply("404", "3") << QStringList() << false;
        QTest::newRow("no status element")
            << QByteArray("<reply><header/><data><files>3</files></data></reply>") << QStringList() << false;
        QTest::newRow("no data element")
            << QByteArray("<reply><header><status>200</status></header></reply>") << QStringList() << false;
        QTest::newRow("no count element")
            << QByteArray("<reply><header><status>200</status></header><data/></reply>") << QStringList() << false;
        QTest::newRow("not xml") << QByteArray("<html>Server error") << QStringList() << false;
    }
    // With the question off, presses now and follows the sheet to closing or re-enabling, as the
    // row expects. It then compares the requested files exactly.
    void fileCount()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, files);
        QFETCH(bool, closes);

        prefs()->updatePrefItem("sure_dialog", "no");
        store.setRawReply("GetFileInfo", reply);
        w->txtDownloadCode->setText("SP-DEMO");
        QPointer<CodeDialogBase> d = openSheet("one");
        press(button(d, "now"));
        // The button stays disabled while the GetFileInfo reply is pending.
        QVERIFY(!button(d, "now")->isEnabled());
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(!d, kSlowStepMs);
            QCOMPARE(w->txtDownloadCode->text(), QString());
        } else {
            // A failed reply leaves the sheet open, silent, and ready for another try.
            QTRY_VERIFY_WITH_TIMEOUT(button(d, "now")->isEnabled(), kSlowStepMs);
            QVERIFY(button(d, "later")->isEnabled());
            QVERIFY(d->isVisible());
            QVERIFY(Dialogs::recorded().isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(fileRequests(store).size(), files.size(), kSlowStepMs);
        // Every store request started from a reply has reached the store by now.
        QVERIFY(requestsSettle());
        QStringList got = fileRequests(store);
        got.sort();
        QCOMPARE(got, files);
        // The download manager exists only when at least one file was requested.
        if (!files.isEmpty())
            QVERIFY(winDownloadManager::existing());
    }

    // Calls the reader directly. Counts far above the cap, whether written in exponent form or as
    // too many digits, come back as Parser::MaxFilesPerProduct. A count of 1000 passes through
    // unchanged, and text that is empty or not a number reads as 0.
    void fileCountIsCappedLikeTheHistorysAmount_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("files");
        QTest::newRow("1e9") << "1e9" << Parser::MaxFilesPerProduct;
        QTest::newRow("huge") << "99999999999999999999" << Parser::MaxFilesPerProduct;
        QTest::newRow("at the cap") << "1000" << 1000;
        QTest::newRow("3.0") << "3.0" << 3;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("x") << "x" << 0;
    }
    void fileCountIsCappedLikeTheHistorysAmount()
    {
        QFETCH(QString, count);
        QFETCH(int, files);
        int got = -1;
        // The reply must count as readable even for an empty or non-numeric count. got starts at
        // -1, so a count that was never written would fail the comparison.
        QVERIFY(CodeDialogBase::readFileCount(fileInfoReply("200", count.toUtf8()), &got));
        QCOMPARE(got, files);
    }

    void redemptionOutlivesItsSheet_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("single product") << "one";
        QTest::newRow("chosen product") << "multi";
    }
    // The sheet is deleted right after later is pressed, before the store can answer. The store
    // must still record one redemption of product 1 under the code's ID.
    void redemptionOutlivesItsSheet()
    {
        QFETCH(QString, sheet);
        prefs()->updatePrefItem("sure_dialog", "no");
        const int before = store.redemptions().size();
        QPointer<CodeDialogBase> d = openSheet(sheet);
        press(button(d, "later"));
        // Gone at once, long before the store can have answered.
        delete d;
        QTRY_COMPARE_WITH_TIMEOUT(store.redemptions().size(), before + 1, kSlowStepMs);
        const DevStore::Redemption r = store.redemptions().last();
        QCOMPARE(r.productId, QString("1"));
        QCOMPARE(r.downloadCodeId, DownloadCode::codeID);
        QCOMPARE(r.downloadCode, DownloadCode::codeID);
        // The carried socket goes away once its reply is in.
        QTRY_VERIFY(App::instance()->findChildren<HttpSocket *>(Qt::FindDirectChildrenOnly).isEmpty());
    }

    // While the first round is pending, now and later are disabled and cancel stays enabled.
    // Further presses of now and later must not start a second round: exactly one history entry,
    // one GetFileInfo and three GetDownload requests, one per file of product 1.
    void secondPressWhilePendingDoesNothing()
    {
        prefs()->updatePrefItem("sure_dialog", "no");
        QPointer<CodeDialogBase> d = openSheet("one");
        CustomButton *now = button(d, "now");
        press(now);
        QVERIFY(!now->isEnabled());
        QVERIFY(!button(d, "later")->isEnabled());
        QVERIFY(button(d, "cancel")->isEnabled());
        press(now);
        press(button(d, "later"));
        QTRY_VERIFY_WITH_TIMEOUT(!d, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(fileRequests(store).size(), 3, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("InsertIntoDownloadHistory"), 1, kSlowStepMs);
        // Every reply of the first round handled: a second round would have started by now.
        QVERIFY(requestsSettle());
        QCOMPARE(store.requestCount("InsertIntoDownloadHistory"), 1);
        QCOMPARE(store.requestCount("GetFileInfo"), 1);
        QCOMPARE(store.requestCount("GetDownload"), 3);
    }

    // A single-product code names product 7, which is removed from the list first. The sheet must
    // still take 7 as its product, quote it in its text, and redeem and download every one of 7's
    // files.
    void productMissingFromCatalogueRedeemsById()
    {
        // Product 7 is the store's, but this catalogue was loaded without it.
        prefs()->updatePrefItem("sure_dialog", "no");
        setCode("5001", "sp", "7");
        // Copies every row's record before the list is emptied, so the full catalogue can be put
        // back afterwards.
        const QList<ProductList::Record> saved = [&] {
            QList<ProductList::Record> all;
            for (int row = 0; row < w->lbProductList->RowCount(); ++row)
                all << w->lbProductList->getProduct(row);
            return all;
        }();
        w->lbProductList->ResetAll();
        for (const ProductList::Record &r : saved)
            if (r->value("id") != "7")
                w->lbProductList->addProduct(r);

        QPointer<oneProductDownloadWindow> d = oneProductDownloadWindow::shared();
        d->show();
        QCOMPARE(d->actProduct->value("id"), QString("7"));
        QVERIFY(d->lbText->text().contains("\"7\""));
        press(d->bcDownloadNow);
        QTRY_VERIFY_WITH_TIMEOUT(!d, kSlowStepMs);
        const int files = store.fileCount("7");
        QVERIFY(files > 0);
        QTRY_COMPARE_WITH_TIMEOUT(fileRequests(store).size(), files, kSlowStepMs);
        // Sent beside the file count, on a connection of its own: it may arrive after the files.
        QTRY_COMPARE_WITH_TIMEOUT(store.requestCount("InsertIntoDownloadHistory"), 1, kSlowStepMs);
        QCOMPARE(store.lastRequest("InsertIntoDownloadHistory").field("ProductID"), QString("7"));

        // Puts the full catalogue back for later tests; this is reached only if every check above
        // passed.
        w->lbProductList->ResetAll();
        for (const ProductList::Record &r : saved)
            w->lbProductList->addProduct(r);
    }

    // A raw server answers every request with 401 and a Basic challenge. The test expects exactly
    // two message boxes, both showing the unreachable message with the server's host. It also
    // expects no download manager and the now button enabled again.
    void storeAskingForPassword()
    {
        RawHttpServer raw;
        QVERIFY(raw.start());
        raw.setReply(RawHttpServer::reply(401, "denied", {"WWW-Authenticate: Basic realm=\"store\""}));
        // Points the store address at the raw server; init restores it for the next test.
        App::instance()->authPhp = raw.url("/v1/");
        prefs()->updatePrefItem("sure_dialog", "no");
        QPointer<CodeDialogBase> d = openSheet("one");
        press(button(d, "now"));
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs::recorded().size(), 2, kSlowStepMs);
        const QString message = "ERROR: 127.0.0.1 unreachable at this time, try again later.";
        for (const Dialogs::Shown &s : Dialogs::recorded()) {
            QCOMPARE(s.kind, Dialogs::Kind::MsgBox);
            QCOMPARE(s.text, message);
        }
        // Nothing else: the sheet waits, as after any failed reply.
        QVERIFY(d);
        QTRY_VERIFY(button(d, "now")->isEnabled());
        QVERIFY(!winDownloadManager::existing());
    }
};

int main(int argc, char **argv) { return CodeTest::exec<tst_redeem>(argc, argv); }

#include "tst_redeem.moc"
