#include "controls/FadeTransition.h"

#include "controls/FadeTransitionWindow.h"

#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {

// The window's content as it shows on screen: read back from the display, which is much quicker
// than drawing every widget again (web views included). Where the display cannot give it (no
// native window yet, a platform without screens to read) or would lose its see-through parts,
// the widgets draw it.
QPixmap screenshot(QWidget *w)
{
    if (w->isVisible() && w->testAttribute(Qt::WA_WState_Created) && !w->testAttribute(Qt::WA_TranslucentBackground)) {
        if (QScreen *screen = w->screen()) {
            const QPixmap shot = screen->grabWindow(w->winId(), 0, 0, w->width(), w->height());
            if (!shot.isNull() && shot.size() == w->size() * w->devicePixelRatio())
                return shot;
        }
    }
    return w->grab();
}

} // namespace

FadeTransition::FadeTransition(QWidget *w) : QTimer(w)
{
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
        pic = screenshot(w);
        if (pic.isNull())
            return;
        // The screenshot made opaque: whatever alpha the grab had, the overlay covers. A grab
        // without alpha is used as it is: copying a window-sized picture twice held the loop.
        cgimage = pic.toImage();
        if (cgimage.isNull())
            return;
        if (cgimage.hasAlphaChannel()) {
            QImage opaque(cgimage.size(), QImage::Format_ARGB32_Premultiplied);
            opaque.fill(Qt::black);
            QPainter p(&opaque);
            p.drawImage(0, 0, cgimage);
            p.end();
            cgimage = opaque;
        }
        cgimage.setDevicePixelRatio(pic.devicePixelRatio());
        overlay = new FadeTransitionWindow(w);
        if (overlay->Create(0, 0, w->width(), w->height()) != 0) {
            delete overlay.data();
            cgimage = QImage();
            win = nullptr;
            return;
        }
        overlay->setIgnoreClicks(true);
        overlay->Show();
        overlay->DrawPicture(cgimage, QRect(0, 0, w->width(), w->height()));
    } catch (...) {
        // A fade that cannot be prepared is no reason to disturb the page switch.
    }
}

void FadeTransition::Perform(double seconds)
{
    counter = int(std::lround(seconds * 1000));
    if (overlay) {
        Lock = this;
        setInterval(10);
        setSingleShot(false);
        start();
    } else {
        // Nothing to fade: the caller's pointer was the only reference.
        deleteLater();
    }
}

void FadeTransition::Action()
{
    if (!overlay) {
        QTimer::stop();
        release();
        return;
    }
    counter = qMax(0, counter - 10);
    overlay->setTransparency(counter / 1000.0);
    if (counter == 0)
        stop();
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
