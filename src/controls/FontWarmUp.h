#pragma once
// Loads the fonts a page of controls draws with, and their letters, while nothing waits: the
// first showing of a page whose fonts the window has not used yet otherwise spends milliseconds
// matching and opening each font file in the middle of the click that shows it. Nothing is drawn
// on screen; one font is loaded per turn of the event loop.
class QWidget;

namespace FontWarmUp {

// The fonts of the page and of every control on it.
void forPage(QWidget *page);

} // namespace FontWarmUp
