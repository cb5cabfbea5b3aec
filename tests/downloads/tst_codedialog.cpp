// The two "This Download Code is valid" sheets as the user sees them: their layout and texts, the
// product each one names, and what opening and closing them does to the main window.
#include "CodeTestFixture.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "controls/ZandrovexTextField.h"
#include "core/ProductRecord.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"

#include <QLabel>

using namespace CodeTest;

// Qt Test case for both download-code sheets. One main window from start() serves every case, and
// each case opens the sheet it checks. The one-product sheet takes its product from the code given
// to setCode(). The chosen-product sheet takes its product from the list's selectedRow.
class tst_codedialog : public QObject
{
    Q_OBJECT
    DevStore store;
    // Set once in initTestCase. It is deleted through winMain::existing() in cleanupTestCase.
    winMain *w = nullptr;

    // A label paints its text with its palette's WindowText role, so the colour is read from
    // there.
    static QColor textColor(QLabel *l) { return l->palette().color(QPalette::WindowText); }

private slots:
    // A failed check in initTestCase makes Qt Test skip every case, so no case runs without a main
    // window.
    void initTestCase() { QVERIFY((w = start(store)) != nullptr); }
    void init()
    {
        // Clears the request log so that functs(store) in a case sees only that case's requests.
        store.clearRequests();
        // Resets the question setting before each case, so every case starts from the same
        // preference.
        prefs()->updatePrefItem("sure_dialog", "yes");
    }
    void cleanup()
    {
        // A case may leave either sheet open. Deleting both here keeps one case's sheet from
        // reaching the next.
        delete oneProductDownloadWindow::existing();
        delete multipleProductDownloadWindow::existing();
        tidy();
    }
    void cleanupTestCase() { delete winMain::existing(); }

    void layout_data()
    {
        // "one" picks the single-product sheet, "multi" picks the chosen-product sheet. Both must
        // match the same layout.
        QTest::addColumn<QString>("sheet");
        QTest::newRow("single product") << "one";
        QTest::newRow("chosen product") << "multi";
    }
    void layout()
    {
        QFETCH(QString, sheet);
        // The two sheets name their controls differently, so each branch gathers them into these
        // shared names for the common checks below.
        CodeDialogBase *d;
        QLabel *headline;
        CustomButton *cancel, *now, *later;
        int nowLeft, laterLeft;
        QPixmap nowImage;
        // Selected before either sheet is made, because the chosen-product sheet has no product
        // without a selected row.
        w->lbProductList->selectedRow = rowOf(w->lbProductList, "1");
        if (sheet == "one") {
            setCode("5001", "sp", "1");
            auto *one = oneProductDownloadWindow::shared();
            // Apart from control names, the sheets differ only in Download Now's image and in the
            // left edges of Download Now and Download Later. Those sit one pixel further right
            // here: 437 and 278, against 436 and 277.
            d = one, headline = one->Label1, cancel = one->bcOpenAccount, now = one->bcDownloadNow,
            later = one->bcDownloadLater, nowLeft = 437, laterLeft = 278, nowImage = Pictures::DownloadNow1();
        } else {
            auto *multi = multipleProductDownloadWindow::shared();
            d = multi, headline = multi->Label2, cancel = multi->bcCancel, now = multi->cbDownloadNow,
            later = multi->cbDownloadLater, nowLeft = 436, laterLeft = 277, nowImage = Pictures::DownloadNow();
        }
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));

        QCOMPARE(d->size(), QSize(600, 181));
        QCOMPARE(d->palette().color(QPalette::Window), QColor(0x36, 0x36, 0x36));
        // A modal sheet would block the main window, which must stay usable while the sheet is
        // open.
        QVERIFY(!d->isModal()); // a plain show: the main window stays usable
        QCOMPARE(d->parentWidget(), static_cast<QWidget *>(w));
        QCOMPARE(headline->geometry(), QRect(142, 6, 438, 48));
        QCOMPARE(headline->text(), QString("This Download Code is valid"));
        QVERIFY(headline->font().bold());
        QCOMPARE(headline->font().pixelSize(), 28);
        QCOMPARE(textColor(headline), QColor(0x93, 0xD8, 0x63));
        QCOMPARE(d->lbText->geometry(), QRect(142, 66, 438, 63));
        QCOMPARE(d->lbText->font().pixelSize(), 12);
        QCOMPARE(textColor(d->lbText), QColor(0xCC, 0xCC, 0xCC));
        QVERIFY(d->lbText->alignment() & Qt::AlignHCenter);
        QCOMPARE(d->Canvas1->geometry(), QRect(20, 14, 100, 100));
        // Equal cache keys mean the label holds the same shared pixmap data, not just an image
        // that looks the same.
        QCOMPARE(d->Canvas1->pixmap().cacheKey(), Pictures::Symbol__Check().cacheKey());
        QCOMPARE(cancel->geometry(), QRect(20, 143, 115, 28));
        QCOMPARE(cancel->text, QString("Cancel"));
        QCOMPARE(cancel->normalImage.cacheKey(), Pictures::Cancel().cacheKey());
        QCOMPARE(cancel->hitImage.cacheKey(), Pictures::CancelPressed().cacheKey());
        QCOMPARE(now->geometry(), QRect(nowLeft, 144, 150, 28));
        QCOMPARE(now->text, QString("Download Now"));
        QCOMPARE(now->normalImage.cacheKey(), nowImage.cacheKey());
        QCOMPARE(now->hitImage.cacheKey(), Pictures::DownloadNowPressed().cacheKey());
        QCOMPARE(later->geometry(), QRect(laterLeft, 144, 150, 28));
        QCOMPARE(later->text, QString("Download Later"));
        QCOMPARE(later->normalImage.cacheKey(), Pictures::DownloadLater().cacheKey());
        QCOMPARE(later->hitImage.cacheKey(), Pictures::DownloadLaterPressed().cacheKey());
        // Each sheet needs two distinct socket objects. The checks show neither may be null or
        // shared between them.
        QVERIFY(d->TCPSocketAddTOHistory && d->TCPSocketFileInfo);
        QVERIFY(d->TCPSocketAddTOHistory != d->TCPSocketFileInfo);
        // A null grab would mean the sheet could not be rendered at its size.
        QVERIFY(!d->grab().isNull());
    }

    void singleProductNamesTheCodesProduct()
    {
        // The catalogue's own record, found by the code's product id in any letter case.
        w->lbProductList->selectedRow = rowOf(w->lbProductList, "2");
        // The code names product "3" while row "2" is selected, so the check below shows that the
        // sheet follows the code and ignores the selection.
        setCode("5001", "sp", "3");
        auto *d = oneProductDownloadWindow::shared();
        QCOMPARE(d->actProduct, w->lbProductList->ReturnProductByProductID("3"));
        QCOMPARE(d->lbText->text(),
                 QString("You can download the product \"Brass & Reeds\" now. To download this product later, open "
                         "the Account Panel and switch to the Download Section."));
        // Plain text keeps the "&" and the quotes in the product name literal instead of reading
        // them as markup.
        QCOMPARE(d->lbText->textFormat(), Qt::PlainText);
        // Repeated calls hand back the same sheet, and existing() returns it without making
        // another.
        QCOMPARE(oneProductDownloadWindow::shared(), d);
        QCOMPARE(oneProductDownloadWindow::existing(), d);
    }

    void chosenProductNamesTheSelectedRowTwice()
    {
        // The selected row of the list as shown, whatever the code's product id says.
        setCode("5002", "pp", "1", "19.95");
        const int row = rowOf(w->lbProductList, "4");
        w->lbProductList->selectedRow = row;
        auto *d = multipleProductDownloadWindow::shared();
        QCOMPARE(d->actProduct, w->lbProductList->getProduct(row));
        QCOMPARE(d->lbText->text(), QString("You can download Café Jazz Brushes now. To download Café Jazz Brushes "
                                            "later, open the Account Panel and switch to the Download Section."));
    }

    void chosenProductWithoutSelectionDoesNothing()
    {
        // With no row selected, the sheet has no product. Shown, it deletes itself at once, which
        // the QPointer below sees as null.
        w->lbProductList->selectedRow = -1;
        QPointer<multipleProductDownloadWindow> d = multipleProductDownloadWindow::shared();
        d->show();
        QTRY_VERIFY(!d);
        // Waits for any pending requests before checking that none were sent and no question was
        // opened.
        QVERIFY(requestsSettle());
        QVERIFY(functs(store).isEmpty());
        QVERIFY(!winAreYouShure::existing());
    }

    void closingEmptiesTheCodeFieldOnlyForTheSingleProductSheet()
    {
        w->txtDownloadCode->setText("SP-DEMO");
        setCode("5001", "sp", "1");
        QPointer<oneProductDownloadWindow> one = oneProductDownloadWindow::shared();
        one->show();
        // Showing the sheet alone leaves the code field alone. Only closing the one-product sheet
        // empties it.
        QCOMPARE(w->txtDownloadCode->text(), QString("SP-DEMO"));
        one->close(); // the title bar's close too
        QTRY_VERIFY(!one);
        QCOMPARE(w->txtDownloadCode->text(), QString());

        w->txtDownloadCode->setText("PP-DEMO");
        w->lbProductList->selectedRow = 0;
        QPointer<multipleProductDownloadWindow> multi = multipleProductDownloadWindow::shared();
        multi->show();
        // The point (5, 5) lies inside the 115 × 28 Cancel button, and a press is enough to act.
        QTest::mousePress(multi->bcCancel, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!multi);
        // Cancel on the chosen-product sheet keeps both the code text and the selected row, and
        // sends no request.
        QCOMPARE(w->txtDownloadCode->text(), QString("PP-DEMO"));
        QCOMPARE(w->lbProductList->selectedRow, 0);
        QVERIFY(functs(store).isEmpty());
    }
};

// Runs this test class through the fixture's exec wrapper instead of QTEST_MAIN.
int main(int argc, char **argv) { return CodeTest::exec<tst_codedialog>(argc, argv); }

#include "tst_codedialog.moc"
