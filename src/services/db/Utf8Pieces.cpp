/*
 * Converts UTF-16 text to UTF-8 in pieces that fit a caller's buffer, and finds where a cut byte
 * stream can be decoded. encodedLength() and encodePiece() both size characters with unitBytes(),
 * so the total announced matches the bytes written over all pieces. The caller keeps the position
 * between calls to encodePiece(). With SSE2, runs of sixteen ASCII units take a shortcut that
 * gives the same bytes.
 */
#include "services/db/Utf8Pieces.h"

#include <QChar>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexa::utf8 {

namespace {

#ifdef __SSE2__
// True when the sixteen units at `s` are all ASCII; `bytes` then holds them as bytes.
inline bool sixteenAscii(const char16_t* s, __m128i& bytes)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    // A unit is ASCII when none of the bits in 0xFF80 is set; joining both halves first lets one
    // comparison cover all sixteen.
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
        return false;
    // Packing saturates, but values below 0x80 pass unchanged.
    bytes = _mm_packus_epi16(a, b);
    return true;
}
#endif

// Bytes for the unit at s[i] (and its partner), and how many units that takes.
inline int unitBytes(const char16_t* s, qsizetype i, qsizetype n, int& units)
{
    const char16_t c = s[i];
    units = 1;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    // The bound check comes before s[i + 1] is read; a high surrogate at the very end counts as
    // unpaired and takes one byte.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
        units = 2;
        return 4;
    }
    return QChar::isSurrogate(c) ? 1 : 3;
}

} // namespace

qsizetype encodedLength(QStringView text)
{
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < n) {
#ifdef __SSE2__
        __m128i ascii;
        if (i + 16 <= n && sixteenAscii(s + i, ascii)) {
            bytes += 16;
            i += 16;
            continue;
        }
#endif
        int taken = 1;
        bytes += unitBytes(s, i, n, taken);
        i += taken;
    }
    return bytes;
}

qsizetype encodePiece(QStringView text, qsizetype& at, std::uint8_t* out, qsizetype room)
{
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = at;
    qsizetype o = 0;
    // Four bytes is the longest single sequence, so a character that has been started always fits;
    // up to three bytes of room may stay unused.
    while (i < n && room - o >= 4) {
#ifdef __SSE2__
        __m128i ascii;
        if (i + 16 <= n && room - o >= 16 && sixteenAscii(s + i, ascii)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), ascii);
            i += 16;
            o += 16;
            continue;
        }
#endif
        int taken = 1;
        const char16_t c = s[i];
        switch (unitBytes(s, i, n, taken)) {
        case 1:
            out[o++] = c < 0x80 ? std::uint8_t(c) : std::uint8_t('?');
            break;
        case 2:
            // U+00E9 gives C3 A9.
            out[o++] = std::uint8_t(0xC0 | (c >> 6));
            out[o++] = std::uint8_t(0x80 | (c & 0x3F));
            break;
        case 3:
            // U+20AC gives E2 82 AC.
            out[o++] = std::uint8_t(0xE0 | (c >> 12));
            out[o++] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[o++] = std::uint8_t(0x80 | (c & 0x3F));
            break;
        default: {
            // unitBytes() returned 4 only after seeing the partner, so s[i + 1] exists. U+1F600
            // gives F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, s[i + 1]);
            out[o++] = std::uint8_t(0xF0 | (u >> 18));
            out[o++] = std::uint8_t(0x80 | ((u >> 12) & 0x3F));
            out[o++] = std::uint8_t(0x80 | ((u >> 6) & 0x3F));
            out[o++] = std::uint8_t(0x80 | (u & 0x3F));
        }
        }
        i += taken;
    }
    at = i;
    return o;
}

qsizetype unfinishedTail(const std::uint8_t* bytes, qsizetype n)
{
    // A sequence that starts four or more bytes before the end is whole or already broken.
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const std::uint8_t b = bytes[n - back];
        if ((b & 0xC0) == 0x80)
            continue;
        // For an end of E2 82 the lead byte is found at 2, so two bytes are held back. A complete
        // C3 A9 is held back as well, which only delays its decoding.
        return b >= 0xC0 ? back : 0;
    }
    return 0;
}

} // namespace vexa::utf8
