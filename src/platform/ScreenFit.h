#pragma once
// Keeps windows whole on the screen: a window's frame (its title bar, menu bar and everything in
// it) lies in the available area of its screen when it opens, and when a window grows.
#include <QRect>

class QWidget;

namespace ScreenFit {

// Moves the window, and shrinks it where the area is smaller (not below its minimum size), so
// that its whole frame lies in the area. A window that fits is left where it is.
void keepInside(QWidget *window, const QRect &area);
// From now on the window's minimum size gives way too where the area is smaller: for a window
// whose minimum is its design size, which some screens cannot hold whole.
void mayShrinkBelowMinimum(QWidget *window);
// The same, in the available area of the screen the window is on.
void keepOnScreen(QWidget *window);
// Where a window that places nothing itself opens: its frame centred over the window it belongs
// to, or, without one, on the available area of its screen. A window left where this put it has
// no place of its own, and is placed the same way again when it is shown.
void placeByDefault(QWidget *window);
// From now on every window of the program is placed by default when it has no place of its own,
// and kept on its screen: when it is shown, and again once the window system has framed it and
// the window it is centred over, unless the user has moved it since.
void install();

} // namespace ScreenFit
