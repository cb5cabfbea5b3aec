#include "controls/MyCustomNSScroller.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cmath>

MyCustomNSScroller::MyCustomNSScroller(QWidget *parent) : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

MyCustomNSScroller::MyCustomNSScroller(int left, int top, int width, int height, QWidget *parent)
    : MyCustomNSScroller(parent)
{
    setGeometry(left, top, width, height);
}

bool MyCustomNSScroller::platformHasClassicScrollers()
{
    return !QApplication::style()->styleHint(QStyle::SH_ScrollBar_Transient);
}

QRectF MyCustomNSScroller::rectForPart(int part) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QStyle::SubControl sc = QStyle::SC_None;
    switch (part) {
    case 0: sc = QStyle::SC_ScrollBarAddLine; break;
    case 1: sc = QStyle::SC_ScrollBarSubLine; break;
    case 2: sc = QStyle::SC_ScrollBarSlider; break;
    case 3: sc = QStyle::SC_ScrollBarGroove; break;
    default: return QRectF();
    }
    return style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, this);
}

void MyCustomNSScroller::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    drawKnobSlotInRect(g, rectForPart(3), false);
    if (maximum() > minimum())
        drawKnob(g);
    drawArrow(g, 1, pressedArrow == 1);
    drawArrow(g, 0, pressedArrow == 0);
}

void MyCustomNSScroller::drawThreeSlice(QPainter &g, const QPixmap &picture, const QRectF &r)
{
    if (picture.isNull())
        return;
    // Sizes in points; a picture drawn at twice the pixels is read at its own (d a point).
    const qreal d = picture.devicePixelRatio();
    const int iw = int(picture.width() / d);
    const int ih = int(picture.height() / d);
    const int H = int(r.height());
    const int cap = ih / 2;
    if (!(ih < H))
        return;
    const qreal x = r.x(), y = r.y();
    g.drawPixmap(QRectF(x, y, iw, cap), picture, QRectF(0, 0, iw * d, cap * d));
    g.drawPixmap(QRectF(x, y + cap, iw, H - 2 * cap), picture, QRectF(0, cap * d, iw * d, 1));
    g.drawPixmap(QRectF(x, y + H - cap, iw, cap), picture, QRectF(0, (ih - cap) * d, iw * d, cap * d));
}

void MyCustomNSScroller::drawKnob(QPainter &g)
{
    knobRect = rectForPart(2);
    drawThreeSlice(g, knobImage, knobRect);
}

void MyCustomNSScroller::drawKnobSlotInRect(QPainter &g, const QRectF &slotRect, bool /*highlight*/)
{
    drawThreeSlice(g, knobSlotImage, slotRect);
}

void MyCustomNSScroller::drawArrow(QPainter &g, int arrow, bool highlight)
{
    const QPixmap *picture = nullptr;
    QRectF *rect = nullptr;
    if (arrow == 0) {
        picture = &IncrArrowImage;
        rect = &IncrArrowRect;
    } else if (arrow == 1) {
        picture = &DecrArrowImage;
        rect = &DecrArrowRect;
    } else {
        return;
    }
    if (picture->isNull())
        return;
    *rect = rectForPart(arrow);
    const qreal d = picture->devicePixelRatio();
    const int iw = int(picture->width() / d);
    const int ih = int(picture->height() / d);
    const int sx = highlight ? iw / 2 : 0;
    // Unscaled; the pressed half lands at the arrow's origin and nothing is drawn after it.
    g.save();
    g.setClipRect(rect->toAlignedRect());
    g.drawPixmap(QRectF(rect->x(), rect->y(), iw, ih), *picture, QRectF(sx * d, 0, iw * d, ih * d));
    g.restore();
}

void MyCustomNSScroller::mousePressEvent(QMouseEvent *e)
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QStyle::SubControl hit = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, e->position().toPoint(), this);
    pressedArrow = hit == QStyle::SC_ScrollBarAddLine ? 0 : hit == QStyle::SC_ScrollBarSubLine ? 1 : -1;
    QScrollBar::mousePressEvent(e);
    update();
}

void MyCustomNSScroller::mouseReleaseEvent(QMouseEvent *e)
{
    pressedArrow = -1;
    QScrollBar::mouseReleaseEvent(e);
    update();
}

void MyCustomNSScroller::installOn(QWebEngineView *view)
{
    if (!view || webView)
        return;
    webView = view;
    setParent(view);
    const int w = width() > 0 ? width() : 15;
    setGeometry(view->width() - w, 0, w, view->height());
    view->installEventFilter(this);

    QWebEnginePage *page = view->page();
    // The page's own vertical scroll bar gives way to this one: drawn in nothing, it keeps its
    // place along the right edge, so the page is laid out in the width this one leaves.
    // The engine draws that bar in whole device pixels: the width asked for is rounded up to them,
    // so that at a fractional scale no page column lies under this one.
    const qreal dpr = view->devicePixelRatioF() > 0 ? view->devicePixelRatioF() : 1.0;
    const QString reserved = QString::number(std::ceil(w * dpr - 0.001) / dpr, 'f', 4);
    QWebEngineScript hide;
    hide.setName(QStringLiteral("quillora-scroller"));
    hide.setInjectionPoint(QWebEngineScript::DocumentReady);
    hide.setWorldId(QWebEngineScript::ApplicationWorld);
    hide.setRunsOnSubFrames(false);
    hide.setSourceCode(QStringLiteral(
        "(function(){var s=document.createElement('style');"
        "s.textContent='::-webkit-scrollbar{width:%1px!important;height:0!important;background:transparent!important;}"
        "::-webkit-scrollbar-thumb,::-webkit-scrollbar-track{background:transparent!important;}';"
        "(document.head||document.documentElement).appendChild(s);})();").arg(reserved));
    page->scripts().insert(hide);

    auto sync = [this, page] {
        if (!webView)
            return;
        const qreal zoom = page->zoomFactor() > 0 ? page->zoomFactor() : 1.0;
        const QSignalBlocker block(this);
        setPageStep(webView->height());
        setSingleStep(qMax(1, int(40 * zoom)));
        setValue(int(std::lround(page->scrollPosition().y() / webView->devicePixelRatioF())));
        askScrollRange();
    };
    // Nothing is asked of a page while it loads, nor before its first load: a script run then
    // would set the page up on its own.
    connect(page, &QWebEnginePage::loadStarted, this, [this] { pageLoading = true; });
    connect(page, &QWebEnginePage::loadFinished, this, [this] { pageLoading = false; pageLoaded = true; });
    connect(page, &QWebEnginePage::contentsSizeChanged, this, sync);
    connect(page, &QWebEnginePage::scrollPositionChanged, this, sync);
    connect(page, &QWebEnginePage::loadFinished, this, sync);
    connect(this, &QScrollBar::valueChanged, this, [page](int value) {
        const qreal zoom = page->zoomFactor() > 0 ? page->zoomFactor() : 1.0;
        page->runJavaScript(QStringLiteral("window.scrollTo(window.scrollX, %1);").arg(value / zoom),
                            QWebEngineScript::ApplicationWorld);
    });
    sync();
}

void MyCustomNSScroller::askScrollRange()
{
    // The page's own scroll range, not its rounded height against the view's: at a fractional
    // scale the two differ by a pixel on a page that does not scroll.
    if (pageLoading || !pageLoaded)
        return;
    const int asked = ++rangeAsked;
    QPointer<MyCustomNSScroller> self(this);
    webView->page()->runJavaScript(
        QStringLiteral("(function(){var e=document.scrollingElement||document.documentElement;"
                       "return e?Math.max(0,e.scrollHeight-e.clientHeight):0;})()"),
        QWebEngineScript::ApplicationWorld, [self, asked](const QVariant &range) {
            if (!self || !self->webView || asked != self->rangeAsked)
                return;
            const qreal zoom = self->webView->page()->zoomFactor() > 0 ? self->webView->page()->zoomFactor() : 1.0;
            // In the page's pixels; the view's are the zoom's multiple of them.
            const int maxValue = qMax(0, int(std::lround(range.toDouble() * zoom)));
            const QSignalBlocker block(self.data());
            const int value = int(std::lround(self->webView->page()->scrollPosition().y() / self->webView->devicePixelRatioF()));
            self->setRange(0, maxValue);
            self->setValue(value);
            // Shown only while there is something to scroll.
            self->setVisible(maxValue > 0);
            self->raise();
        });
}

bool MyCustomNSScroller::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == webView && event->type() == QEvent::Resize) {
        setGeometry(webView->width() - width(), 0, width(), webView->height());
        setPageStep(webView->height());
        askScrollRange();
    }
    return QScrollBar::eventFilter(watched, event);
}
