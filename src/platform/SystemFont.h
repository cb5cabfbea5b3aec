#pragma once
// The face the layouts call the system font. They were drawn for Helvetica; Liberation Sans (or
// Arimo) has its metrics, so captions fit the boxes the layouts give them.
#include <QFont>

namespace SystemFont {

// The layouts' text size where a control gives none, in pixels.
constexpr int DefaultPixelSize = 13;

// The face at a pixel size (0: the default size).
QFont font(int pixelSize = 0, bool bold = false);

// Whether the font database has the family; asked of the database once per family until the
// installed fonts change (every control paint asks, and each question goes to fontconfig).
bool hasFamily(const QString &family);

// Makes it the application's font, so every window draws its texts in it.
void install();

} // namespace SystemFont
