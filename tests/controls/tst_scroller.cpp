/*
 * Tests how MyCustomNSScroller draws its pictures, using made-up pictures whose pixels show which
 * source row or half was drawn. The knob slot is drawn in three slices: a top cap, one middle row
 * stretched, and a bottom cap. Nothing is drawn when the rectangle is not taller than the picture
 * or the picture is null, and highlighting changes nothing. An arrow shows the left half of its
 * picture normally and the right half when pressed. Part 0 uses IncrArrowImage, part 1 uses
 * DecrArrowImage, and the scroller records the rectangle each was drawn in. The last test shows a
 * real scroller with the dark pictures and compares the knob and slot on screen with their
 * pictures.
 */
#include "controls/MyCustomNSScroller.h"
#include "controls/Pictures.h"

#include <QPainter>
#include <QtTest>

namespace {

// A picture whose every row has its own colour: row i is (10 + 20 i, 0, 0).
QPixmap rowPicture(int width, int rows)
{
    // With each row a different red, the red value read back names the source row: red 90 is row
    // 4.
    QImage img(width, rows, QImage::Format_ARGB32);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixelColor(x, y, QColor(10 + 20 * y, 0, 0));
    return QPixmap::fromImage(img);
}

// The left half is one colour and the right half another, so a single pixel tells which half an
// arrow drew.
QPixmap halves(QColor left, QColor right, int w = 30, int h = 15)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, x < w / 2 ? left : right);
    return QPixmap::fromImage(img);
}

// The blue background marks every pixel the drawing left untouched.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    return img;
}

int redAt(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y).red();
}

} // namespace

class tst_scroller : public QObject
{
    Q_OBJECT
private slots:
    void threeSlices();
    void partNotTallerThanItsPictureNotDrawn_data();
    void partNotTallerThanItsPictureNotDrawn();
    void slotLooksTheSameHighlighted();
    void arrowShowsItsHalf();
    void arrowsDrawnFromTheirOwnPictures();
    void drawnScrollerShowsTheKnob();
};

void tst_scroller::threeSlices()
{
    // A 9-row picture drawn into 30 rows starting at y 5: rows 0 to 3 give rows 5 to 8, row 4
    // fills the 22 rows from 9 to 30, and rows 5 to 8 give rows 31 to 34.
    MyCustomNSScroller s(0, 0, 15, 200);
    s.knobSlotImage = rowPicture(15, 9);
    QImage img = blank(15, 40);
    {
        QPainter g(&img);
        s.drawKnobSlotInRect(g, QRectF(0, 5, 15, 30), false);
    }
    // Caps of 4 rows, and row 4 stretched over the 22 between them.
    for (int y = 0; y < 4; ++y)
        QCOMPARE(redAt(img, 7, 5 + y), 10 + 20 * y);
    for (int y = 4; y < 26; ++y)
        QCOMPARE(redAt(img, 7, 5 + y), 10 + 20 * 4);
    // The bottom cap takes picture rows 5 to 8. At y 26 that is red 10 + 20 × 5 = 110.
    for (int y = 26; y < 30; ++y)
        QCOMPARE(redAt(img, 7, 5 + y), 10 + 20 * (y - 26 + 5));
    // The rows just outside the rectangle stay blue, so the slot never spills past its rectangle.
    QCOMPARE(img.pixelColor(7, 4), QColor(Qt::blue));
    QCOMPARE(img.pixelColor(7, 35), QColor(Qt::blue));
}

void tst_scroller::partNotTallerThanItsPictureNotDrawn_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("shorter") << 5 << false;
    QTest::newRow("as tall") << 9 << false;
    // A height of 10 against 9 picture rows leaves caps of 4 and a middle of 2. A height of 9 or
    // less draws nothing.
    QTest::newRow("one taller") << 10 << true;
}

void tst_scroller::partNotTallerThanItsPictureNotDrawn()
{
    QFETCH(int, height);
    QFETCH(bool, drawn);
    MyCustomNSScroller s(0, 0, 15, 200);
    s.knobSlotImage = rowPicture(15, 9);
    QImage img = blank(15, 20);
    {
        QPainter g(&img);
        s.drawKnobSlotInRect(g, QRectF(0, 0, 15, height), false);
    }
    // Only the top row is checked; any drawing at all would change it.
    QCOMPARE(img.pixelColor(7, 0) != QColor(Qt::blue), drawn);
    if (drawn) { // the middle slice is 2 rows of row 4
        QCOMPARE(redAt(img, 7, 4), 90);
        QCOMPARE(redAt(img, 7, 5), 90);
        // Row 6 is the bottom cap's first row, picture row 5, red 110.
        QCOMPARE(redAt(img, 7, 6), 110);
    }
    // No picture at all: nothing either.
    s.knobSlotImage = QPixmap();
    QImage none = blank(15, 40);
    QPainter g(&none);
    s.drawKnobSlotInRect(g, QRectF(0, 0, 15, 40), false);
    QCOMPARE(none, blank(15, 40));
}

void tst_scroller::slotLooksTheSameHighlighted()
{
    MyCustomNSScroller s(0, 0, 15, 200);
    // Seven rows, so the picture is much shorter than the 50-row rectangle and the slot is drawn
    // in full.
    s.knobSlotImage = rowPicture(15, 7);
    QImage a = blank(15, 50), b = blank(15, 50);
    {
        QPainter ga(&a), gb(&b);
        s.drawKnobSlotInRect(ga, QRectF(0, 0, 15, 50), false);
        s.drawKnobSlotInRect(gb, QRectF(0, 0, 15, 50), true);
    }
    // The highlighted slot must match the plain one pixel for pixel.
    QCOMPARE(a, b);
}

void tst_scroller::arrowShowsItsHalf()
{
    MyCustomNSScroller s(0, 0, 15, 200);
    // With the image 30 wide, each half is 15 wide and so as wide as the scroller.
    s.IncrArrowImage = halves(Qt::red, Qt::green);
    const QRectF r = s.rectForPart(0);
    QVERIFY(r.height() > 0);
    QImage img = blank(15, 200);
    {
        QPainter g(&img);
        s.drawArrow(g, 0, false);
    }
    // The rectangle recorded for part 0 is the one rectForPart gives.
    QCOMPARE(s.lastIncrArrowRect(), r);
    QCOMPARE(img.pixelColor(int(r.x()) + 1, int(r.y()) + 1), QColor(Qt::red));
    QImage pressed = blank(15, 200);
    {
        QPainter g(&pressed);
        s.drawArrow(g, 0, true);
    }
    // When pressed, the same spot shows the right half's green.
    QCOMPARE(pressed.pixelColor(int(r.x()) + 1, int(r.y()) + 1), QColor(Qt::green));
    // Outside the arrow's own rectangle nothing is drawn.
    const int above = int(r.y()) - 1;
    QCOMPARE(pressed.pixelColor(1, above), QColor(Qt::blue));
}

void tst_scroller::arrowsDrawnFromTheirOwnPictures()
{
    MyCustomNSScroller s(0, 0, 15, 200);
    // Only the decrement arrow has a picture, so part 0 has nothing to draw.
    s.DecrArrowImage = halves(Qt::yellow, Qt::cyan);
    QImage img = blank(15, 200);
    {
        QPainter g(&img);
        s.drawArrow(g, 0, false);
        s.drawArrow(g, 1, false);
        s.drawArrow(g, 7, false);
    }
    // With no increment picture, no increment rectangle is recorded.
    QVERIFY(s.lastIncrArrowRect().isNull());
    const QRectF d = s.lastDecrArrowRect();
    QCOMPARE(d, s.rectForPart(1));
    QCOMPARE(img.pixelColor(int(d.x()) + 1, int(d.y()) + 1), QColor(Qt::yellow));
    const QRectF i = s.rectForPart(0);
    // The increment arrow's place keeps the background.
    QCOMPARE(img.pixelColor(int(i.x()) + 1, int(i.y()) + 1), QColor(Qt::blue));
}

void tst_scroller::drawnScrollerShowsTheKnob()
{
    MyCustomNSScroller s(0, 0, 15, 300);
    s.knobImage = Pictures::CustomNSscrollerDarkKnob();
    s.knobSlotImage = Pictures::CustomNSscrollerDarkKnobSlot();
    s.IncrArrowImage = Pictures::CustomNSscrollerDarkIncrArrow();
    s.DecrArrowImage = Pictures::CustomNSscrollerDarkDecrArrow();
    QVERIFY(!s.knobImage.isNull());
    // A page of 300 in a range of 0 to 1000 at the value 500 puts a knob in the scroller's middle,
    // with slot showing above it.
    s.setRange(0, 1000);
    s.setPageStep(300);
    s.setValue(500);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const QImage img = s.grab().toImage();
    const QRectF knob = s.lastKnobRect();
    // The knob is taller than its picture, so it is stretched. Its centre must show the picture's
    // middle row.
    QVERIFY(knob.height() > s.knobImage.height());
    const QImage pic = s.knobImage.toImage();
    const int middleRow = pic.height() / 2;
    QCOMPARE(img.pixelColor(7, int(knob.center().y())), pic.pixelColor(7, middleRow));
    // The slot shows above the knob.
    const QImage slot = s.knobSlotImage.toImage();
    const QRectF groove = s.rectForPart(3);
    // One picture height below the groove's top lies in the slot's stretched middle. That is above
    // the knob, so it shows the slot's middle row.
    QCOMPARE(img.pixelColor(7, int(groove.y() + slot.height())), slot.pixelColor(7, slot.height() / 2));
}

QTEST_MAIN(tst_scroller)
#include "tst_scroller.moc"
