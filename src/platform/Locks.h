#pragma once
// Controls placed at pixel positions in their parent's content area, with
// edge locks: when the parent is resized a control keeps its distance to each
// locked edge; locked to two opposite edges it stretches. Place a control
// after its parent has its design size. Moving or resizing a placed control
// in code makes its new geometry the one the locks keep.
#include <QFlags>

class QWidget;

namespace Locks {

enum Edge { None = 0, Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Edges, Edge)

void place(QWidget *w, int left, int top, int width, int height, Edges locks = Edges(Left) | Top);
// Change the locks of a placed control, keeping its current geometry.
void setLocks(QWidget *w, Edges locks);
// Lay out the placed children of parent for its current size now. A hidden
// widget gets its Resize event only when shown; call this to read the
// children's geometry of a resized window that was never shown.
void relayout(QWidget *parent);
// Where the desktop's font is larger than the one a layout was drawn for: each placed label,
// button, field and pop-up of parent grows to its text, what lies below moves down by as much,
// what lies around it grows, and parent grows. A caption too wide for the room to its right
// wraps; one that cannot wrap (a button's, a check box's, a single word, a field's cue text)
// takes the free room beside it, else what lies right of it moves right and parent widens.
// Answers how much taller parent became.
int growForText(QWidget *parent);

} // namespace Locks

Q_DECLARE_OPERATORS_FOR_FLAGS(Locks::Edges)
