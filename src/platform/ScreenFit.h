#pragma once
// Keeps windows whole on the screen: a window's frame (its title bar, menu bar and everything in
// it) lies in the available area of its screen when it opens, and when a window grows.
#include <QRect>

class QWidget;

namespace ScreenFit {

// Moves the window, and shrinks it where the area is smaller (never below its minimum size), so
// that its whole frame lies in the area.
void keepInside(QWidget *window, const QRect &area);
// The same, in the available area of the screen the window is on.
void keepOnScreen(QWidget *window);
// From now on every window of the program is kept on its screen when it is shown.
void install();

} // namespace ScreenFit
