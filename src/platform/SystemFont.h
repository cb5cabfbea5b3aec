#pragma once
// The face the layouts call the system font. They were drawn for Helvetica; Liberation Sans (or
// Arimo) has its metrics, so captions fit the boxes the layouts give them.
#include <QFont>

namespace SystemFont {

// The layouts' text size where a control gives none, in pixels.
constexpr int DefaultPixelSize = 13;
// The small system font's size, in pixels.
constexpr int SmallPixelSize = 11;

// The desktop font size, in points, that the layouts' size stands for: what desktops give their
// text unless the user asks for larger.
constexpr double UsualDesktopPoints = 11.0;

// The size texts without one of their own take: the layouts' under a desktop font of the usual
// size or smaller, larger in proportion under a larger one.
int pixelSize();

// The face at a pixel size (0: the system font's size).
QFont font(int pixelSize = 0, bool bold = false);

// A control's font at the small size (its family, weight and style kept). Sized in pixels: the
// application's font has no point size.
QFont small(const QFont &base);

// Whether the font database has the family; asked of the database once per family until the
// installed fonts change (every control paint asks, and each question goes to fontconfig).
bool hasFamily(const QString &family);

// Takes the desktop's font size from the application's font as the toolkit set it, then makes
// the face at that size the application's font, so every window draws its texts in it.
void install();

} // namespace SystemFont
