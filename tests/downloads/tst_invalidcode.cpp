// The invalid-code sheet: its look, Try Again closing it as the mouse goes down, a single sheet at
// a time, and the main window's code field left as the user typed it.
#include "CodeTestFixture.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "controls/ZandrovexTextField.h"
#include "downloads/invalidCodeWindow.h"
#include "platform/FixedPalette.h"

#include <QFontMetrics>
#include <QLabel>

using namespace CodeTest;

// One main window is started against the local store for the whole run and deleted at the end. The
// sheet is deleted after each test, so a test that calls shared() gets a newly made sheet.
class tst_invalidcode : public QObject
{
    Q_OBJECT
    DevStore store;
    winMain *w = nullptr;

private slots:
    void initTestCase() { QVERIFY((w = start(store)) != nullptr); }
    // existing() returns nothing if Try Again already closed the sheet, and deleting a null
    // pointer does nothing.
    void cleanup() { delete invalidCodeWindow::existing(); }
    void cleanupTestCase() { delete winMain::existing(); }

    // Checks the sheet's fixed size, background colour and parent (the main window), then each
    // child's place, picture, text, font and colour. The heading may use any bold pixel size from
    // 18 to 22, as long as its text fits the 448-pixel label on one line.
    void layout()
    {
        invalidCodeWindow *s = invalidCodeWindow::shared();
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s));
        QCOMPARE(s->size(), QSize(600, 195));
        QCOMPARE(s->palette().color(QPalette::Window), QColor(0x36, 0x36, 0x36));
        QCOMPARE(s->parentWidget(), static_cast<QWidget *>(w));
        QCOMPARE(s->Canvas1->geometry(), QRect(20, 21, 100, 100));
        QCOMPARE(s->Canvas1->pixmap().cacheKey(), Pictures::button_cancel().cacheKey());
        QCOMPARE(s->Label2->geometry(), QRect(132, 6, 448, 48));
        QCOMPARE(s->Label2->text(), QString("Sorry that download code is not valid."));
        QVERIFY(s->Label2->font().bold());
        QVERIFY(s->Label2->font().pixelSize() <= 22);
        QVERIFY(s->Label2->font().pixelSize() >= 18);
        QVERIFY(QFontMetrics(s->Label2->font()).horizontalAdvance(s->Label2->text()) <= 448); // one whole line
        // Red, made light enough to read on the sheet's dark grey.
        QCOMPARE(s->Label2->palette().color(QPalette::WindowText), FixedPalette::readableOn(QColor(0xFF, 0, 0), QColor(0x36, 0x36, 0x36)));
        QCOMPARE(s->lbText->geometry(), QRect(132, 52, 446, 91));
        QCOMPARE(s->lbText->palette().color(QPalette::WindowText), QColor(0xCC, 0xCC, 0xCC));
        QCOMPARE(s->lbText->font().pixelSize(), 12);
        // kText keeps a carriage return between its two sentences. The label must show this as a
        // line break, giving exactly two parts when split on '\n', the first of which ends in the
        // trailing space.
        QCOMPARE(invalidCodeWindow::kText,
                 QString("Please try again by copying your download code into the box or type it very carefully if "
                         "printed. \rIf you are unable to verify your code please contact the person who supplied it "
                         "to you to confirm it's validity."));
        const QStringList paragraphs = s->lbText->text().split('\n');
        QCOMPARE(paragraphs.size(), 2);
        QVERIFY(paragraphs.at(0).endsWith("printed. "));
        QVERIFY(paragraphs.at(1).startsWith("If you are unable"));
        QCOMPARE(s->bcTryAgain->geometry(), QRect(430, 156, 150, 28));
        QCOMPARE(s->bcTryAgain->text, QString("Try Again"));
        QCOMPARE(s->bcTryAgain->normalImage.cacheKey(), Pictures::Tryitagain().cacheKey());
        QCOMPARE(s->bcTryAgain->hitImage.cacheKey(), Pictures::TryitagainPressed().cacheKey());
    }

    // The wrong code is typed before the sheet opens. A press without a release on Try Again must
    // close the sheet, which the QPointer shows by turning null. The main window's code field must
    // still hold the typed text afterwards.
    void tryAgainClosesOnMouseDownAndLeavesTheCodeField()
    {
        w->txtDownloadCode->setText("WRONG-CODE");
        QPointer<invalidCodeWindow> s = invalidCodeWindow::shared();
        s->show();
        // Calling shared() while the sheet is open returns the same object, so a second failure
        // does not stack another sheet.
        QCOMPARE(invalidCodeWindow::shared(), s.data()); // a second failure shows the same sheet
        QTest::mousePress(s->bcTryAgain, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!s);
        QCOMPARE(w->txtDownloadCode->text(), QString("WRONG-CODE"));

        // The next failure makes a new sheet with the same texts.
        invalidCodeWindow *again = invalidCodeWindow::shared();
        QVERIFY(again);
        QCOMPARE(again->Label2->text(), QString("Sorry that download code is not valid."));
        QCOMPARE(w->txtDownloadCode->text(), QString("WRONG-CODE"));
    }
};

int main(int argc, char **argv) { return CodeTest::exec<tst_invalidcode>(argc, argv); }

#include "tst_invalidcode.moc"
