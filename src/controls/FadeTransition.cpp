#include "controls/FadeTransition.h"

#include "controls/FadeTransitionWindow.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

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
        // The window draws itself, from what it holds, web views from their last frames: no
        // round trip to the display server. A fade still running is in the picture as the user
        // sees it, and then goes, so that one overlay stands at a time.
        pic = w->grab();
        for (FadeTransition *running : w->findChildren<FadeTransition *>(Qt::FindDirectChildrenOnly))
            if (running != this && running->overlay)
                running->stop();
        if (pic.isNull())
            return;
        // The picture made opaque: whatever alpha the window has, the overlay covers. A picture
        // without alpha is used as it is: copying a window-sized picture twice held the loop.
        QPixmap shown = pic;
        if (pic.hasAlphaChannel()) {
            QImage opaque(pic.size(), QImage::Format_ARGB32_Premultiplied);
            opaque.fill(Qt::black);
            QPainter p(&opaque);
            p.drawPixmap(0, 0, pic);
            p.end();
            opaque.setDevicePixelRatio(pic.devicePixelRatio());
            cgimage = opaque;
            shown = QPixmap::fromImage(cgimage);
        } else {
            cgimage = pic.toImage();
        }
        if (cgimage.isNull())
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
