/*
 * Checks the title strip that CustomWindowFrame draws between a main window's menu and its
 * content: its place, where the title and its white shadow land, the width below which the title
 * is left out, when the colours are read, how an icon is centred with the text, and which mouse
 * moves repaint it. Before each test, init builds an 800 by 300 window and sets the frame's
 * colours, shadow offset, top padding and title, then inserts the frame. cleanup deletes that
 * window. The pixel checks grab the strip as an image and take the bounding box of the pixels that
 * lie within a tolerance of a colour.
 */
#include "controls/CustomWindowFrame.h"
#include "core/AppColors.h"
#include "platform/FixedPalette.h"
#include "support/TestSupport.h"

#include <QFontMetricsF>
#include <QMainWindow>
#include <QPainter>
#include <QtTest>

namespace {

// Compares red, green and blue separately and ignores alpha; with the default tolerance of 24,
// (100,100,100) matches (124,76,100) but not (125,100,100).
bool near(const QColor &a, const QColor &b, int tol = 24)
{
    return qAbs(a.red() - b.red()) <= tol && qAbs(a.green() - b.green()) <= tol && qAbs(a.blue() - b.blue()) <= tol;
}

// Bounds of the pixels near a colour.
// The title's ink: its colour, made dark enough to read on the strip.
QColor titleInk()
{
    // Title pixels are looked for in this adjusted colour, not in APP_TITEL_COLOR itself, because
    // the frame is expected to draw the readable variant.
    return FixedPalette::readableOn(AppColors::APP_TITEL_COLOR, AppColors::APP_TITELBACKGROUND);
}

// Visits every pixel and unites a 1 by 1 rect for each match, starting from a null QRect, so the
// result stays empty when nothing matches; the tests read an empty result as "not drawn".
QRect inkOf(const QImage &img, const QColor &c, int tol = 24)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (near(img.pixelColor(x, y), c, tol))
                r |= QRect(x, y, 1, 1);
    return r;
}

// The strip drawn for the whole of its width.
QImage drawn(CustomWindowFrame &f)
{
    // grab renders the frame at its current size, so the image's width is the frame's width and
    // its centre is the strip's centre.
    return f.grab().toImage();
}

int textWidth(const CustomWindowFrame &f)
{
    // The same measure the frame is expected to use for its title: the advance of the text in the
    // title font plus the icon's reserved space, truncated to whole pixels.
    return int(QFontMetricsF(f.TitleAttributes.font).horizontalAdvance(f.TitleText) + f.TitleIconSpace);
}

} // namespace

class tst_windowframe : public QObject
{
    Q_OBJECT
private slots:
    // Colours must be set up before init copies them into each frame.
    void initTestCase() { AppColors::init(); }
    void init();
    // coloursTakenWhenJoiningAWindow has already taken the frame out of this window and deleted
    // it, so deleting the window does not reach the frame a second time.
    void cleanup() { delete window; }

    void stripLiesBetweenMenuAndContent();
    void titleCentredOverItsShadow();
    void drawsOnlyWithRoomToSpare();
    void emptyTitleDrawsNothing();
    void coloursTakenWhenJoiningAWindow();
    void iconAndTextCentredTogether();
    void moveNearLeftEdgeRedraws_data();
    void moveNearLeftEdgeRedraws();

private:
    QMainWindow *window = nullptr;
    CustomWindowFrame *frame = nullptr;
};

void tst_windowframe::init()
{
    // Each test gets a new window and frame, so a test's changes to the title or colours never
    // carry over to the next test.
    window = new QMainWindow;
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    window->setCentralWidget(content);
    // stripLiesBetweenMenuAndContent expects the window to end up 300 plus StripHeight high, so
    // inserting the strip adds its height rather than taking it from the content.
    window->resize(800, 300);
    frame = new CustomWindowFrame;
    frame->BackColor = AppColors::APP_TITELBACKGROUND;
    frame->TitleColor = AppColors::APP_TITEL_COLOR;
    frame->TitleShadowColor = AppColors::APP_TITLE_SHADOW;
    // titleCentredOverItsShadow relies on this: the white copy's lowest row is exactly one below
    // the title's.
    frame->TitleShadowDeltaY = 1;
    // The shadow is checked to end no lower than row 20, and the icon's bottom to sit at row 20.
    frame->TitleTopPadding = 20;
    frame->TitleText = AppColors::APP_TITLE;
    frame->insertInto(window);
    window->show();
    // Grabs and paint counts are only meaningful once the window has really been shown.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void tst_windowframe::stripLiesBetweenMenuAndContent()
{
    QCOMPARE(window->height(), 300 + CustomWindowFrame::StripHeight);
    const QRect strip(frame->mapTo(window, QPoint(0, 0)), frame->size());
    QCOMPARE(strip.height(), CustomWindowFrame::StripHeight);
    QCOMPARE(strip.width(), window->width());
    QVERIFY(window->centralWidget()->geometry().top() >= strip.bottom());
    // Pixel (3, 3) inside the strip lies far left of the centred title, so it must be the exact
    // background colour.
    QCOMPARE(window->grab().toImage().pixelColor(3, strip.top() + 3), AppColors::APP_TITELBACKGROUND);
}

void tst_windowframe::titleCentredOverItsShadow()
{
    frame->TitleText = QStringLiteral("HIIH"); // no descenders: the lowest ink row is the baseline's
    const QImage img = drawn(*frame);
    // The title uses a loose tolerance to take in antialiased edges, and white uses a tight one so
    // that pale edge pixels of the title do not widen the shadow's box.
    const QRect title = inkOf(img, titleInk(), 40);
    const QRect shadow = inkOf(img, Qt::white, 8);
    QVERIFY(!title.isEmpty());
    QVERIFY(!shadow.isEmpty());
    // The title's centre may be at most 2 pixels from the image's middle; at 800 wide that means a
    // centre x from 398 to 402.
    QVERIFY2(qAbs(title.center().x() - img.width() / 2) <= 2, qPrintable(QString::number(title.center().x())));
    // The white copy shows as a line one pixel under the title.
    QCOMPARE(shadow.bottom(), title.bottom() + 1);
    QVERIFY(shadow.bottom() <= 20);
}

void tst_windowframe::drawsOnlyWithRoomToSpare()
{
    // The title appears only when the strip exceeds the text width by more than 130 pixels; for a
    // text width of 100, a strip 230 wide shows nothing and one 231 wide shows the title.
    const int tw = textWidth(*frame);
    window->resize(tw + 130, window->height());
    // The frame follows the window's resize through layout, so the check waits until the width has
    // arrived.
    QTRY_COMPARE(frame->width(), tw + 130);
    QVERIFY(inkOf(drawn(*frame), titleInk(), 40).isEmpty());
    window->resize(tw + 131, window->height());
    QTRY_COMPARE(frame->width(), tw + 131);
    QVERIFY(!inkOf(drawn(*frame), titleInk(), 40).isEmpty());

    // A narrow part of a wide strip is drawn without the title.
    window->resize(800, window->height());
    QTRY_COMPARE(frame->width(), 800);
    // Only a 60-pixel slice around the middle of an 800-wide strip is painted, onto black. The
    // title would lie there at full width, yet a partial paint must leave it out.
    QImage part(800, CustomWindowFrame::StripHeight, QImage::Format_ARGB32);
    part.fill(Qt::black);
    QPainter g(&part);
    frame->DrawRect(g, 370, 0, 60, CustomWindowFrame::StripHeight);
    g.end();
    QVERIFY(inkOf(part, titleInk(), 40).isEmpty());
}

void tst_windowframe::emptyTitleDrawsNothing()
{
    frame->TitleText.clear();
    const QImage img = drawn(*frame);
    // With a tolerance of 0, the bounding box equals the whole image only if every pixel is
    // exactly the background colour.
    QCOMPARE(inkOf(img, AppColors::APP_TITELBACKGROUND, 0), img.rect());
}

void tst_windowframe::coloursTakenWhenJoiningAWindow()
{
    // The colour is changed after the frame has joined its window. The strip still draws the
    // earlier colour, because colours are taken when the frame joins a window.
    frame->TitleColor = QColor(Qt::red);
    QVERIFY(inkOf(drawn(*frame), FixedPalette::readableOn(Qt::red, AppColors::APP_TITELBACKGROUND), 40).isEmpty());
    QVERIFY(!inkOf(drawn(*frame), titleInk(), 40).isEmpty());

    QWidget other;
    other.resize(800, CustomWindowFrame::StripHeight);
    // Joining another widget takes the colours again, and the red title shows.
    frame->setParent(&other);
    frame->resize(800, CustomWindowFrame::StripHeight);
    QVERIFY(!inkOf(drawn(*frame), FixedPalette::readableOn(Qt::red, AppColors::APP_TITELBACKGROUND), 40).isEmpty());
    // Detached before deleting, so the stack widget does not delete the frame again when it goes
    // out of scope.
    frame->setParent(nullptr);
    delete frame;
}

void tst_windowframe::iconAndTextCentredTogether()
{
    QPixmap icon(16, 16);
    icon.fill(Qt::green);
    frame->TitleIcon = icon;
    const QImage img = drawn(*frame);
    // With a 16-pixel icon, the reserved space is 3 pixels more than the icon's width.
    QCOMPARE(frame->TitleIconSpace, 19);
    const int tw = textWidth(*frame);
    // Icon and text are centred as one group of width tw, and the text begins 19 pixels into that
    // group. For 800 wide and tw 119, the group starts at 340.5, the icon at 340.5 give or take 1,
    // and the text at 359.5.
    const double x = img.width() / 2.0 - tw / 2.0 + 19;
    const QRect iconInk = inkOf(img, Qt::green, 30);
    QVERIFY(qAbs(iconInk.left() - (x - 19)) <= 1);
    QCOMPARE(iconInk.height(), 16);
    QCOMPARE(iconInk.bottom(), 20); // one pixel below the shadow copy's text bottom
    const QRect title = inkOf(img, titleInk(), 40);
    QVERIFY(title.left() >= iconInk.right());
}

void tst_windowframe::moveNearLeftEdgeRedraws_data()
{
    // These rows fix the redraw zone as x strictly between 8 and 70 and y strictly above the
    // strip's bottom edge.
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y"); // measured up from the strip's bottom edge
    QTest::addColumn<bool>("redraw");
    QTest::newRow("at 8") << 8.0 << 5.0 << false;
    QTest::newRow("just inside at 8.5") << 8.5 << 5.0 << true;
    QTest::newRow("just inside at 69.5") << 69.5 << 5.0 << true;
    QTest::newRow("at 70") << 70.0 << 5.0 << false;
    QTest::newRow("on the bottom edge") << 30.0 << 0.0 << false;
    QTest::newRow("just above the bottom edge") << 30.0 << 0.5 << true;
}

void tst_windowframe::moveNearLeftEdgeRedraws()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, redraw);
    // Counts paint events and returns false, so the filtered widget still paints as usual.
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter, content;
    // Paints still pending from setting up are delivered before the filters go on, so a count
    // above zero can only come from the move.
    QCoreApplication::processEvents();
    frame->installEventFilter(&counter);
    window->centralWidget()->installEventFilter(&content);
    // The handler never keeps the event for itself.
    QCOMPARE(frame->mouseMoved(x, y), false);
    // The window paints everything marked for it in one pass: once the content, marked after the
    // move, has been painted, so has the strip if the move marked it.
    window->centralWidget()->update();
    QTRY_VERIFY_WITH_TIMEOUT(content.paints > 0, kSlowStepMs);
    QCOMPARE(counter.paints > 0, redraw);
}

// The test needs widgets, so QTEST_MAIN builds a QApplication here.
QTEST_MAIN(tst_windowframe)
#include "tst_windowframe.moc"
