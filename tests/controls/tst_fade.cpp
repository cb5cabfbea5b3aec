#include "controls/FadeTransition.h"
#include "controls/FadeTransitionWindow.h"

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

QWidget *colouredWindow(QColor c)
{
    auto *w = new QWidget;
    w->resize(300, 200);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    return w;
}

void paint(QWidget *w, QColor c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

} // namespace

class tst_fade : public QObject
{
    Q_OBJECT
private slots:
    void fadesOutInTenMillisecondSteps_data();
    void fadesOutInTenMillisecondSteps();
    void overlayCoversTheSwitchUntilItFades();
    void clicksReachTheWindowBeneath();
    void stopEndsAtOnce();
    void nothingToFadeWithoutAWindow();
    void translucentWindowIsCoveredOpaque();
    void stepsOnlyAskForADraw();
};

void tst_fade::fadesOutInTenMillisecondSteps_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QList<int>>("counters");
    QList<int> half;
    for (int c = 490; c >= 0; c -= 10)
        half << c;
    QTest::newRow("0.5 s: 50 steps from 0.49") << 0.5 << half;
    QTest::newRow("15 ms ends too") << 0.015 << QList<int>{5, 0};
    QTest::newRow("33 ms ends too") << 0.033 << QList<int>{23, 13, 3, 0};
    QTest::newRow("no time: one step") << 0.0 << QList<int>{0};
}

void tst_fade::fadesOutInTenMillisecondSteps()
{
    QFETCH(double, seconds);
    QFETCH(QList<int>, counters);
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));

    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay);
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), win->rect());
    QCOMPARE(overlay->Transparency(), 1.0);
    QVERIFY(!fade->isActive());

    QList<int> seen;
    QList<double> opacities;
    connect(fade.data(), &QTimer::timeout, this, [&] {
        seen << fade->counter;
        if (overlay)
            opacities << overlay->Transparency();
    });
    fade->Perform(seconds);
    QCOMPARE(fade->Lock, fade.data());
    QCOMPARE(fade->interval(), 10);
    QTRY_VERIFY_WITH_TIMEOUT(fade.isNull(), 5000);
    QCOMPARE(seen, counters);
    QVERIFY(overlay.isNull());
    // Every step but the last shows counter / 1000.
    QCOMPARE(opacities.size(), counters.size() - 1);
    for (int i = 0; i < opacities.size(); ++i)
        QCOMPARE(opacities[i], counters[i] / 1000.0);
}

void tst_fade::overlayCoversTheSwitchUntilItFades()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    paint(win.get(), Qt::blue); // the page switch beneath
    QCOMPARE(win->grab().toImage().pixelColor(150, 100), QColor(Qt::red));
    fade->Perform(0.05);
    QTRY_VERIFY(fade.isNull());
    QCOMPARE(win->grab().toImage().pixelColor(150, 100), QColor(Qt::blue));
}

void tst_fade::clicksReachTheWindowBeneath()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::white));
    auto *button = new QPushButton(QStringLiteral("Verify"), win.get());
    button->setGeometry(100, 80, 100, 30);
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    fade->Perform(1.0);
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {}, QPoint(150, 95));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(fade);
    fade->stop();
}

void tst_fade::stopEndsAtOnce()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    fade->Perform(1.0);
    const int whole = fade->counter;
    QTRY_VERIFY(fade->counter < whole); // under way: it has taken a step
    int steps = 0;
    connect(fade.data(), &QTimer::timeout, this, [&] { ++steps; });
    fade->stop();
    QVERIFY(overlay.isNull());
    QVERIFY(!fade->isActive());
    QTRY_VERIFY(fade.isNull());
    QCOMPARE(steps, 0);
}

void tst_fade::nothingToFadeWithoutAWindow()
{
    QPointer<FadeTransition> fade = new FadeTransition(nullptr);
    QVERIFY(!fade->overlay);
    fade->Perform(0.5);
    QVERIFY(!fade->isActive());
    QVERIFY(!fade->Lock);
    QTRY_VERIFY(fade.isNull());
}


// A window drawn half transparent still gets an opaque cover: its picture over black.
void tst_fade::translucentWindowIsCoveredOpaque()
{
    QWidget win;
    win.resize(300, 200);
    win.setAttribute(Qt::WA_TranslucentBackground);
    struct Half : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 0, 0, 128)); }
    } half(&win);
    half.resize(win.size());
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QVERIFY(win.grab().toImage().hasAlphaChannel());
    QPointer<FadeTransition> fade = new FadeTransition(&win);
    QVERIFY(fade->overlay);
    const QColor c = fade->cgimage.pixelColor(150, 100);
    QCOMPARE(c.alpha(), 255);
    QVERIFY(qAbs(c.red() - 128) <= 1);
    QCOMPARE(c.green(), 0);
    fade->stop();
}

// A step only sets the opacity: the overlay is drawn later, from the loop, with the opacity that
// step set, and never while the step runs (a synchronous redraw flushes the whole window each time).
void tst_fade::stepsOnlyAskForADraw()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay);
    QList<double> stepped;          // the opacity of each step, as its handlers saw it
    QList<QPair<int, double>> drawn; // steps seen and the opacity, at each draw
    struct Spy : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } spy;
    FadeTransitionWindow *watched = overlay;
    spy.onPaint = [&] { drawn << qMakePair(int(stepped.size()), watched->Transparency()); };
    overlay->installEventFilter(&spy);
    connect(fade.data(), &QTimer::timeout, this, [&] { // after the step
        if (overlay)
            stepped << overlay->Transparency();
    });
    fade->Perform(0.1);
    QTRY_VERIFY(fade.isNull());
    QCOMPARE(stepped.size(), 9); // the tenth step ends the fade
    QVERIFY(drawn.size() >= 2);
    for (const auto &[steps, opacity] : std::as_const(drawn))
        QCOMPARE(opacity, steps == 0 ? 1.0 : stepped.at(steps - 1));
}

QTEST_MAIN(tst_fade)
#include "tst_fade.moc"
