#pragma once
// The picture a window last drew, straight from its own backing store, without drawing anything
// again or asking the display server.
#include <QImage>

class QWidget;

namespace WindowStore {

// The window's backing store as a picture in memory; null when it keeps none, or before the
// window has drawn for the first time (shown but not yet exposed, or started minimized): with
// high-DPI scaling on, the toolkit's store reads through a null picture then.
QImage *picture(QWidget *window);

} // namespace WindowStore
