/*
 * Draws twelve spokes around the widget's centre in the palette's text colour, each fainter the
 * further it lags behind the current step. A timer owned by the widget advances the step every 80
 * ms and asks for a repaint, running only while the widget is shown.
 */
#include "signin/ProgressWheel.h"

#include <QPainter>

namespace {
constexpr int kSpokes = 12;
}

ProgressWheel::ProgressWheel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    spin.setInterval(80);
    connect(&spin, &QTimer::timeout, this, [this] {
        step = (step + 1) % kSpokes;
        update();
    });
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(qMax<qreal>(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = base;
        // the spoke at the current step is darkest, the ones behind it fade out
        const int age = (step - i + kSpokes) % kSpokes;
        // Dividing by 14 rather than 12 keeps the oldest spoke (age 11) at alpha 3/14 ≈ 0.21
        // instead of 1/12.
        c.setAlphaF(1.0 - age / qreal(kSpokes + 2));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
        p.restore();
    }
}

void ProgressWheel::showEvent(QShowEvent *)
{
    spin.start();
}

void ProgressWheel::hideEvent(QHideEvent *)
{
    spin.stop();
}
