// The page fade: a picture of the window over it, fading out on the clock whatever the loop does,
// letting clicks through, one overlay at a time.
#include "controls/FadePixels.h"
#include "controls/FadeTransition.h"
#include "controls/FadeTransitionWindow.h"
#include "support/PrivateDesktop.h"
#include "support/TestSupport.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QApplication>
#include <QWebEngineView>
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>

#include <cmath>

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

// A green control in the middle of win, at (100, 80) and 100 x 40.
QWidget *greenPanelIn(QWidget *win)
{
    QWidget *panel = colouredWindow(Qt::green);
    panel->setParent(win);
    panel->setGeometry(100, 80, 100, 40);
    return panel;
}

void paint(QWidget *w, QColor c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

// One step of a fade, as a handler after it saw it: the time on a clock started just before Perform.
struct Step {
    int counter;
    double opacity;
    double at; // ms
};

// Each step shows counter / 1000 and the counter is what was left at the last 10 ms mark before
// the step: no earlier than the step before, no later than now (a few ms allowed for the test's
// clock, started just before the fade's). The last step, and only it, ends the fade, once the
// time is up.
bool followsTheClock(const QList<Step> &steps, int duration)
{
    double before = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        const bool last = i == steps.size() - 1;
        if (!last && s.opacity != s.counter / 1000.0)
            return qWarning("step %d: opacity %f for counter %d", i, s.opacity, s.counter), false;
        if (s.counter > 0 && (s.counter > duration - before + 15 || s.counter < duration - s.at - 10))
            return qWarning("step %d at %.1f ms (step before at %.1f): counter %d", i, s.at, before, s.counter), false;
        if (last != (s.counter == 0) || (last && s.at < duration))
            return qWarning("step %d of %lld at %.1f ms: counter %d", i, qint64(steps.size()), s.at, s.counter), false;
        before = s.at;
    }
    return !steps.isEmpty();
}

// Calls onPaint at each paint event of the objects it watches.
struct PaintSpy : QObject {
    std::function<void()> onPaint;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            onPaint();
        return false;
    }
};

// Counts the paint events of the objects it watches.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};


// win shown, a one-second fade laid over it that keeps what lies beneath, the page beneath switched
// to blue, and the fade's steps under way; null when any of it failed.
FadeTransition *fadeUnderWay(QWidget *win)
{
    win->show();
    if (!QTest::qWaitForWindowExposed(win))
        return nullptr;
    QCoreApplication::processEvents();
    QPointer<FadeTransition> fade = new FadeTransition(win);
    if (!fade->overlay || !fade->overlay->keepsWhatLiesBeneath()) {
        delete fade;
        return nullptr;
    }
    paint(win, Qt::blue);
    fade->Perform(1.0);
    return QTest::qWaitFor([&] { return fade && fade->counter <= 900 && fade->counter > 0; }, kSlowStepMs) ? fade.data() : nullptr;
}

// Whether a thread of this process waits.
bool asleep(const QString &tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return true; // gone
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')'); // the state follows the name, which may hold anything
    return name > 0 && line.mid(name + 2, 1) == "S";
}

// The pooled threads of this process (Qt's paint threads among them) and the time each has run (ns).
QMap<QString, qint64> pooledThreadsRunTime()
{
    QMap<QString, qint64> runTime;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + tid + QStringLiteral("/comm")), stat(tasks + tid + QStringLiteral("/schedstat"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)") && stat.open(QIODevice::ReadOnly))
            runTime.insert(tid, stat.readAll().split(' ').value(0).toLongLong());
    }
    return runTime;
}
} // namespace

class tst_fade : public QObject
{
    Q_OBJECT
private slots:
    void fadesOutInTenMillisecondSteps_data();
    void fadesOutInTenMillisecondSteps();
    void busyLoopStillEndsOnTime();
    void secondSwitchLeavesOneOverlay();
    void overlayCoversTheSwitchUntilItFades();
    void clicksReachTheWindowBeneath();
    void stopEndsAtOnce();
    void nothingToFadeWithoutAWindow();
    void translucentWindowIsCoveredOpaque();
    void stepsOnlyAskForADrawWhereTheWindowDrawsBeneath();
    void stepsDrawOnlyTheOverlay();
    void changeBeneathShowsDuringTheFade_data();
    void changeBeneathShowsDuringTheFade();
    void drawingPendingAtTheCopyIsDrawnOnce();
    void drawingAskedAsAStepComesDueGoesFirst();
    void wideCopyIsDrawnInTwoTurns();
    void tallChangeBeneathIsDrawnOnTheLoopsThread();
    void mainWindowFadesItsContentArea();
    void crossFadeDrawsAsThePainter_data();
    void crossFadeDrawsAsThePainter();
    void pictureHoldsTheWebViews();
    void pictureTakenWithoutDrawingAgain();
    void picturesGoIntoTheWindowsOwnMemory();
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

// Each step shows what the clock calls for: the time left at the last 10 ms mark passed. A loop
// that keeps up sees every step; one that falls behind sees fewer, never a late opacity.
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

    QList<Step> steps;
    QElapsedTimer clock;
    connect(fade.data(), &QTimer::timeout, this, [&] {
        steps << Step{fade->counter, overlay ? overlay->Transparency() : -1.0, clock.nsecsElapsed() / 1e6};
    });
    clock.start();
    fade->Perform(seconds);
    QCOMPARE(fade->Lock, fade.data());
    QTRY_VERIFY_WITH_TIMEOUT(fade.isNull(), 5000);
    QVERIFY(overlay.isNull());
    QVERIFY(followsTheClock(steps, int(std::lround(seconds * 1000))));
    for (const Step &step : std::as_const(steps))
        QVERIFY2(counters.contains(step.counter), qPrintable(QString::number(step.counter)));
    QCOMPARE(steps.last().counter, 0);
}

// A loop held 60 ms at every turn cannot draw fifty steps in half a second: the fade skips what it
// cannot draw and still ends when its half second is up.
void tst_fade::busyLoopStillEndsOnTime()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QTimer busy;
    busy.setInterval(0);
    connect(&busy, &QTimer::timeout, this, [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60) {
        }
    });

    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay);
    QList<Step> steps;
    QElapsedTimer clock;
    double gone = -1;
    connect(fade.data(), &QTimer::timeout, this, [&] {
        steps << Step{fade->counter, overlay ? overlay->Transparency() : -1.0, clock.nsecsElapsed() / 1e6};
    });
    connect(fade.data(), &QObject::destroyed, this, [&] { gone = clock.nsecsElapsed() / 1e6; });
    busy.start();
    clock.start();
    fade->Perform(0.5);
    QVERIFY(QTest::qWaitFor([&] { return gone >= 0; }, 10000));
    busy.stop();
    QVERIFY(followsTheClock(steps, 500));
    QCOMPARE(steps.last().counter, 0);
    QVERIFY2(steps.size() < 50, qPrintable(QString::number(steps.size())));
    // Fifty turns of this loop take three seconds.
    QVERIFY2(gone < 2000, qPrintable(QString::number(gone)));
}

// A page switch during a fade ends that fade: its picture, as the user saw it then, goes into the
// new fade's, and one overlay stands over the window.
void tst_fade::secondSwitchLeavesOneOverlay()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    auto overlays = [&] { return win->findChildren<FadeTransitionWindow *>().size(); };

    QPointer<FadeTransition> first = new FadeTransition(win.get());
    paint(win.get(), Qt::blue);
    first->Perform(0.5);
    QVERIFY(QTest::qWaitFor([&] { return first && first->counter <= 400 && first->counter > 0; }, 5000));
    QCOMPARE(overlays(), 1);

    QPointer<FadeTransition> second = new FadeTransition(win.get());
    QCOMPARE(overlays(), 1);
    QVERIFY(second->overlay);
    QVERIFY(!first || !first->overlay);
    // Half red, half blue: the first fade under way.
    const QColor seen = second->cgimage.pixelColor(150, 100);
    QVERIFY2(seen.red() > 0 && seen.blue() > 0, qPrintable(seen.name()));
    paint(win.get(), Qt::green);
    second->Perform(0.5);
    QVERIFY(QTest::qWaitFor([&] { return first.isNull() && second.isNull(); }, 5000));
    QCOMPARE(overlays(), 0);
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

// Over a window the overlay cannot keep a copy of (one drawn see-through here), the window draws
// beneath the overlay at every step: a step only sets the opacity, and the overlay is drawn later,
// from the loop, with the opacity that step set, never while the step runs (a synchronous redraw
// of the whole window at each step).
void tst_fade::stepsOnlyAskForADrawWhereTheWindowDrawsBeneath()
{
    QWidget win;
    win.resize(300, 200);
    win.setAttribute(Qt::WA_TranslucentBackground);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QPointer<FadeTransition> fade = new FadeTransition(&win);
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay);
    QVERIFY(!overlay->keepsWhatLiesBeneath());
    QList<double> stepped;          // the opacity of each step, as its handlers saw it
    QList<QPair<int, double>> drawn; // steps seen and the opacity, at each draw
    PaintSpy spy;
    FadeTransitionWindow *watched = overlay;
    spy.onPaint = [&] { drawn << qMakePair(int(stepped.size()), watched->Transparency()); };
    overlay->installEventFilter(&spy);
    connect(fade.data(), &QTimer::timeout, this, [&] { // after the step
        if (overlay)
            stepped << overlay->Transparency();
    });
    fade->Perform(0.1);
    QTRY_VERIFY(fade.isNull());
    QVERIFY(!stepped.isEmpty() && stepped.size() <= 9); // the last step ends the fade
    QVERIFY(drawn.size() >= 2);
    for (const auto &[steps, opacity] : std::as_const(drawn))
        QCOMPARE(opacity, steps == 0 ? 1.0 : stepped.at(steps - 1));
}

namespace {

// What the window shows at a point: the pixel in its own store.
QColor shown(QWidget *win, QPoint at)
{
    QPaintDevice *device = win->backingStore() ? win->backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    const auto *image = static_cast<QImage *>(device);
    return image->pixelColor(at * image->devicePixelRatio());
}

// The picture at the given opacity over what lies beneath, a step of 1/255 either way.
bool blends(QColor seen, QColor picture, QColor beneath, double opacity)
{
    const auto near = [&](int s, int p, int b) { return qAbs(s - (opacity * p + (1 - opacity) * b)) <= 3; };
    const bool ok = seen.isValid() && near(seen.red(), picture.red(), beneath.red())
                    && near(seen.green(), picture.green(), beneath.green()) && near(seen.blue(), picture.blue(), beneath.blue());
    if (!ok)
        qWarning("shown %s, %s at %.2f over %s", qPrintable(seen.name()), qPrintable(picture.name()), opacity,
                 qPrintable(beneath.name()));
    return ok;
}

} // namespace

// Over a window that draws everything itself, a step draws only the overlay, from the picture and
// its copy of what lies beneath: the controls beneath are not drawn again at each step, and the
// window shows each step's opacity as soon as the step has run.
void tst_fade::stepsDrawOnlyTheOverlay()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    auto *button = new QPushButton(QStringLiteral("Verify"), win.get());
    button->setGeometry(20, 20, 100, 30);
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QCoreApplication::processEvents();
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay);
    QVERIFY(overlay->keepsWhatLiesBeneath());
    paint(win.get(), Qt::blue); // the page switch beneath
    PaintCount count;
    button->installEventFilter(&count);
    // What each step showed, and the button's paints counted by then. A busy machine draws fewer
    // steps, never other ones.
    QList<int> paintsAtStep;
    QStringList late;
    connect(fade.data(), &QTimer::timeout, this, [&] { // after the step
        if (!overlay)
            return;
        paintsAtStep << count.paints;
        if (!blends(shown(win.get(), QPoint(150, 100)), Qt::red, Qt::blue, overlay->Transparency()))
            late << QString::number(overlay->Transparency());
    });
    fade->Perform(1.0);
    QTRY_VERIFY_WITH_TIMEOUT(fade.isNull(), kSlowStepMs);
    QVERIFY(!paintsAtStep.isEmpty());
    QVERIFY2(late.isEmpty(), qPrintable(late.join(QLatin1Char(' '))));
    // No step draws the button: it is drawn into the copy once, by the first step, and once more
    // when the overlay has gone.
    QCOMPARE(paintsAtStep.last(), paintsAtStep.first());
    QVERIFY2(count.paints <= 3, qPrintable(QString::number(count.paints)));
}

void tst_fade::changeBeneathShowsDuringTheFade_data()
{
    QTest::addColumn<bool>("rightBeforeAStep");
    QTest::newRow("between two steps") << false;
    QTest::newRow("in the turn of a step, before it") << true;
}

// A control that changes beneath the overlay shows its new look under the fading picture, whenever
// in the fade it changes: the overlay's copy of what lies beneath follows the window.
void tst_fade::changeBeneathShowsDuringTheFade()
{
    QFETCH(bool, rightBeforeAStep);
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    QWidget *panel = greenPanelIn(win.get());
    QPointer<FadeTransition> fade = fadeUnderWay(win.get());
    QVERIFY(fade);
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    const QPoint inPanel(150, 100), outside(20, 20);
    if (rightBeforeAStep) {
        fade->QTimer::stop(); // the steps from here are the test's
        paint(panel, Qt::yellow);
        overlay->setTransparency(0.3);
        QVERIFY(blends(shown(win.get(), inPanel), Qt::green, Qt::yellow, 0.3));
        QVERIFY(blends(shown(win.get(), outside), Qt::red, Qt::blue, 0.3));
        fade->stop();
    } else {
        paint(panel, Qt::yellow);
        QVERIFY(QTest::qWaitFor([&] {
            return !overlay || blends(shown(win.get(), inPanel), Qt::green, Qt::yellow, overlay->Transparency());
        }, 1000));
        QVERIFY(overlay);
        QVERIFY(blends(shown(win.get(), outside), Qt::red, Qt::blue, overlay->Transparency()));
    }
    QTRY_VERIFY(fade.isNull());
    QVERIFY(QTest::qWaitFor([&] { return shown(win.get(), inPanel) == QColor(Qt::yellow); }, kSlowStepMs));
}

// A control the window still has to draw when the fade copies what lies beneath (the page's list
// laid out again after the switch) is drawn once, into the copy: the overlay, covering all until
// then, takes the window's drawing of it, which would only draw it again.
void tst_fade::drawingPendingAtTheCopyIsDrawnOnce()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    QWidget *panel = greenPanelIn(win.get());
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QCoreApplication::processEvents();
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay && overlay->keepsWhatLiesBeneath());
    paint(win.get(), Qt::blue);
    // The overlay's first drawing, which asks for the copy on the loop's next turn; the panel
    // changes after it, before the copy.
    QCoreApplication::sendPostedEvents(win.get(), QEvent::UpdateRequest);
    PaintCount count;
    panel->installEventFilter(&count);
    paint(panel, Qt::yellow);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(count.paints, 1);
    fade->Perform(0.3);
    const QPoint inPanel(150, 100);
    QVERIFY(QTest::qWaitFor([&] { return !overlay || overlay->Transparency() < 0.9; }, kSlowStepMs));
    QVERIFY(overlay);
    QVERIFY(blends(shown(win.get(), inPanel), Qt::green, Qt::yellow, overlay->Transparency()));
    QCOMPARE(count.paints, 1);
    QTRY_VERIFY(fade.isNull());
    QVERIFY(QTest::qWaitFor([&] { return shown(win.get(), inPanel) == QColor(Qt::yellow); }, kSlowStepMs));
}

// A drawing the window is asked for in the turn of the loop where a step comes due (a web view's
// new frame, drawn off its own timer) is done before the step, on a turn of its own, and not
// inside the step: the control beneath is drawn while the overlay still shows the step before.
void tst_fade::drawingAskedAsAStepComesDueGoesFirst()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    QWidget *panel = greenPanelIn(win.get());
    QPointer<FadeTransition> fade = fadeUnderWay(win.get());
    QVERIFY(fade);
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay);
    fade->QTimer::stop(); // the next step's mark from here is the test's
    QList<double> drawnAt; // the overlay's opacity whenever the panel is drawn
    PaintSpy spy;
    spy.onPaint = [&] { drawnAt << (overlay ? overlay->Transparency() : -1); };
    panel->installEventFilter(&spy);
    const double before = overlay->Transparency();
    // Both come due within one turn, the panel's change first, as the loop runs them in order.
    QTimer change;
    change.setTimerType(Qt::PreciseTimer);
    change.setSingleShot(true);
    connect(&change, &QTimer::timeout, this, [&] { paint(panel, Qt::yellow); });
    change.start(10);
    fade->start(10);
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 20) {
    }
    QVERIFY(QTest::qWaitFor([&] { return !overlay || overlay->Transparency() < before; }, kSlowStepMs));
    QVERIFY(overlay);
    QCOMPARE(drawnAt, QList<double>{before});
    QVERIFY(blends(shown(win.get(), QPoint(150, 100)), Qt::green, Qt::yellow, overlay->Transparency()));
    fade->stop();
}

// A wide window's copy of what lies beneath is drawn in two halves, on two turns of the loop, so
// that no turn holds the loop for all of it; a control of the first half that changes before the
// second is drawn (the window drawing it while the picture still covers all) shows its new look
// during the fade all the same.
void tst_fade::wideCopyIsDrawnInTwoTurns()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->resize(600, 200);
    QWidget *left = greenPanelIn(win.get()); // at x 100 to 200
    QWidget *right = greenPanelIn(win.get());
    right->move(400, 80);
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QCoreApplication::processEvents();
    int turns = 0; // of the loop, counted by a timer that runs at every one
    QTimer everyTurn;
    connect(&everyTurn, &QTimer::timeout, this, [&] { ++turns; });
    everyTurn.start(0);
    QList<int> leftDrawn, rightDrawn;
    bool changed = false;
    PaintSpy leftSpy, rightSpy;
    leftSpy.onPaint = [&] {
        leftDrawn << turns;
        if (leftDrawn.size() == 1)
            QTimer::singleShot(0, this, [&] {
                paint(left, Qt::yellow);
                QCoreApplication::sendPostedEvents(win.get(), QEvent::UpdateRequest);
                changed = true;
            });
    };
    rightSpy.onPaint = [&] { rightDrawn << turns; };
    left->installEventFilter(&leftSpy);
    right->installEventFilter(&rightSpy);
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    QVERIFY(overlay && overlay->keepsWhatLiesBeneath());
    paint(win.get(), Qt::blue);
    QVERIFY(QTest::qWaitFor([&] { return changed && !rightDrawn.isEmpty(); }, kSlowStepMs));
    QVERIFY2(leftDrawn.first() < rightDrawn.first(),
             qPrintable(QStringLiteral("left at turn %1, right at turn %2").arg(leftDrawn.first()).arg(rightDrawn.first())));
    fade->Perform(0.3);
    QVERIFY(QTest::qWaitFor([&] { return !overlay || overlay->Transparency() < 0.9; }, kSlowStepMs));
    QVERIFY(overlay);
    QVERIFY(blends(shown(win.get(), QPoint(150, 100)), Qt::green, Qt::yellow, overlay->Transparency()));
    QVERIFY(blends(shown(win.get(), QPoint(450, 100)), Qt::green, Qt::green, overlay->Transparency()));
    QVERIFY(blends(shown(win.get(), QPoint(20, 20)), Qt::red, Qt::blue, overlay->Transparency()));
    QTRY_VERIFY(fade.isNull());
    QVERIFY(QTest::qWaitFor([&] { return shown(win.get(), QPoint(150, 100)) == QColor(Qt::yellow); }, kSlowStepMs));
}

// Tall controls that change beneath the overlay are drawn into it on the loop's own thread: the
// painter hands a blend that tall, and not one rectangle, to Qt's paint threads and waits for them.
void tst_fade::tallChangeBeneathIsDrawnOnTheLoopsThread()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    win->resize(300, 400);
    QList<QWidget *> panels;
    for (int x : {30, 170}) {
        panels << colouredWindow(Qt::green);
        panels.last()->setParent(win.get());
        panels.last()->setGeometry(x, 50, 100, 300);
    }
    QPointer<FadeTransition> fade = fadeUnderWay(win.get());
    QVERIFY(fade);
    QPointer<FadeTransitionWindow> overlay = fade->overlay;
    fade->QTimer::stop(); // the overlay stays as it is

    // Qt's paint threads: those that a tall blend of that kind runs on, twice.
    QSet<QString> paintThreads;
    for (int round = 0; round < 2; ++round) {
        QImage source(64, 2000, QImage::Format_ARGB32_Premultiplied), target(source);
        source.fill(Qt::white);
        target.fill(Qt::black);
        const QMap<QString, qint64> idle = pooledThreadsRunTime();
        {
            QPainter p(&target);
            p.setClipRegion(QRegion(0, 0, 20, 2000) + QRegion(40, 0, 20, 2000));
            p.setOpacity(0.5);
            p.drawImage(0, 0, source);
        }
        const QMap<QString, qint64> ran = pooledThreadsRunTime();
        QSet<QString> used;
        for (auto it = ran.begin(); it != ran.end(); ++it)
            if (idle.value(it.key(), -1) != it.value())
                used.insert(it.key());
        paintThreads = round == 0 ? used : paintThreads & used;
    }
    if (paintThreads.isEmpty())
        QSKIP("this Qt blends without paint threads");
    // Each back asleep, its part of the blend handed in.
    QVERIFY(QTest::qWaitFor([&] { return std::all_of(paintThreads.begin(), paintThreads.end(), asleep); }, kSlowStepMs));
    const QMap<QString, qint64> before = pooledThreadsRunTime();
    for (QWidget *panel : panels)
        paint(panel, Qt::yellow);
    win->repaint(QRegion(panels[0]->geometry()) + QRegion(panels[1]->geometry()));
    const QMap<QString, qint64> after = pooledThreadsRunTime();
    for (const QString &thread : paintThreads)
    for (const QString &thread : paintThreads)
        QVERIFY2(before.value(thread) == after.value(thread), "the overlay's draw used the paint threads");
    for (QWidget *panel : panels)
        QVERIFY(blends(shown(win.get(), panel->geometry().center()), Qt::green, Qt::yellow, overlay->Transparency()));
    QVERIFY(blends(shown(win.get(), QPoint(10, 10)), Qt::red, Qt::blue, overlay->Transparency()));
    fade->stop();
}

// A main window fades its content area: the picture is of it and the overlay lies over it, and the
// menu bar, which a page switch leaves as it is, is not drawn again at every step.
void tst_fade::mainWindowFadesItsContentArea()
{
    QMainWindow win;
    win.menuBar()->addMenu(QStringLiteral("File"));
    win.setCentralWidget(colouredWindow(Qt::red));
    win.resize(300, 240);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QCoreApplication::processEvents();
    const QRect content = win.centralWidget()->geometry();
    QVERIFY(content.top() > 0);
    PaintCount count;
    win.menuBar()->installEventFilter(&count);
    QPointer<FadeTransition> fade = new FadeTransition(&win);
    QVERIFY(fade->overlay);
    QCOMPARE(fade->overlay->geometry(), content);
    QCOMPARE(fade->cgimage.size(), content.size() * win.devicePixelRatioF());
    QCOMPARE(fade->cgimage.pixelColor(0, 0), QColor(Qt::red));
    paint(win.centralWidget(), Qt::blue);
    fade->Perform(0.2);
    QTRY_VERIFY(fade.isNull());
    QCOMPARE(count.paints, 0);
    QVERIFY(QTest::qWaitFor([&] { return shown(&win, content.center()) == QColor(Qt::blue); }, kSlowStepMs));
}

// The window draws its own picture; web views, which the window only composes, are in it as shown.
void tst_fade::pictureHoldsTheWebViews()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    auto *view = new QWebEngineView(win.get());
    view->setGeometry(50, 50, 200, 100);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->setHtml(QStringLiteral("<html><body style='margin:0;background:#00ff00'></body></html>"));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QVERIFY(loaded.wait(kSlowStepMs));
    // Drawn once the engine has sent its first frame.
    QVERIFY(QTest::qWaitFor([&] { return view->grab().toImage().pixelColor(100, 50) == QColor(Qt::green); }, kSlowStepMs));
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    QVERIFY(fade->overlay);
    QCOMPARE(fade->cgimage.pixelColor(150, 100), QColor(Qt::green));
    QCOMPARE(fade->cgimage.pixelColor(10, 10), QColor(Qt::red));
    fade->stop();
}

// The picture is what the window last drew: taken without drawing the window and its controls again,
// which on a full window costs as much as a frame, in the handler that switches the page.
void tst_fade::pictureTakenWithoutDrawingAgain()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    auto *button = new QPushButton(QStringLiteral("Verify"), win.get());
    button->setGeometry(100, 80, 100, 30);
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QCoreApplication::processEvents(); // anything the showing still had to draw
    PaintCount count;
    win->installEventFilter(&count);
    button->installEventFilter(&count);
    QPointer<FadeTransition> fade = new FadeTransition(win.get());
    win->removeEventFilter(&count);
    button->removeEventFilter(&count);
    QVERIFY(fade->overlay);
    QCOMPARE(count.paints, 0);
    QCOMPARE(fade->cgimage.pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(fade->cgimage.pixelColor(105, 95), button->grab().toImage().pixelColor(5, 15));
    fade->stop();
}

// Every fade's picture goes into the same memory the window keeps (no fresh picture of the whole
// window in the click), and still shows the window as it looked at that fade, also once the window
// has changed size.
void tst_fade::picturesGoIntoTheWindowsOwnMemory()
{
    std::unique_ptr<QWidget> win(colouredWindow(Qt::red));
    FadeTransition::prepare(win.get());
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QCoreApplication::processEvents();
    const auto fadeShows = [&](QColor c, QSize size, const uchar *memory) {
        QPointer<FadeTransition> fade = new FadeTransition(win.get());
        const bool ok = fade->overlay && fade->cgimage.size() == size * win->devicePixelRatioF()
                        && (!c.isValid() || (fade->cgimage.pixelColor(size.width() - 1, size.height() - 1) == c && fade->cgimage.pixelColor(0, 0) == c))
                        && (!memory || fade->cgimage.constBits() == memory);
        const uchar *bits = fade->cgimage.constBits();
        fade->Perform(0.5);
        if (!ok)
            qWarning("picture %dx%d, %s", fade->cgimage.width(), fade->cgimage.height(), qPrintable(fade->cgimage.pixelColor(0, 0).name()));
        return ok ? bits : nullptr;
    };
    const uchar *memory = fadeShows(Qt::red, QSize(300, 200), nullptr);
    QVERIFY(memory);
    // What the window last drew, as the fade takes it.
    const auto drawn = [&](QColor c) {
        QPaintDevice *device = win->backingStore() ? win->backingStore()->paintDevice() : nullptr;
        return device && device->devType() == QInternal::Image && static_cast<QImage *>(device)->pixelColor(150, 100) == c;
    };
    paint(win.get(), Qt::blue);
    QVERIFY(QTest::qWaitFor([&] { return win->findChildren<FadeTransitionWindow *>().isEmpty() && drawn(Qt::blue); }, kSlowStepMs));
    QCOMPARE(fadeShows(Qt::blue, QSize(300, 200), memory), memory);
    // A fade over one still running (what the window shows is the running one's overlay): that one
    // gives the memory back first.
    paint(win.get(), Qt::green);
    QCOMPARE(fadeShows(QColor(), QSize(300, 200), memory), memory);
    QVERIFY(QTest::qWaitFor([&] { return win->findChildren<FadeTransitionWindow *>().isEmpty() && drawn(Qt::green); }, kSlowStepMs));
    win->resize(400, 250);
    QVERIFY(QTest::qWaitFor([&] { return win->backingStore() && win->backingStore()->size() == QSize(400, 250) && drawn(Qt::green); }, kSlowStepMs));
    QVERIFY(fadeShows(Qt::green, QSize(400, 250), nullptr));
}

void tst_fade::crossFadeDrawsAsThePainter_data()
{
    QTest::addColumn<int>("alpha");
    for (int alpha : {0, 1, 77, 128, 200, 254, 255})
        QTest::newRow(qPrintable(QString::number(alpha))) << alpha;
}

// A step's pixels, a few at a time and one by one at a line's end, are what the painter draws at
// that opacity (a step of 1/255 either way), and opaque.
void tst_fade::crossFadeDrawsAsThePainter()
{
    QFETCH(int, alpha);
    const int n = 37;
    QImage picture(n, 1, QImage::Format_RGB32), beneath(n, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < n; ++x) {
        picture.setPixel(x, 0, qRgb(x * 7 % 256, 255 - x * 5, x * 61 % 256));
        beneath.setPixel(x, 0, qRgb(255 - x * 3, x * 29 % 256, x % 2 ? 255 : 0));
    }
    QImage painted = beneath.copy();
    {
        QPainter p(&painted);
        p.setOpacity(alpha / 255.0);
        p.drawImage(0, 0, picture);
    }
    QImage faded(n, 1, QImage::Format_ARGB32_Premultiplied);
    FadePixels::crossFade(reinterpret_cast<quint32 *>(faded.scanLine(0)), reinterpret_cast<const quint32 *>(picture.constScanLine(0)),
                          reinterpret_cast<const quint32 *>(beneath.constScanLine(0)), n, alpha);
    for (int x = 0; x < n; ++x) {
        const QRgb a = painted.pixel(x, 0), b = faded.pixel(x, 0);
        QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 1 && qAbs(qGreen(a) - qGreen(b)) <= 1 && qAbs(qBlue(a) - qBlue(b)) <= 1 && qAlpha(b) == 255,
                 qPrintable(QStringLiteral("pixel %1: %2 drawn, %3 faded").arg(x).arg(a, 8, 16).arg(b, 8, 16)));
    }
}

// On a real X server with a window manager, where drawing and the loop's timing are as users meet
// them.
int main(int argc, char **argv)
{
    if (!PrivateDesktop::inside("QUILLORA_FADE_ON_X"))
        return PrivateDesktop::runAgain("QUILLORA_FADE_ON_X", argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_fade t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_fade.moc"
