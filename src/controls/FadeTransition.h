#pragma once
// Cross-fades a window's change: a picture of the window as it looks now is laid over it, the
// caller changes the window underneath in the same handler, and the picture fades out over the
// given time. Create it with new and forget it: it keeps itself alive while it fades and deletes
// itself when the fade ends (or at once from Perform when there was nothing to fade). It is a
// child of the window, so it also goes with the window.
//
// The fade keeps the clock, not a count of ticks: each step shows the opacity the time since
// Perform calls for, steps the loop could not run in time are skipped, and the last one comes
// when the time is up. A step comes on the loop's turn after its mark, behind what the window
// still has to draw (timeout is the step). A window has one fade at a time: a new one ends the
// one still running.
//
// The picture is of the window's content area: a main window's menu bar and tool bars, which a
// page switch leaves as they are, stay out of it and are not covered. It goes into memory the
// window keeps for its fades, made once the window has its size, as does the overlay's copy of
// what lies beneath it: a fade then writes into pages already there instead of fresh pictures of
// the whole window, which cost most of the click's first pause. prepare() makes it for a window
// before its first fade; a window without it gets it from its first fade on.
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>

class FadeTransitionWindow;

class FadeTransition : public QTimer
{
    Q_OBJECT
public:
    explicit FadeTransition(QWidget *w);
    ~FadeTransition() override;

    QImage cgimage;                          // the picture drawn into the overlay, opaque
    int counter = 0;                         // milliseconds of the fade still to run, in 10 ms steps
    FadeTransition *Lock = nullptr;          // itself while fading
    QPointer<FadeTransitionWindow> overlay;  // the overlay, while there is one
    QImage pic;                              // the window as it looked (the same pixels)
    QPointer<QWidget> win;                   // the window being faded

    // Keeps picture memory for the window's fades from when it has its size on (and again after
    // it changes size).
    static void prepare(QWidget *window);

    // Starts a fade of the given length, if an overlay exists.
    void Perform(double seconds);
    // Ends the fade at once: the overlay goes, the timer stops and the fade deletes itself.
    void stop();

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    // One step: the opacity the clock calls for now.
    void Action();

private:
    void Constructor(QWidget *w);
    void release();
    void scheduleNext();

    QElapsedTimer clock; // since Perform
    int duration = 0;    // milliseconds
};
