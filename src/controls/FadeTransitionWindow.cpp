#include "controls/FadeTransitionWindow.h"

#include "controls/FadePixels.h"
#include "platform/WindowStore.h"

#include <QCoreApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstring>

namespace {

// Narrower than twice this, the copy is drawn whole.
constexpr int kLeastHalf = 200;

// Whether the window composes any control of its own from a texture (a Quick widget drawn through
// the GL, as web views are there, or a GL widget): such a control is not in the window's store.
bool composesTextures(QWidget *w)
{
    const bool rasterScenes = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
    for (QWidget *child : w->findChildren<QWidget *>()) {
        if (child->inherits("QOpenGLWidget") || child->inherits("QRhiWidget"))
            return true;
        if (auto *quick = qobject_cast<QQuickWidget *>(child); quick && !rasterScenes) {
            QSGRendererInterface *drawing = quick->quickWindow() ? quick->quickWindow()->rendererInterface() : nullptr;
            if (!drawing || drawing->graphicsApi() != QSGRendererInterface::Software)
                return true;
        }
    }
    return false;
}

} // namespace

FadeTransitionWindow::FadeTransitionWindow(QWidget *window) : QWidget(window)
{
    hide();
}

FadeTransitionWindow::~FadeTransitionWindow()
{
    if (returnMemory && !beneath.isNull())
        returnMemory(std::move(beneath));
}

int FadeTransitionWindow::Create(int left, int top, int width, int height)
{
    if (width <= 0 || height <= 0 || !parentWidget())
        return -1;
    setGeometry(left, top, width, height);
    return 0;
}

void FadeTransitionWindow::setIgnoreClicks(bool ignore)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
}

void FadeTransitionWindow::Show()
{
    QWidget *w = parentWidget();
    const QImage *store = WindowStore::picture(w);
    retained = store && store->depth() == 32 && !w->testAttribute(Qt::WA_TranslucentBackground) && !composesTextures(w);
    if (retained) {
        const qreal scale = devicePixelRatioF();
        beneath = takeMemory ? takeMemory(size() * scale, store->format()) : QImage(size() * scale, store->format());
        beneath.setDevicePixelRatio(scale);
        stale = rect();
        // Opaque while the picture covers all: the window draws nothing beneath until the copy.
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }
    raise();
    show();
}

void FadeTransitionWindow::DrawPicture(const QImage &image, const QRect &rect)
{
    picture = image;
    pictureRect = rect;
    update();
}

void FadeTransitionWindow::setTransparency(double value)
{
    const double next = qBound(0.0, value, 1.0);
    if (next == opacity)
        return;
    opacity = next;
    if (!retained || !isVisible()) {
        // The window draws beneath at every step: left to the loop, which draws once however
        // many steps and changes came meanwhile.
        update();
        return;
    }
    // What the window still has to draw goes first, and is copied; then the step is drawn from
    // the copy alone, the overlay opaque for that moment so that nothing beneath is drawn again.
    drawBeneath(true);
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
    stepping = true;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    repaint();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    stepping = false;
}

void FadeTransitionWindow::drawBeneath(bool whole)
{
    QWidget *w = parentWidget();
    if (stale.isEmpty() || !w || !isVisible()) {
        drawQueued = false;
        return;
    }
    const bool first = stale == QRegion(rect());
    if (first) {
        // What the window still has to draw goes into the copy as it is drawn below: the overlay,
        // covering all until then, takes that drawing now, instead of the window drawing it again
        // after the copy.
        drawQueued = true;
        QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
    }
    drawQueued = false;
    // Unless a step needs all of it now, the copy is drawn in two halves on two turns of the loop,
    // so that neither holds the loop as long as the whole (a web view's new frame often comes in
    // the same turn). The picture still covers all in between.
    QRegion part = stale;
    if (!whole && first && width() >= 2 * kLeastHalf)
        part = QRect(0, 0, width() / 2, height());
    // The window draws itself into the copy with the overlay left out: see-through, so that what
    // lies beneath is drawn, and drawing nothing itself; see-through from then on, so that the
    // window draws every change beneath it into its store, where the overlay copies it.
    const QRegion source = part.translated(pos());
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    drawingBeneath = true;
    w->render(&beneath, source.boundingRect().topLeft() - pos(), source, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    drawingBeneath = false;
    stale -= part;
    if (!stale.isEmpty()) {
        drawQueued = true;
        QTimer::singleShot(0, this, [this] { drawBeneath(false); });
    }
}

void FadeTransitionWindow::copyBeneath(const QRegion &part)
{
    // Drawn into the window's store just now, beneath the overlay, which the window draws last.
    QImage *store = WindowStore::picture(window());
    if (!store || store->format() != beneath.format()) {
        stale = rect();
        return;
    }
    const qreal scale = beneath.devicePixelRatio();
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    for (const QRect &r : part) {
        const QRect to(r.topLeft() * scale, r.size() * scale);
        const QRect from(to.topLeft() + origin * scale, to.size());
        const QRect inStore = from & store->rect();
        if (inStore != from || !beneath.rect().contains(to))
            continue;
        for (int y = 0; y < to.height(); ++y)
            std::memcpy(beneath.scanLine(to.top() + y) + qsizetype(to.left()) * 4,
                        store->constScanLine(from.top() + y) + qsizetype(from.left()) * 4, size_t(to.width()) * 4);
        stale -= r;
    }
}

bool FadeTransitionWindow::crossFadeInto(QImage &store, const QRegion &region)
{
    // A step's whole draw in one pass over its pixels: the picture at the step's opacity over the
    // copy, written straight into the window's store, where this draw goes anyway.
    const qreal scale = beneath.devicePixelRatio();
    if (picture.isNull() || picture.depth() != 32 || picture.devicePixelRatio() != scale || store.depth() != 32
        || pictureRect.topLeft() != QPoint(0, 0) || !pictureRect.contains(region.boundingRect()))
        return false;
    const QPoint origin = mapTo(window(), QPoint(0, 0)) * scale;
    const int alpha = qRound(opacity * 255);
    for (const QRect &r : region) {
        const QRect at(r.topLeft() * scale, r.size() * scale);
        if (!beneath.rect().contains(at) || !picture.rect().contains(at) || !store.rect().contains(at.translated(origin)))
            return false;
    }
    for (const QRect &r : region) {
        const QRect at(r.topLeft() * scale, r.size() * scale);
        for (int y = at.top(); y <= at.bottom(); ++y)
            FadePixels::crossFade(reinterpret_cast<quint32 *>(store.scanLine(y + origin.y())) + at.left() + origin.x(),
                                  reinterpret_cast<const quint32 *>(picture.constScanLine(y)) + at.left(),
                                  reinterpret_cast<const quint32 *>(beneath.constScanLine(y)) + at.left(), at.width(), alpha);
    }
    return true;
}

void FadeTransitionWindow::paintEvent(QPaintEvent *event)
{
    if (drawingBeneath)
        return;
    QPainter p(this);
    const QRect part = event->rect() & pictureRect;
    if (retained) {
        QImage *store = WindowStore::picture(window());
        const bool toStore = store && p.paintEngine() && p.paintEngine()->paintDevice() == store;
        if (toStore && stepping && crossFadeInto(*store, event->region()))
            return;
        if (toStore && stepping) {
            // Nothing beneath was drawn: what lies there comes from the copy.
            const qreal scale = beneath.devicePixelRatio();
            const QRect r = event->rect();
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(r), beneath, QRectF(QPointF(r.topLeft()) * scale, QSizeF(r.size()) * scale));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (!stale.isEmpty()) {
            // The copy not whole yet: where there is one (a half drawn already), what the window
            // drew beneath is copied as always; where there is none, nothing beneath was drawn
            // while the overlay was opaque, or is drawn into the copy when its turn comes.
            if (toStore)
                copyBeneath(event->region() - stale);
            if (part != event->rect())
                p.fillRect(event->rect(), Qt::black);
            if (toStore && !drawQueued) {
                drawQueued = true;
                QTimer::singleShot(0, this, [this] { drawBeneath(false); });
            }
        } else if (toStore) {
            copyBeneath(event->region());
            // Drawn as a step draws: the painter would hand a tall part to its thread pool and wait.
            if (crossFadeInto(*store, event->region()))
                return;
        }
    }
    if (picture.isNull() || opacity <= 0.0 || part.isEmpty())
        return;
    p.setOpacity(opacity);
    // Only the part asked for: the rest of the window is not drawn again.
    const qreal scale = picture.devicePixelRatio();
    const QRectF source((part.topLeft() - pictureRect.topLeft()) * scale, part.size() * scale);
    p.drawImage(QRectF(part), picture, source);
}
