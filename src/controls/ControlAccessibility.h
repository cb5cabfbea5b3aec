#pragma once
// What assistive tools learn of the drawn controls and of the program's plain windows: the push
// button, the toggles, the page tabs and the pop-up menu say what they are, what they are called
// (their caption, else their label) and what they do; a window says whether it is a frame or a
// dialog.
class QWidget;
class QString;

namespace ControlAccessibility {

// Makes the interfaces known to Qt's accessibility; once, whoever calls first.
void install();

// The text of the label that names a control: a label beside it (same parent) whose buddy it is.
QString labelOf(const QWidget *control);

} // namespace ControlAccessibility
