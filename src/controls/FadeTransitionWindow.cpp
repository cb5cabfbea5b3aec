#include "controls/FadeTransitionWindow.h"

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
    repaint();
}

void FadeTransitionWindow::setTransparency(double value)
{
    opacity = qBound(0.0, value, 1.0);
    repaint();
}

void FadeTransitionWindow::paintEvent(QPaintEvent *)
{
    if (picture.isNull() || opacity <= 0.0)
        return;
    QPainter p(this);
    p.setOpacity(opacity);
    p.drawImage(pictureRect, picture);
}
