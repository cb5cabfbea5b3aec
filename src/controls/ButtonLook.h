#pragma once
// The one look shared by the push button and the two toggles: a rounded box with a centred
// one-line caption.
#include <QColor>
#include <QString>

class QPainter;

namespace ButtonLook {

void draw(QPainter &g, int width, int height, const QString &caption,
          const QColor &fill, const QColor &border, const QColor &textColor);
void drawNormal(QPainter &g, int width, int height, const QString &caption);
void drawClicked(QPainter &g, int width, int height, const QString &caption);

} // namespace ButtonLook
