#pragma once
// Colours for a window that has a background of its own: a desktop's dark theme gives light text,
// a light one dark text, and either is unreadable on a background the theme did not choose. Such a
// window takes a whole palette made for its background, so that every text on it, whether the
// window or the theme draws it, keeps a contrast of at least 4.5:1.
#include <QColor>
#include <QPalette>

class QWidget;

namespace FixedPalette {

// The least contrast a text keeps with its background.
inline constexpr double kLeastContrast = 4.5;

// The contrast ratio of two colours, from 1 (the same) to 21 (black and white).
double contrast(const QColor &a, const QColor &b);

// The colour itself where it reads on the background; otherwise the same hue made just darker (on
// a light background) or lighter (on a dark one) until it does.
QColor readableOn(const QColor &text, const QColor &background);

// A whole palette for the background: window, field and button colours, and texts, placeholders,
// links and disabled texts that read on them.
QPalette forBackground(const QColor &background);

// Gives the window that palette; its controls take it too, except the colours they set themselves.
void apply(QWidget *window, const QColor &background);

} // namespace FixedPalette
