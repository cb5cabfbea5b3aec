#include "controls/FadeTransition.h"

#include "controls/FadeTransitionWindow.h"

#include <QBackingStore>
#include <QPainter>
#include <QWebEngineView>
#include <QWidget>
#include <cmath>

namespace {

// Whether the picture has drawn pixels across the area (a few samples): a web view the window
// composes on top of its own drawing leaves a clear hole there.
bool drawnAt(const QImage &picture, const QRect &area)
{
    if (!picture.hasAlphaChannel())
        return true;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            if (qAlpha(picture.pixel(area.left() + area.width() * i / 4, area.top() + area.height() * j / 4)) != 0)
                return true;
    return false;
}

// The window as it shows: what it last drew, copied from its own backing store, with its web
// views' last frames where the window only composes them. No round trip to the display server and
// no drawing of every widget again. A window that has no such store yet, or one drawn see-through,
// whose store holds its pixels before the display composes them, draws itself.
QImage windowPicture(QWidget *w)
{
    const bool plain = w->isVisible() && !w->testAttribute(Qt::WA_TranslucentBackground);
    QBackingStore *store = plain ? w->backingStore() : nullptr;
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    const QImage *held = device && device->devType() == QInternal::Image ? static_cast<QImage *>(device) : nullptr;
    const qreal scale = w->devicePixelRatioF();
    const QRect area(QPoint(0, 0), w->size() * scale);
    if (!held || held->isNull() || !held->rect().contains(area))
        return w->grab().toImage();
    QImage picture = held->copy(area);
    picture.setDevicePixelRatio(scale);
    QPainter p;
    for (QWebEngineView *view : w->findChildren<QWebEngineView *>()) {
        if (!view->isVisible())
            continue;
        const QRect part = QRect(view->mapTo(w, QPoint(0, 0)), view->size()) & w->rect();
        if (part.isEmpty() || drawnAt(picture, QRect(part.topLeft() * scale, part.size() * scale)))
            continue;
        if (!p.isActive())
            p.begin(&picture);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(part.topLeft(), view->grab(QRect(part.topLeft() - view->mapTo(w, QPoint(0, 0)), part.size())));
    }
    return picture;
}

} // namespace

FadeTransition::FadeTransition(QWidget *w) : QTimer(w)
{
    setSingleShot(true);
    setTimerType(Qt::PreciseTimer);
    connect(this, &QTimer::timeout, this, &FadeTransition::Action);
    Constructor(w);
}

FadeTransition::~FadeTransition()
{
    delete overlay.data();
}

void FadeTransition::Constructor(QWidget *w)
{
    QTimer::stop();
    if (!w)
        return;
    try {
        win = w;
        // A fade still running is in the picture as the user sees it, and then goes, so that one
        // overlay stands at a time.
        QImage picture = windowPicture(w);
        for (FadeTransition *running : w->findChildren<FadeTransition *>(Qt::FindDirectChildrenOnly))
            if (running != this && running->overlay)
                running->stop();
        if (picture.isNull())
            return;
        // The picture made opaque, over black: whatever alpha the window has, the overlay covers.
        // Premultiplied pixels are their colour over black already, and change in place.
        if (picture.format() == QImage::Format_ARGB32_Premultiplied) {
            for (int y = 0; y < picture.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x)
                    line[x] |= 0xff000000u;
            }
            picture.reinterpretAsFormat(QImage::Format_RGB32);
        } else if (picture.hasAlphaChannel()) {
            QImage opaque(picture.size(), QImage::Format_RGB32);
            opaque.fill(Qt::black);
            QPainter p(&opaque);
            p.drawImage(0, 0, picture);
            p.end();
            opaque.setDevicePixelRatio(picture.devicePixelRatio());
            picture = opaque;
        }
        cgimage = picture;
        pic = QPixmap::fromImage(picture);
        const QPixmap &shown = pic;
        if (cgimage.isNull() || pic.isNull())
            return;
        overlay = new FadeTransitionWindow(w);
        if (overlay->Create(0, 0, w->width(), w->height()) != 0) {
            delete overlay.data();
            cgimage = QImage();
            win = nullptr;
            return;
        }
        overlay->setIgnoreClicks(true);
        overlay->Show();
        overlay->DrawPicture(shown, QRect(0, 0, w->width(), w->height()));
    } catch (...) {
        // A fade that cannot be prepared is no reason to disturb the page switch.
    }
}

void FadeTransition::Perform(double seconds)
{
    duration = qMax(0, int(std::lround(seconds * 1000)));
    counter = duration;
    if (overlay) {
        Lock = this;
        clock.start();
        scheduleNext();
    } else {
        // Nothing to fade: the caller's pointer was the only reference.
        deleteLater();
    }
}

void FadeTransition::scheduleNext()
{
    // The next 10 ms mark, or the end when it comes first: the last step comes on time.
    const qint64 elapsed = clock.elapsed();
    const qint64 mark = qMin<qint64>((elapsed / 10 + 1) * 10, duration);
    start(int(qMax<qint64>(0, mark - elapsed)));
}

void FadeTransition::Action()
{
    if (!overlay) {
        QTimer::stop();
        release();
        return;
    }
    const qint64 elapsed = clock.elapsed();
    // What is left at the last 10 ms mark passed; steps the loop was too busy for are skipped.
    counter = elapsed >= duration ? 0 : int(duration - elapsed / 10 * 10);
    overlay->setTransparency(counter / 1000.0);
    if (counter == 0)
        stop();
    else
        scheduleNext();
}

void FadeTransition::stop()
{
    delete overlay.data();
    cgimage = QImage();
    pic = QPixmap();
    QTimer::stop();
    release();
}

void FadeTransition::release()
{
    if (Lock) {
        Lock = nullptr;
        deleteLater();
    }
}
