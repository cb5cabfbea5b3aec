#pragma once
// The program's named pictures. Each accessor loads its PNG from the resources folder on first use
// and keeps it for the rest of the run; a failed load answers a null QPixmap and is tried again at
// the next call. Every caller of one accessor shares the same picture.
#include <QPixmap>
#include <QString>

#include "controls/PictureTable.h"

namespace Pictures {

#define QUILLORA_PICTURE_DECL(name, file) QPixmap name();
QUILLORA_PICTURES(QUILLORA_PICTURE_DECL)
#undef QUILLORA_PICTURE_DECL

// Number of named pictures and, by position, each one's name and file name.
int count();
QString nameAt(int i);
QString fileNameAt(int i);
// The picture of the entry at position i, through its accessor's cache.
QPixmap pictureAt(int i);

// A picture file of the resources, or the twin drawn at two or three times the pixels beside it
// ("name@2x.png", "name@3x.png") whose density is nearest the screen's: whichever, its size in
// points is the same. A null picture when none loads.
QPixmap sharpest(const QString &path);

} // namespace Pictures
