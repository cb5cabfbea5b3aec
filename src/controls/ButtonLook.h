#pragma once
// The one look shared by the push button and the two toggles: a rounded box with a centred
// one-line caption.
#include <QColor>
#include <Qt>
#include <QString>

class QKeyEvent;
class QPainter;
class QWidget;

namespace ButtonLook {

void draw(QPainter &g, int width, int height, const QString &caption,
          const QColor &fill, const QColor &border, const QColor &textColor);
void drawNormal(QPainter &g, int width, int height, const QString &caption);
void drawClicked(QPainter &g, int width, int height, const QString &caption);

// The keyboard focus on a drawn control: a ring just inside its rounded box, in the theme's
// highlight colour. Drawn while the control has the focus and it came by the keyboard (Tab,
// Shift+Tab, a shortcut) or a key was pressed on it since: a mouse user sees the control as drawn.
void drawFocus(QPainter &g, const QWidget *control);
bool showsFocus(const QWidget *control);
// What the controls tell the focus look: how the focus came, and a key pressed on them.
void focusArrived(QWidget *control, Qt::FocusReason reason);
void keyPressed(QWidget *control);
// The keys that press a focused control: Space, Return and the keypad's Enter.
bool isPressKey(const QKeyEvent *e);

} // namespace ButtonLook
