/*
 * Copies and blends 32-bit pixels, four per step with SSE2 when the compiler targets it, then one
 * at a time for the rest; both paths give the same results. A count of 10 runs two vector steps
 * and two scalar ones.
 */
#include "controls/FadePixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace FadePixels {

namespace {

// x * a + y * b on each colour channel, divided by 255 and rounded; alpha stays opaque.
inline quint32 interpolate255(quint32 x, quint32 a, quint32 y, quint32 b)
{
    quint32 out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const quint32 c = ((x >> shift) & 0xff) * a + ((y >> shift) & 0xff) * b + 0x80;
        // (c + (c >> 8)) >> 8 is c / 255, rounded by the 0x80 already in c: x 200 at a 128 and y
        // 100 at b 127 give 38428, then 150.
        out |= ((c + (c >> 8)) >> 8) << shift;
    }
    return out;
}

#if defined(__SSE2__)
// The same on eight 16-bit channels.
inline __m128i interpolate255(__m128i x, __m128i a, __m128i y, __m128i b)
{
    const __m128i half = _mm_set1_epi16(0x80);
    // With a + b at most 255, the sum stays below 65536, so 16-bit lanes hold it, and logical
    // shifts read it as unsigned.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_mullo_epi16(y, b));
    t = _mm_add_epi16(t, half);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    return _mm_srli_epi16(t, 8);
}
#endif

} // namespace

void opaqueCopy(quint32 *to, const quint32 *from, qsizetype count)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_or_si128(p, alpha));
    }
#endif
    for (; i < count; ++i)
        to[i] = from[i] | 0xff000000u;
}

void crossFade(quint32 *to, const quint32 *picture, const quint32 *beneath, qsizetype count, int alpha)
{
    const quint32 a = quint32(qBound(0, alpha, 255));
    const quint32 b = 255 - a;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(short(a));
    const __m128i vb = _mm_set1_epi16(short(b));
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(picture + i));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(beneath + i));
        // Zero-unpacking widens pixels 0-1 and 2-3 into 16-bit channels; alpha blends too, staying
        // 255 when both inputs are opaque.
        const __m128i lo = interpolate255(_mm_unpacklo_epi8(p, zero), va, _mm_unpacklo_epi8(u, zero), vb);
        const __m128i hi = interpolate255(_mm_unpackhi_epi8(p, zero), va, _mm_unpackhi_epi8(u, zero), vb);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i)
        to[i] = interpolate255(picture[i], a, beneath[i], b);
}

} // namespace FadePixels
