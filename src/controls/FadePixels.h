#pragma once
// The fade's two loops over every pixel of a window, a few per instruction where the processor
// offers it (each step of a fade and its first picture touch millions of pixels).
#include <QtGlobal>

namespace FadePixels {

// to = from made opaque (its alpha set to 255): premultiplied pixels are their colour over black.
void opaqueCopy(quint32 *to, const quint32 *from, qsizetype count);

// to = picture at alpha (0..255) over beneath, both opaque, as a painter draws it at that opacity.
void crossFade(quint32 *to, const quint32 *picture, const quint32 *beneath, qsizetype count, int alpha);

} // namespace FadePixels
