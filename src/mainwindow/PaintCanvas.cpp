/*
 * Draws the backdrop at the top-left corner when one is set, then lets the owner draw over it
 * through Paint with the same painter.
 */
#include "mainwindow/PaintCanvas.h"

#include <QPainter>

PaintCanvas::PaintCanvas(QWidget *parent)
    : QWidget(parent)
{
}

void PaintCanvas::setBackdrop(const QPixmap &picture)
{
    backdrop = picture;
    update();
}

void PaintCanvas::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (!backdrop.isNull())
        g.drawPixmap(0, 0, backdrop);
    emit Paint(g);
}
