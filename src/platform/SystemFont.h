#pragma once
// The face the layouts call the system font. They were drawn for Helvetica; Liberation Sans (or
// Arimo) has its metrics, so captions fit the boxes the layouts give them.
#include <QFont>

namespace SystemFont {

// The layouts' text size where a control gives none, in pixels.
constexpr int DefaultPixelSize = 13;
// The small system font's size, in pixels.
constexpr int SmallPixelSize = 11;

// The face at a pixel size (0: the default size).
QFont font(int pixelSize = 0, bool bold = false);

// A control's font at the small size (its family, weight and style kept). Sized in pixels: the
// application's font has no point size.
QFont small(const QFont &base);

// Whether the font database has the family; asked of the database once per family until the
// installed fonts change (every control paint asks, and each question goes to fontconfig).
bool hasFamily(const QString &family);

// Makes it the application's font, so every window draws its texts in it.
void install();

} // namespace SystemFont
