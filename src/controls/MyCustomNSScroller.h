#pragma once
// A vertical scroll bar drawn from pictures: the knob and its slot as three-slice stretches (a
// fixed cap at each end, the picture's middle row stretched between), the arrows from two-state
// pictures (normal left half, pressed right half). A part whose picture is missing, or that is
// not taller than its picture, is not drawn. Scrolling itself is the scroll bar's own.
#include <QPixmap>
#include <QRectF>
#include <QScrollBar>

class QWebEngineView;

class MyCustomNSScroller : public QScrollBar
{
    Q_OBJECT
public:
    explicit MyCustomNSScroller(QWidget *parent = nullptr);
    MyCustomNSScroller(int left, int top, int width, int height, QWidget *parent = nullptr);

    QColor BackColor;        // kept; not drawn
    QPixmap DecrArrowImage;
    QPixmap IncrArrowImage;
    QPixmap knobImage;
    QPixmap knobSlotImage;

    // The platform condition for dressing web views with these scrollers: the system's own
    // scroll bars are the classic, always shown kind (not transient overlay ones).
    static bool platformHasClassicScrollers();

    // Makes this the vertical scroller of a web view: the page's own scroll bars are hidden and
    // this one, along the view's right edge, follows and drives the page's scroll position. It
    // hides itself while the page needs no scrolling.
    void installOn(QWebEngineView *view);

    // Part rectangles: 0 the increment arrow, 1 the decrement arrow, 2 the knob, 3 the slot.
    QRectF rectForPart(int part) const;

    virtual void drawArrow(QPainter &g, int arrow, bool highlight);
    virtual void drawKnob(QPainter &g);
    virtual void drawKnobSlotInRect(QPainter &g, const QRectF &slotRect, bool highlight);

    // The rectangles of the last drawing (tests look at them).
    QRectF lastKnobRect() const { return knobRect; }
    QRectF lastIncrArrowRect() const { return IncrArrowRect; }
    QRectF lastDecrArrowRect() const { return DecrArrowRect; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawThreeSlice(QPainter &g, const QPixmap &picture, const QRectF &r);
    void askScrollRange(); // sets the range, the position and the visibility when the page answers
    QRectF DecrArrowRect;
    QRectF IncrArrowRect;
    QRectF knobRect;
    int pressedArrow = -1;
    int rangeAsked = 0; // only the latest answer counts
    bool pageLoading = false;
    bool pageLoaded = false;
    QWebEngineView *webView = nullptr;
};
