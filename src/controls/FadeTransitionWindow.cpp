#include "controls/FadeTransitionWindow.h"

#include <QPaintEvent>
#include <QPainter>

FadeTransitionWindow::FadeTransitionWindow(QWidget *window) : QWidget(window)
{
    hide();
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
    // Asynchronous: the steps of a fade come every 10 ms, and a synchronous repaint would flush the
    // whole window each time, however busy the loop already is.
    update();
}

void FadeTransitionWindow::paintEvent(QPaintEvent *event)
{
    if (picture.isNull() || opacity <= 0.0)
        return;
    QPainter p(this);
    p.setOpacity(opacity);
    // Only the part asked for: the rest of the window is not drawn again.
    const QRect part = event->rect() & pictureRect;
    const qreal scale = picture.devicePixelRatio();
    const QRectF source((part.topLeft() - pictureRect.topLeft()) * scale, part.size() * scale);
    p.drawImage(QRectF(part), picture, source);
}
