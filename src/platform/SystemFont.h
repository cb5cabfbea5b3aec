#pragma once
// The face the layouts call the system font. They were drawn for Helvetica; Liberation Sans (or
// Arimo) has its metrics, so captions fit the boxes the layouts give them.
#include <QFont>

namespace SystemFont {

// The layouts' text size where a control gives none, in pixels.
constexpr int DefaultPixelSize = 13;

// The face at a pixel size (0: the default size).
QFont font(int pixelSize = 0, bool bold = false);

// Makes it the application's font, so every window draws its texts in it.
void install();

} // namespace SystemFont
