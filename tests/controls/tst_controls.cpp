/*
 * Checks the custom controls in two ways: it renders them with grab() and samples pixels against
 * the AppColors constants, and it drives them with QTest mouse and key events while QSignalSpy
 * counts their Action and Change signals. initTestCase calls AppColors::init before any control is
 * painted, and every colour comparison depends on that. Controls that draw transparently sit on a
 * red host made by backdrop, so any pixel they leave undrawn reads as pure red. FieldThenControl
 * puts a control after a line edit in one active window, so focus and Tab order can be tested.
 */
#include "controls/ColorLabel.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomTextFieldBorder.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "platform/FixedPalette.h"
#include "platform/RuntimeException.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Grabs the whole widget on each call, so it reads the look at that moment. Called inside a signal
// handler, it shows what was painted before the signal went out.
QColor pixel(QWidget *w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

// The pressed look's fill and border: the palette's grey, made dark enough for the white caption.
QColor hitFill()
{
    // rgb() keeps only the red, green and blue channels with full alpha, so the comparison ignores
    // any alpha in the palette colour.
    return QColor(FixedPalette::readableOn(AppColors::BUTTON_HIT_BACKGROUND, AppColors::BUTTON_HIT_TEXTCOLOR).rgb());
}
QColor hitBorder()
{
    return QColor(FixedPalette::readableOn(AppColors::BUTTON_HIT_BORDER, AppColors::BUTTON_HIT_TEXTCOLOR).rgb());
}


// Text ink on the light boxes: any clearly dark pixel.
bool hasInk(const QImage &img, const QRect &area)
{
    // Scans the area inclusively and stops at the first pixel whose lightness is below 160. An
    // empty or all-light area gives false.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y).lightness() < 160)
                return true;
    return false;
}

// A plain red backdrop, so transparent drawing shows.
QWidget *backdrop(QWidget *child, QSize size)
{
    // setParent gives the host ownership of child. The caller owns the host, which the tests hold
    // in a unique_ptr so that the child is freed with it.
    auto *host = new QWidget;
    host->resize(size);
    host->setAutoFillBackground(true);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, Qt::red);
    host->setPalette(pal);
    child->setParent(host);
    child->move(0, 0);
    return host;
}

} // namespace

class tst_controls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { AppColors::init(); }

    void buttonPressesAtMouseDown();
    void buttonReleasedOutsideStillCounted();
    void buttonCaptionCentredOnOneLine();
    void storedImagesNeverDrawn();
    void toggleFlipsAndReports();
    void toggleWriteRaisesNothing();
    void tabToggleStaysPressed();
    void pressedTransparency_data();
    void pressedTransparency();
    void popUpPickSetsTextAndRaisesChange();
    void popUpWithoutListIndexOffersNothing();
    void popUpSingleRowDrawsNoText();
    void popUpEscapesAmpersand();
    void popUpDismissChangesNothing();
    void progressFillWidth_data();
    void progressFillWidth();
    void progressKeepsPixelWidthOnResize();
    void progressWithoutBorderDrawsTextOnly();
    void textFieldFrameColours();
    void fieldAndLabelTakePaletteWhenShown();
    void keysActLikeTheMouse_data();
    void keysActLikeTheMouse();
    void focusShowsOnlyWhenItCameByTheKeys();
};

// The press itself emits Action once. The handler samples the fill and border at that moment,
// which proves the pressed look is painted before the signal. The release emits nothing more and
// restores the normal look. Point (6, 14) lies in the fill and (55, 0) on the top border.
void tst_controls::buttonPressesAtMouseDown()
{
    CustomButton b;
    b.text = QStringLiteral("Verify");
    b.resize(111, 28);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));

    QCOMPARE(pixel(&b, 6, 14), AppColors::BUTTON_NORMAL_BACKGROUND);
    QCOMPARE(pixel(&b, 55, 0), AppColors::BUTTON_NORMAL_BORDER);

    QSignalSpy spy(&b, &CustomButton::Action);
    QColor fillWhenActed, borderWhenActed;
    connect(&b, &CustomButton::Action, this, [&] {
        fillWhenActed = pixel(&b, 6, 14);
        borderWhenActed = pixel(&b, 55, 0);
    });
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(50, 14));
    QCOMPARE(spy.count(), 1);
    QVERIFY(b.clicked());
    QCOMPARE(fillWhenActed, hitFill());
    QCOMPARE(borderWhenActed, hitBorder());

    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(50, 14));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!b.clicked());
    QCOMPARE(pixel(&b, 6, 14), AppColors::BUTTON_NORMAL_BACKGROUND);
}

// A release far outside the 100 by 28 button neither cancels nor repeats the action taken at the
// press, and the pressed state still ends.
void tst_controls::buttonReleasedOutsideStillCounted()
{
    CustomButton b;
    b.resize(100, 28);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    QSignalSpy spy(&b, &CustomButton::Action);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(300, 200));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!b.clicked());
}

void tst_controls::buttonCaptionCentredOnOneLine()
{
    CustomButton b;
    b.resize(111, 28);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    // The rectangle from (2, 2) to (108, 25) leaves out the border rows and columns, so an empty
    // caption gives no ink there.
    const QRect inside(2, 2, 107, 24);
    QVERIFY(!hasInk(b.grab().toImage(), inside));

    b.text = QStringLiteral("Verify");
    b.repaint();
    const QImage img = b.grab().toImage();
    QVERIFY(hasInk(img, inside));
    // Centred: the caption's ink is as far from the left edge as from the right one.
    int first = -1, last = -1;
    // Finds the first and last columns that hold a dark pixel. With width 111, the left margin is
    // first and the right margin is 110 - last, and the two must agree within 2 pixels.
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y).lightness() < 160) {
                if (first < 0)
                    first = x;
                last = x;
            }
    QVERIFY(qAbs(first - (img.width() - 1 - last)) <= 2);

    // A caption wider than the button stays on one line and runs past both edges (lifted by half
    // a line for the second line it would wrap into).
    b.text = QStringLiteral("Download Product Now");
    b.repaint();
    const QImage wide = b.grab().toImage();
    // Ink within 12 pixels of both the left and the right edge shows that the long caption spills
    // past the button.
    QVERIFY(hasInk(wide, QRect(1, 2, 12, 24)));
    QVERIFY(hasInk(wide, QRect(97, 2, 12, 24)));
}

// Whatever is stored in hitImage and normalImage, a repaint gives the same image as before they
// were set.
void tst_controls::storedImagesNeverDrawn()
{
    CustomToggleButton t;
    t.Text = QStringLiteral("Account");
    t.resize(120, 28);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    const QImage before = t.grab().toImage();
    QPixmap pic(120, 28);
    pic.fill(Qt::green);
    t.hitImage = pic;
    t.normalImage = pic;
    t.repaint();
    QCOMPARE(t.grab().toImage(), before);
}

// Each click flips the state and emits Action with the new state, true and then false. After the
// second click the normal fill is back.
void tst_controls::toggleFlipsAndReports()
{
    CustomToggleButton t;
    t.resize(120, 28);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    QSignalSpy spy(&t, &CustomToggleButton::Action);
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(pixel(&t, 6, 14), hitFill());
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(pixel(&t, 6, 14), AppColors::BUTTON_NORMAL_BACKGROUND);
}

// setClicked changes only the look. Both toggle kinds show the pressed fill, and
// CustomToggleButton1 goes back to normal, yet neither emits Action.
void tst_controls::toggleWriteRaisesNothing()
{
    CustomToggleButton t;
    CustomToggleButton1 t1;
    for (QWidget *w : {static_cast<QWidget *>(&t), static_cast<QWidget *>(&t1)}) {
        w->resize(120, 28);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    QSignalSpy spy(&t, &CustomToggleButton::Action);
    QSignalSpy spy1(&t1, &CustomToggleButton1::Action);
    t.setClicked(true);
    t1.setClicked(true);
    QCOMPARE(pixel(&t, 6, 14), hitFill());
    QCOMPARE(pixel(&t1, 6, 14), hitFill());
    t1.setClicked(false);
    QCOMPARE(pixel(&t1, 6, 14), AppColors::BUTTON_NORMAL_BACKGROUND);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(spy1.count(), 0);
}

// A click never unpresses CustomToggleButton1. Each click still emits Action, and the value is
// true both times.
void tst_controls::tabToggleStaysPressed()
{
    CustomToggleButton1 t;
    t.Text = QStringLiteral("CATALOG");
    t.resize(180, 28);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    QSignalSpy spy(&t, &CustomToggleButton1::Action);
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
    QVERIFY(t.clicked());
    QCOMPARE(pixel(&t, 6, 14), hitFill());
}

// Tranparenz runs from 0, opaque, to 100, invisible over the red backdrop. At 50 each channel lies
// halfway between the pressed fill and red: the red channel is (hit.red + 255) / 2, and green and
// blue are half of hit's, because pure red has none of either. The normal look is drawn opaque
// whatever the value.
void tst_controls::pressedTransparency_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("tranparenz");
    QTest::addColumn<QColor>("expected");
    const QColor hit = hitFill();
    QTest::newRow("pressed, opaque") << true << 0 << hit;
    QTest::newRow("pressed, invisible") << true << 100 << QColor(Qt::red);
    QTest::newRow("pressed, half") << true << 50
                                   << QColor((hit.red() + 255) / 2, hit.green() / 2, hit.blue() / 2);
    QTest::newRow("normal look ignores it") << false << 100 << AppColors::BUTTON_NORMAL_BACKGROUND;
}

void tst_controls::pressedTransparency()
{
    QFETCH(bool, pressed);
    QFETCH(int, tranparenz);
    QFETCH(QColor, expected);
    auto *t = new CustomToggleButton1;
    t->Text = QStringLiteral("CATALOG");
    t->resize(180, 28);
    t->Tranparenz = tranparenz;
    t->setClicked(pressed);
    std::unique_ptr<QWidget> host(backdrop(t, QSize(200, 40)));
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    // Each channel may differ by up to 2 to allow for blending round-off.
    const QColor got = pixel(host.get(), 6, 14);
    QVERIFY2(qAbs(got.red() - expected.red()) <= 2 && qAbs(got.green() - expected.green()) <= 2
                 && qAbs(got.blue() - expected.blue()) <= 2,
             qPrintable(got.name() + " vs " + expected.name()));
    if (pressed && tranparenz == 100) // nothing of the caption either
        QCOMPARE(host->grab().toImage().copy(0, 0, 180, 28).convertToFormat(QImage::Format_RGB32),
                 [] { QImage red(180, 28, QImage::Format_RGB32); red.fill(Qt::red); return red; }());
}

void tst_controls::popUpPickSetsTextAndRaisesChange()
{
    CustomPopUp p;
    p.resize(314, 28);
    // Setting the list index before any rows exist leaves Text empty and does not throw.
    p.setListIndex(0); // as the layouts do, before there are rows
    QCOMPARE(p.Text(), QString());
    p.DeleteAllRows();
    p.AddRow(QStringLiteral("All"));
    p.AddSeparator();
    p.AddRow(QStringLiteral("Loops"));
    p.setListIndex(0);
    QCOMPARE(p.Text(), QStringLiteral("All"));
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    QVERIFY(hasInk(p.grab().toImage(), QRect(15, 4, 60, 20)));
    QCOMPARE(pixel(&p, p.width() - 15, 12), AppColors::BUTTON_NORMAL_TEXTCOLOR); // the triangle
    QCOMPARE(pixel(&p, 150, 0), AppColors::BUTTON_NORMAL_BORDER);

    QSignalSpy spy(&p, &CustomPopUp::Change);
    // The menu is built at the press. It offers one action per row, and AddSeparator adds a
    // separator action between them.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 14));
    QMenu *menu = p.currentMenu();
    QVERIFY(menu);
    const auto actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("All"));
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->text(), QStringLiteral("Loops"));
    // Picking a row sets Text and emits Change once, yet ListIndex stays at 0, so it does not
    // follow the picked row.
    actions[2]->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(p.Text(), QStringLiteral("Loops"));
    QCOMPARE(p.ListIndex(), 0);

    // Writing Text from code raises nothing.
    p.setText(QStringLiteral("Kits"));
    QCOMPARE(spy.count(), 1);

    // A row past the end is a caller error.
    QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, p.setListIndex(3));
}

// Without setListIndex the pop-up draws no text, even after setText, and its menu is empty. Once
// an index is set, the menu holds all three rows, and the row spelled in mixed case becomes a
// separator.
void tst_controls::popUpWithoutListIndexOffersNothing()
{
    CustomPopUp p;
    p.resize(200, 28);
    p.AddRow(QStringLiteral("All"));
    p.AddRow(QStringLiteral("sEpArAtOr"));
    p.AddRow(QStringLiteral("Loops"));
    p.setText(QStringLiteral("All"));
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    QVERIFY(!hasInk(p.grab().toImage(), QRect(10, 3, 150, 22)));
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 14));
    QVERIFY(p.currentMenu());
    QVERIFY(p.currentMenu()->actions().isEmpty());

    p.setListIndex(0);
    // The earlier menu is hidden before the second press opens a new one.
    p.currentMenu()->hide();
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 14));
    const auto actions = p.currentMenu()->actions();
    QCOMPARE(actions.size(), 3);
    QVERIFY(actions[1]->isSeparator()); // any letter case is a separator
}

// With a single row, setListIndex leaves Text empty. Picking that row sets Text and emits Change,
// yet the control still draws no text.
void tst_controls::popUpSingleRowDrawsNoText()
{
    CustomPopUp p;
    p.resize(200, 28);
    p.AddRow(QStringLiteral("Only"));
    p.setListIndex(0);
    QCOMPARE(p.Text(), QString());
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    QSignalSpy spy(&p, &CustomPopUp::Change);
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 14));
    QCOMPARE(p.currentMenu()->actions().size(), 1);
    p.currentMenu()->actions().first()->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(p.Text(), QStringLiteral("Only"));
    QVERIFY(!hasInk(p.grab().toImage(), QRect(10, 3, 150, 22)));
}

// Menu texts double each ampersand, so QMenu shows it literally instead of reading it as a
// shortcut marker. Text keeps the single ampersand.
void tst_controls::popUpEscapesAmpersand()
{
    CustomPopUp p;
    p.resize(200, 28);
    p.AddRow(QStringLiteral("All"));
    p.AddRow(QStringLiteral("Drum & Bass"));
    p.setListIndex(0);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 14));
    QAction *a = p.currentMenu()->actions().at(1);
    QCOMPARE(a->text(), QStringLiteral("Drum && Bass"));
    a->trigger();
    QCOMPARE(p.Text(), QStringLiteral("Drum & Bass"));
}

// Hiding the menu destroys it, which QTRY_VERIFY waits for through the QPointer. A dismissed menu
// neither emits Change nor alters Text.
void tst_controls::popUpDismissChangesNothing()
{
    CustomPopUp p;
    p.resize(200, 28);
    p.AddRow(QStringLiteral("All"));
    p.AddRow(QStringLiteral("Loops"));
    p.setListIndex(0);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    QSignalSpy spy(&p, &CustomPopUp::Change);
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 14));
    QPointer<QMenu> menu = p.currentMenu();
    menu->hide();
    QTRY_VERIFY(menu.isNull());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(p.Text(), QStringLiteral("All"));
}

// Value reports the fill in pixels, percent × width / 100, on the 400-pixel bar. So 50 gives 200,
// 33 gives 132, and 150 gives 600, which is not clamped.
void tst_controls::progressFillWidth_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("pixels");
    QTest::newRow("half") << 50 << 200;
    QTest::newRow("full") << 100 << 400;
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("a third, cut") << 33 << 132;
    QTest::newRow("over full") << 150 << 600;
}

void tst_controls::progressFillWidth()
{
    QFETCH(int, percent);
    QFETCH(int, pixels);
    auto *bar = new ProgressBarBVK;
    bar->resize(400, 20);
    std::unique_ptr<QWidget> host(backdrop(bar, QSize(400, 20)));
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    bar->setValue(percent);
    QCOMPARE(bar->Value(), pixels);
    const QImage img = bar->grab().toImage();
    const QColor fill = AppColors::PROGRESSBAR_BACKGROUND;
    // Samples 4 pixels inside each end of the fill on row 17, which needs a fill of at least 8
    // pixels. Past the fill the red backdrop shows; this is checked 3 pixels beyond the fill's end
    // whenever that point lies inside the bar.
    if (pixels >= 8) {
        QCOMPARE(img.pixelColor(qMin(pixels, 400) - 4, 17), fill);
        QCOMPARE(img.pixelColor(4, 17), fill);
    }
    if (pixels + 4 < 400)
        QCOMPARE(img.pixelColor(pixels + 3, 17), QColor(Qt::red));
    QCOMPARE(img.pixelColor(200, 0), AppColors::PROGRESSBAR_BORDER);
}

// The fill is kept in pixels, so shrinking the bar to 200 wide leaves it at 200. A new
// setValue(50) then uses the new width and gives 100.
void tst_controls::progressKeepsPixelWidthOnResize()
{
    ProgressBarBVK bar;
    bar.resize(400, 20);
    bar.setValue(50);
    bar.resize(200, 20);
    QCOMPARE(bar.Value(), 200);
    bar.setValue(50);
    QCOMPARE(bar.Value(), 100);
}

// With hasBorder false the top row shows the backdrop, so no border is drawn. At x 300, past the
// 200-pixel fill, the backdrop shows too, and the text is still drawn near the left.
void tst_controls::progressWithoutBorderDrawsTextOnly()
{
    auto *bar = new ProgressBarBVK;
    bar->resize(400, 20);
    std::unique_ptr<QWidget> host(backdrop(bar, QSize(400, 20)));
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    bar->setValue(50);
    bar->hasBorder = false;
    bar->setText(QStringLiteral("Loading Products...."));
    const QImage img = bar->grab().toImage();
    QCOMPARE(img.pixelColor(300, 17), QColor(Qt::red));
    QCOMPARE(img.pixelColor(200, 0), QColor(Qt::red));
    QVERIFY(hasInk(img, QRect(10, 3, 100, 13)));
}

// The interior takes the text field background and the top and bottom rows take the normal button
// border, while the corner pixel stays backdrop red.
void tst_controls::textFieldFrameColours()
{
    auto *frame = new CustomTextFieldBorder;
    frame->resize(314, 28);
    std::unique_ptr<QWidget> host(backdrop(frame, QSize(320, 30)));
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    const QImage img = frame->grab().toImage();
    QCOMPARE(img.pixelColor(150, 14), AppColors::TEXTFIELD_BACKGROUND);
    QCOMPARE(img.pixelColor(150, 0), AppColors::BUTTON_NORMAL_BORDER);
    QCOMPARE(img.pixelColor(150, 27), AppColors::BUTTON_NORMAL_BORDER);
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::red)); // rounded corner lets the backdrop show
}

// A palette given before the first show is replaced on showing. The field's base and text colours
// come from AppColors and its frame is turned off, and the label takes the default text colour.
void tst_controls::fieldAndLabelTakePaletteWhenShown()
{
    QWidget win;
    auto *field = new ZandrovexTextField(&win);
    auto *label = new ColorLabel(QStringLiteral("Search:"), &win);
    label->move(0, 30);
    // The layout gives other colours; opening replaces them.
    QPalette dark;
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::yellow);
    dark.setColor(QPalette::WindowText, Qt::blue);
    field->setPalette(dark);
    field->setFrame(true);
    label->setPalette(dark);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QCOMPARE(field->palette().color(QPalette::Base), AppColors::TEXTFIELD_BACKGROUND);
    QCOMPARE(field->palette().color(QPalette::Text), AppColors::TEXTFIELD_TEXTCOLOR);
    QVERIFY(!field->hasFrame());
    QCOMPARE(label->palette().color(QPalette::WindowText), AppColors::DEFAULT_TEXT_COLOR);
    QCOMPARE(field->grab().toImage().pixelColor(field->width() - 3, field->height() / 2),
             AppColors::TEXTFIELD_BACKGROUND);

    // Written after the open, a colour stays.
    label->setPalette(dark);
    // Hiding and showing again keeps the palette written after the first show, so the replacement
    // happens only on the first show.
    win.hide();
    win.show();
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

// A window with a text field and the control after it, as the windows place them.
struct FieldThenControl {
    // Members are built in declaration order, so window must be declared before field to exist
    // when the line edit is parented to it.
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    FieldThenControl(QWidget *control)
    {
        // The window takes ownership of the control and deletes it, along with the field, when the
        // struct goes out of scope.
        control->setParent(&window);
        control->setGeometry(0, 40, 150, 28);
        window.resize(200, 80);
        window.show();
        // The window is shown and activated before setFocus, so that the field really receives the
        // focus.
        window.activateWindow();
        field->setFocus();
    }
};

void tst_controls::keysActLikeTheMouse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    // Four control kinds times three keys make twelve rows.
    for (const char *kind : {"button", "toggle", "tab", "popup"}) {
        QTest::newRow(qPrintable(QString(kind) + ", Space")) << kind << int(Qt::Key_Space);
        QTest::newRow(qPrintable(QString(kind) + ", Return")) << kind << int(Qt::Key_Return);
        QTest::newRow(qPrintable(QString(kind) + ", keypad Enter")) << kind << int(Qt::Key_Enter);
    }
}

// Tab reaches each control; its key does what a mouse-down does, once however long it is held,
// and a click leaves the focus in the field.
void tst_controls::keysActLikeTheMouse()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QWidget *control = nullptr;
    int acted = 0;
    CustomButton *button = nullptr;
    CustomToggleButton *toggle = nullptr;
    CustomPopUp *popUp = nullptr;
    if (kind == "button") {
        control = button = new CustomButton;
        connect(button, &CustomButton::Action, this, [&] { ++acted; QVERIFY(button->clicked()); });
    } else if (kind == "popup") {
        control = popUp = new CustomPopUp;
        for (const char *row : {"All", "Separator", "Keys"})
            popUp->AddRow(row);
        popUp->setListIndex(0);
    } else {
        control = toggle = kind == "tab" ? new CustomToggleButton1 : new CustomToggleButton;
        connect(toggle, &CustomToggleButton::Action, this, [&] { ++acted; });
    }
    FieldThenControl host(control);
    QVERIFY(QTest::qWaitForWindowActive(&host.window));

    // The first click must act once and leave the focus in the field. For the pop-up the click
    // opens a menu instead, which is closed here.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(20, 14));
    if (popUp) {
        QTRY_VERIFY(popUp->currentMenu());
        popUp->currentMenu()->close();
    } else {
        QCOMPARE(acted, 1);
    }
    QVERIFY(host.field->hasFocus());

    QTest::keyClick(host.field, Qt::Key_Tab);
    QVERIFY(control->hasFocus());
    acted = 0;
    // The earlier click has already pressed a toggle, so its state is read now to check the key's
    // flip against it.
    const bool wasPressed = toggle && toggle->clicked();
    QTest::keyPress(control, Qt::Key(key));
    // A second press sent with the auto-repeat flag stands for a held key, and acted must stay at
    // 1 through it.
    QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(control, &held);
    if (popUp) {
        QTRY_VERIFY(popUp->currentMenu());
        // Opened at the row it shows, beneath the control.
        QCOMPARE(popUp->currentMenu()->activeAction()->text(), QString("All"));
        // Down moves past the separator row and Return picks the next row, so Text becomes Keys.
        QTest::keyClick(popUp->currentMenu(), Qt::Key_Down);
        QTest::keyClick(popUp->currentMenu(), Qt::Key_Return);
        QCOMPARE(popUp->Text(), QString("Keys"));
        return;
    }
    QCOMPARE(acted, 1);
    // The button stays pressed until the key is released, as it does with a held mouse button.
    if (button)
        QVERIFY(button->clicked()); // pressed until the key goes up
    QTest::keyRelease(control, Qt::Key(key));
    if (button)
        QVERIFY(!button->clicked());
    if (toggle) // flipped as by a click; a tab stays pressed
        QCOMPARE(toggle->clicked(), kind == "tab" ? true : !wasPressed);
    // Other keys are not the control's.
    QTest::keyClick(control, Qt::Key_A);
    QCOMPARE(acted, 1);
}

// The ring shows where the keys act, not where the mouse put the focus, and only in the focused one.
void tst_controls::focusShowsOnlyWhenItCameByTheKeys()
{
    auto *b = new CustomButton;
    b->text = QStringLiteral("Verify");
    FieldThenControl host(b);
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    // The ring is judged at column 2 of the middle row, which shows the normal fill when no ring
    // is drawn.
    const auto ringShown = [&] { return pixel(b, 2, 14) != AppColors::BUTTON_NORMAL_BACKGROUND; };
    QVERIFY(!ringShown());

    QTest::keyClick(host.field, Qt::Key_Tab);
    QVERIFY(b->hasFocus());
    QVERIFY(ringShown());
    QTest::keyClick(b, Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(host.field->hasFocus());
    QVERIFY(!ringShown());

    b->setFocus(Qt::MouseFocusReason);
    QVERIFY(!ringShown());
    // Pressing Space on a control that the mouse focused brings the ring back, since the keys now
    // act there.
    QTest::keyClick(b, Qt::Key_Space);
    QVERIFY(ringShown());
}

// QTEST_MAIN builds the application object and runs every private slot of tst_controls.
QTEST_MAIN(tst_controls)
#include "tst_controls.moc"
