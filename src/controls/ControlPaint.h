#pragma once
// Shared drawing steps of the owner-drawn controls: rounded boxes with the corner sizes given
// as the full arc width and height, and text measures in pixel-sized fonts.
#include <QFont>
#include <QRectF>
#include <QString>

class QColor;
class QPainter;

namespace ControlPaint {

// Fills the rounded rectangle (x, y, w, h); arcW and arcH are the corner arcs' full width and height.
void fillRoundRect(QPainter &p, const QColor &c, qreal x, qreal y, qreal w, qreal h, qreal arcW, qreal arcH);
// Outlines the same rounded rectangle with a one-pixel line inside its bounds.
void drawRoundRect(QPainter &p, const QColor &c, qreal x, qreal y, qreal w, qreal h, qreal arcW, qreal arcH);

// A font of the given family at a size in pixels (sizes are given as the original point sizes at 72 dpi).
QFont font(const QString &family, int pixelSize);

// Width of text on one line, in fractional pixels.
qreal stringWidth(const QFont &f, const QString &text);
// Height of text when wrapped at width, in whole pixels.
int stringHeight(const QFont &f, const QString &text, int width);

} // namespace ControlPaint
