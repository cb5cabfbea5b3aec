#pragma once
// Gives a test the screen of a desktop instead of the offscreen platform's small default: its size
// and, where asked, frames drawn around the windows. Call before the application object exists.
#include <QString>

namespace DesktopScreen {

// Writes the screen's description into folder and points the offscreen platform at it.
bool use(const QString &folder, int width, int height, bool frames);

} // namespace DesktopScreen
