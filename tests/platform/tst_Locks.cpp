/*
 * Checks that Locks::place pins a child's locked edges to its parent so that later parent resizes
 * keep those distances, stretching the control when opposite edges are both locked. Each test
 * places controls at a design geometry, resizes the window and compares. Shown windows are laid
 * out through events, hence QTRY_COMPARE, while Locks::relayout lays out a window never shown
 * directly.
 */
#include <QTest>
#include <QWidget>

#include "platform/Locks.h"

class tst_Locks : public QObject
{
    Q_OBJECT
private slots:
    void resizeKeepsLockedDistances_data()
    {
        QTest::addColumn<int>("locks");
        // The parent grows by 100 wide and 60 high, so a control locked only right moves from x 20
        // to 120, one locked only bottom moves from y 30 to 90, and one locked on both opposite
        // sides grows from 100 to 200 wide or from 40 to 100 high.
        QTest::addColumn<QRect>("expected"); // after 400x300 -> 500x360
        const int L = Locks::Left, T = Locks::Top, R = Locks::Right, B = Locks::Bottom;
        // Placed at (20, 30) 100x40 in a 400x300 parent.
        QTest::newRow("left top") << (L | T) << QRect(20, 30, 100, 40);
        // With no edges locked the control keeps its position and size, as with left and top.
        QTest::newRow("none stays") << 0 << QRect(20, 30, 100, 40);
        QTest::newRow("right") << (T | R) << QRect(120, 30, 100, 40);
        QTest::newRow("bottom") << (L | B) << QRect(20, 90, 100, 40);
        QTest::newRow("right bottom") << (R | B) << QRect(120, 90, 100, 40);
        QTest::newRow("left right stretches") << (L | T | R) << QRect(20, 30, 200, 40);
        QTest::newRow("top bottom stretches") << (L | T | B) << QRect(20, 30, 100, 100);
        QTest::newRow("all four") << (L | T | R | B) << QRect(20, 30, 200, 100);
    }

    void resizeKeepsLockedDistances()
    {
        QFETCH(int, locks);
        QFETCH(QRect, expected);
        QWidget window;
        window.resize(400, 300);
        auto *control = new QWidget(&window);
        Locks::place(control, 20, 30, 100, 40, Locks::Edges(locks));
        QCOMPARE(control->geometry(), QRect(20, 30, 100, 40));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(500, 360);
        QTRY_COMPARE(control->geometry(), expected);
        // Back to the design size gives the placed geometry again.
        window.resize(400, 300);
        // Shrinking back must undo the stretch exactly, so the distances are kept and not
        // accumulated.
        QTRY_COMPARE(control->geometry(), QRect(20, 30, 100, 40));
    }

    void shrinkingNeverGoesNegative()
    {
        QWidget window;
        window.resize(400, 300);
        auto *control = new QWidget(&window);
        Locks::place(control, 20, 30, 100, 40, Locks::Left | Locks::Top | Locks::Right | Locks::Bottom);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(200, 200);
        // With all four edges locked, width 100 less the 200 lost and height 40 less the 100 lost
        // would be negative; both stop at zero.
        QTRY_COMPARE(control->size(), QSize(0, 0));
    }

    void codeMovesAPlacedControl()
    {
        // A control moved or resized in code keeps its new geometry as the locked one.
        QWidget window;
        window.resize(400, 300);
        auto *list = new QWidget(&window);
        Locks::place(list, 10, 10, 380, 200, Locks::Left | Locks::Top | Locks::Right | Locks::Bottom);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The bottom distance is now 300 - 160 = 140, so at 450x330 the width is 380 + 50 = 430
        // and the height is 330 - 10 - 140 = 180.
        list->resize(380, 150); // as code that shows a panel below the list does
        window.resize(450, 330);
        QTRY_COMPARE(list->geometry(), QRect(10, 10, 430, 180));
    }

    void nestedPanelsFollowTheirParent()
    {
        QWidget window;
        window.resize(400, 300);
        auto *panel = new QWidget(&window);
        Locks::place(panel, 0, 0, 400, 300, Locks::Left | Locks::Top | Locks::Right | Locks::Bottom);
        auto *button = new QWidget(panel);
        Locks::place(button, 300, 260, 80, 24, Locks::Right | Locks::Bottom);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(600, 400);
        QTRY_COMPARE(panel->geometry(), QRect(0, 0, 600, 400));
        // The button keeps its distances to the panel, which grows by 200x100, so it moves from
        // (300, 260) to (500, 360).
        QTRY_COMPARE(button->geometry(), QRect(500, 360, 80, 24));
    }

    void relayoutOfAWindowNeverShown()
    {
        QWidget window;
        window.resize(400, 300);
        auto *panel = new QWidget(&window);
        Locks::place(panel, 0, 0, 400, 300, Locks::Left | Locks::Top | Locks::Right | Locks::Bottom);
        auto *button = new QWidget(panel);
        Locks::place(button, 300, 260, 80, 24, Locks::Right | Locks::Bottom);
        window.resize(600, 400);
        // Plain QCOMPARE follows, so the layout must be done when this call returns.
        Locks::relayout(&window);
        QCOMPARE(panel->geometry(), QRect(0, 0, 600, 400));
        QCOMPARE(button->geometry(), QRect(500, 360, 80, 24));
        // Showing it later keeps the same geometry.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->geometry(), QRect(500, 360, 80, 24));
        window.resize(400, 300);
        QTRY_COMPARE(button->geometry(), QRect(300, 260, 80, 24));
    }

    void deletedControlIsForgotten()
    {
        QWidget window;
        window.resize(400, 300);
        auto *a = new QWidget(&window);
        auto *b = new QWidget(&window);
        Locks::place(a, 0, 0, 10, 10, Locks::Right);
        Locks::place(b, 0, 0, 10, 10, Locks::Right);
        // The deleted control must not be touched by later layouts; b, locked right only, moves by
        // the 10 pixels the parent gains.
        delete a;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(410, 300);
        QTRY_COMPARE(b->x(), 10);
    }
};

QTEST_MAIN(tst_Locks)
#include "tst_Locks.moc"
