#pragma once
// How the web views get into their window. Composed through a GL that the processor draws itself
// (llvmpipe and its kind, or no GL at all), every frame of the window is a whole-window upload,
// draw and copy, however little changed: a half-second fade over the web views then stalls the
// loop for tens of milliseconds a step. The raster engine draws only what changed.
#include <QString>

class QWidget;

namespace WebViewDrawing {

// Whether a GL renderer of this name is drawn by the processor (an empty name: no GL).
bool drawnByProcessor(const QString &renderer);

// The renderer of the GL this display offers, or empty when it offers none.
QString glRenderer();

// Call once the application object exists and before the first web view: picks the raster engine
// where the GL would be the processor's anyway. A backend or graphics API the user chose through
// the toolkit's own settings is left as it is. Returns whether the raster engine was picked.
bool choose();

// Call on a window that will hold web views, before it is first shown. Where they are composed
// through the GL, the window gets the surface they need from the start: otherwise the first web
// view makes the toolkit replace the window's native window a moment after the user first sees
// it, and a key pressed meanwhile is lost. Where the raster engine draws them, nothing changes.
void prepareWindow(QWidget *window);

} // namespace WebViewDrawing
