/*
 * Converts bytes to and from Base64 text in 8-bit or 16-bit characters, working in shrinking
 * steps: AVX2 blocks where the processor has them, SSSE3 blocks on what is left, then a scalar
 * loop. encode and decode forward to encodeAny and decodeAny, which pass on the count already done
 * and derive the output position from it. That works because the vector stages stop on whole
 * groups, three bytes when encoding and four characters when decoding. Decoding returns -1 from
 * the stage that first meets a refused character, by which time earlier groups may already be in
 * the output.
 */
#include "services/db/Base64.h"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The vector code relies on x86 intrinsics plus GCC and Clang builtins and target attributes;
// without this macro only the scalar loops are built.
#define VEXA_BASE64_SSSE3 1
#include <immintrin.h>
#endif

namespace vexa::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts kAlphabet at compile time: the index is a character code and the entry its 6-bit value,
// so "A" gives 0 and "/" gives 63. Everything else, "=" included, stays -1.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    // Stopping at 64 keeps the terminating NUL of kAlphabet out of the table.
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

template <class Char>
int valueOf(Char c)
{
    // A negative char converts to a huge unsigned number, so it fails the bound just as a UTF-16
    // unit above 255 does, and neither can index outside the table.
    const auto u = static_cast<std::uint32_t>(c);
    return u < 256 ? kDecode[u] : -1;
}

// Encodes a whole input or the rest after the vector stages, so `in` and `out` must both stand on
// a group boundary. With n of 0 nothing is written.
template <class Out>
void encodeTail(const std::uint8_t* in, std::ptrdiff_t n, Out* out)
{
    std::ptrdiff_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // v has 24 bits, so its top field needs no mask. "Man" (77, 97, 110) gives 0x4D616E, whose
        // fields 19, 22, 5 and 46 spell "TWFu".
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = Out(kAlphabet[v >> 18]);
        *out++ = Out(kAlphabet[(v >> 12) & 63]);
        *out++ = Out(kAlphabet[(v >> 6) & 63]);
        *out++ = Out(kAlphabet[v & 63]);
    }
    if (n - i == 1) {
        // One byte fills a field and a third, and the missing low bits are zero: 77 gives 19 and
        // 16, hence "TQ==".
        const std::uint32_t v = std::uint32_t(in[i]) << 16;
        *out++ = Out(kAlphabet[v >> 18]);
        *out++ = Out(kAlphabet[(v >> 12) & 63]);
        *out++ = Out('=');
        *out++ = Out('=');
    } else if (n - i == 2) {
        // Two bytes leave the low two bits of the third field zero: 77 and 97 give 19, 22 and 4,
        // hence "TWE=".
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        *out++ = Out(kAlphabet[v >> 18]);
        *out++ = Out(kAlphabet[(v >> 12) & 63]);
        *out++ = Out(kAlphabet[(v >> 6) & 63]);
        *out++ = Out('=');
    }
}

// Full groups of four from `from` to `to`, then the last group with its padding when `final`.
template <class Char>
std::ptrdiff_t decodeTail(const Char* in, std::ptrdiff_t from, std::ptrdiff_t n, std::uint8_t* out, bool final)
{
    // The last group of a final piece is held back because it may contain "=", which the table
    // refuses. n must be at least 4 then; decodeAny returns early for 0.
    const std::ptrdiff_t body = final ? n - 4 : n;
    // `in` and `out` are the starts of the whole buffers, so output resumes behind the vector
    // stages: 32 characters done means 24 bytes written.
    std::ptrdiff_t o = from / 4 * 3;
    for (std::ptrdiff_t i = from; i < body; i += 4) {
        const int a = valueOf(in[i]), b = valueOf(in[i + 1]), c = valueOf(in[i + 2]), d = valueOf(in[i + 3]);
        // -1 has all bits set, so one invalid value makes the OR negative; values from 0 to 63
        // cannot.
        if ((a | b | c | d) < 0)
            return -1;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        out[o++] = std::uint8_t(v >> 16);
        out[o++] = std::uint8_t(v >> 8);
        out[o++] = std::uint8_t(v);
    }
    if (!final)
        return o;
    const Char* q = in + n - 4;
    const int pad = paddingOf(in, n);
    const int a = valueOf(q[0]), b = valueOf(q[1]);
    // Only the places paddingOf counted are read as zero. "T===" counts as two and still fails,
    // because its second character maps to -1.
    const int c = pad == 2 ? 0 : valueOf(q[2]);
    const int d = pad >= 1 ? 0 : valueOf(q[3]);
    if ((a | b | c | d) < 0)
        return -1;
    // The bits below the last byte must be zero, so each byte string has one encoding.
    if ((pad == 2 && (b & 0x0F) != 0) || (pad == 1 && (c & 0x03) != 0))
        return -1;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
    out[o++] = std::uint8_t(v >> 16);
    if (pad < 2)
        out[o++] = std::uint8_t(v >> 8);
    if (pad < 1)
        out[o++] = std::uint8_t(v);
    return o;
}

#ifdef VEXA_BASE64_SSSE3

// The static keeps the processor query to one call. Code marked VEXA_SSSE3 may run only after this
// returns true; elsewhere its instructions would be illegal.
bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Enables SSSE3 for the marked function alone, so the rest of the file still runs on processors
// without it.
#define VEXA_SSSE3 __attribute__((target("ssse3")))

VEXA_SSSE3 inline __m128i load16(const char* in)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}

// Characters above 0xFF saturate to 0x00 or 0xFF, both outside the alphabet.
VEXA_SSSE3 inline __m128i load16(const char16_t* in)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    return _mm_packus_epi16(lo, hi);
}

VEXA_SSSE3 inline void store16(char* out, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// Interleaving with zero bytes widens each character to a little-endian UTF-16 unit, first the low
// eight, then the high eight.
VEXA_SSSE3 inline void store16(char16_t* out, __m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
}

// 12 bytes to 16 characters per step; reads 16 bytes, so stops while 16 remain. Returns the
// bytes consumed (a multiple of 12).
template <class Out>
VEXA_SSSE3 std::ptrdiff_t encodeBlocks(const std::uint8_t* in, std::ptrdiff_t n, Out* out)
{
    // Each 3-byte group a b c becomes the 32-bit lane b a c b, so that the four 6-bit fields can
    // be moved into place with one multiply per 16-bit half.
    const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // The low half of a lane reads a:b and the high half b:c. This mask keeps the first and third
    // fields; the high word of the product with 0x0040 or 0x0400 is a right shift by 10 or 6,
    // which lands each field in the low byte of its half.
    const __m128i maskHigh = _mm_set1_epi32(0x0fc0fc00);
    const __m128i shiftHigh = _mm_set1_epi32(0x04000040);
    // The second and fourth fields move left by 4 or 8 into the high byte of their halves, so the
    // OR joins all four without overlap.
    const __m128i maskLow = _mm_set1_epi32(0x003f03f0);
    const __m128i shiftLow = _mm_set1_epi32(0x01000010);
    // Offset from a 6-bit value to its character, picked by range: 26-51, 52-61, 62, 63, 0-25.
    const __m128i offsets = _mm_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 12, out += 16) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        const __m128i values = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(v, maskHigh), shiftHigh),
                                            _mm_mullo_epi16(_mm_and_si128(v, maskLow), shiftLow));
        // Saturation maps 0-51 to 0, 52-61 to 1-10, 62 to 11 and 63 to 12.
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        // Values below 26 also came out as 0, so they get index 13 instead: 0 picks 65 and becomes
        // "A", while 26 keeps index 0, picks 71 and becomes "a".
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        store16(out, _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range)));
    }
    return i;
}

// 16 characters to 12 bytes per step; writes 16 bytes, so keeps 8 characters (6 bytes of output)
// in reserve. Returns the characters consumed (a multiple of 16), or -1 on a character outside
// the alphabet.
template <class Char>
VEXA_SSSE3 std::ptrdiff_t decodeBlocks(const Char* in, std::ptrdiff_t n, std::uint8_t* out)
{
    // A character is valid when the flags of its low nibble and of its high nibble share no bit.
    const __m128i lowFlags =
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    // "A" (0x41) looks up 0x11 and 0x04 and passes; "=" (0x3D) looks up 0x1B and 0x02, which share
    // a bit, so padding is refused here.
    const __m128i highFlags =
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Character to value by high nibble; "/" shares its nibble with "+" and takes slot 1.
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i slash = _mm_set1_epi8(0x2f);
    // Each 24-bit result lies low byte first, so 2, 1, 0 restores the byte order. The -1 entries
    // write four zero bytes that later output overwrites.
    const __m128i gather = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::ptrdiff_t i = 0;
    for (; i + 24 <= n; i += 16, out += 12) {
        const __m128i v = load16(in + i);
        // SSE has no 8-bit shift, so the mask removes the bits that slid in from the neighbouring
        // byte.
        const __m128i high = _mm_and_si128(_mm_srli_epi32(v, 4), nibble);
        const __m128i bad =
            _mm_and_si128(_mm_shuffle_epi8(lowFlags, _mm_and_si128(v, nibble)), _mm_shuffle_epi8(highFlags, high));
        // 0xFFFF means all sixteen bytes of `bad` are zero. Testing before the store means a
        // refused block writes nothing.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF)
            return -1;
        // The comparison gives -1 for "/", moving its index from 2 to 1: 47 + 16 = 63. "+" stays
        // at 2: 43 + 19 = 62.
        const __m128i values = _mm_add_epi8(v, _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(v, slash), high)));
        // Pairs of 6-bit values into 12 bits, pairs of those into 24, then drop each lane's top byte.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        // "TWFu" gives 19 * 64 + 22 = 1238 and 5 * 64 + 46 = 366, then 1238 * 4096 + 366 =
        // 0x4D616E, the bytes of "Man".
        const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, gather));
    }
    return i;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#define VEXA_AVX2 __attribute__((target("avx2")))

VEXA_AVX2 inline __m256i load32(const char* in)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

VEXA_AVX2 inline __m256i load32(const char16_t* in)
{
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
    // The pack works per 128-bit lane; put the four 8-byte runs back in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

VEXA_AVX2 inline void store32(char* out, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// A 256-bit unpack works inside each lane and would break the order; widening the two halves
// separately keeps the characters in sequence.
VEXA_AVX2 inline void store32(char16_t* out, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
}

// The same steps as the 16-character versions, two lanes at once: 24 bytes to 32 characters.
template <class Out>
VEXA_AVX2 std::ptrdiff_t encodeBlocksAvx2(const std::uint8_t* in, std::ptrdiff_t n, Out* out)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                            7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i maskHigh = _mm256_set1_epi32(0x0fc0fc00);
    const __m256i shiftHigh = _mm256_set1_epi32(0x04000040);
    const __m256i maskLow = _mm256_set1_epi32(0x003f03f0);
    const __m256i shiftLow = _mm256_set1_epi32(0x01000010);
    const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0, 71, -4, -4,
                                             -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    std::ptrdiff_t i = 0;
    // The second load starts 12 bytes in and reads 16, hence 28 bytes available for a step that
    // consumes 24.
    for (; i + 28 <= n; i += 24, out += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
        // Each lane gets its own 12-byte run because this shuffle cannot move bytes across the
        // 128-bit boundary.
        const __m256i v =
            _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), spread);
        const __m256i values = _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(v, maskHigh), shiftHigh),
                                               _mm256_mullo_epi16(_mm256_and_si256(v, maskLow), shiftLow));
        __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        range = _mm256_or_si256(
            range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values), _mm256_set1_epi8(13)));
        store32(out, _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range)));
    }
    return i;
}

// 32 characters to 24 bytes per step; writes 32 bytes, so keeps 12 characters in reserve.
template <class Char>
VEXA_AVX2 std::ptrdiff_t decodeBlocksAvx2(const Char* in, std::ptrdiff_t n, std::uint8_t* out)
{
    const __m256i lowFlags = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                              0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                              0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highFlags = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i slash = _mm256_set1_epi8(0x2f);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                            10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // gather leaves 12 bytes at the bottom of each lane. Taking words 0-2 and 4-6 closes the gap,
    // and word 7, zero by then, fills the last eight bytes.
    const __m256i joinLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::ptrdiff_t i = 0;
    // 44 characters stand for 33 bytes, so the 32-byte store stays within the output size.
    for (; i + 44 <= n; i += 32, out += 24) {
        const __m256i v = load32(in + i);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble);
        const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lowFlags, _mm256_and_si256(v, nibble)),
                                             _mm256_shuffle_epi8(highFlags, high));
        if (!_mm256_testz_si256(bad, bad))
            return -1;
        const __m256i values =
            _mm256_add_epi8(v, _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(v, slash), high)));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather), joinLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    }
    return i;
}

#endif

template <class Out>
void encodeAny(const std::uint8_t* in, std::ptrdiff_t n, Out* out)
{
    std::ptrdiff_t done = 0;
#ifdef VEXA_BASE64_SSSE3
    if (hasAvx2())
        done = encodeBlocksAvx2(in, n, out);
    // Picks up where AVX2 stopped, or at 0. `done` is a multiple of 24 here, so the offset is
    // exact: 24 bytes in, the next character goes to 32.
    if (hasSsse3())
        done += encodeBlocks(in + done, n - done, out + done / 3 * 4);
#endif
    encodeTail(in + done, n - done, out + done / 3 * 4);
}

// `vector` off runs the plain loop alone, which the tests compare with the vector paths.
template <class Char>
std::ptrdiff_t decodeAny(const Char* in, std::ptrdiff_t n, std::uint8_t* out, bool final, bool vector = true)
{
    if (n % 4 != 0)
        return -1;
    if (n == 0)
        return 0;
    std::ptrdiff_t done = 0;
#ifdef VEXA_BASE64_SSSE3
    // The vector stages refuse "=", so the group that may hold it is left to decodeTail. A lone
    // final group makes body 0 and both loops do nothing.
    const std::ptrdiff_t body = final ? n - 4 : n;
    if (vector && hasAvx2()) {
        done = decodeBlocksAvx2(in, body, out);
        if (done < 0)
            return -1;
    }
    if (vector && hasSsse3()) {
        const std::ptrdiff_t more = decodeBlocks(in + done, body - done, out + done / 4 * 3);
        if (more < 0)
            return -1;
        done += more;
    }
#else
    (void)vector;
#endif
    return decodeTail(in, done, n, out, final);
}

} // namespace

void encode(const std::uint8_t* in, std::ptrdiff_t n, char* out)
{
    encodeAny(in, n, out);
}
void encode(const std::uint8_t* in, std::ptrdiff_t n, char16_t* out)
{
    encodeAny(in, n, out);
}

std::ptrdiff_t decode(const char* in, std::ptrdiff_t n, std::uint8_t* out, bool final)
{
    return decodeAny(in, n, out, final);
}

std::ptrdiff_t decode(const char16_t* in, std::ptrdiff_t n, std::uint8_t* out, bool final)
{
    return decodeAny(in, n, out, final);
}

void encodeScalar(const std::uint8_t* in, std::ptrdiff_t n, char* out)
{
    encodeTail(in, n, out);
}

std::ptrdiff_t decodeScalar(const char* in, std::ptrdiff_t n, std::uint8_t* out, bool final)
{
    // Goes through decodeAny for its length checks: with n of 0 and `final` set, decodeTail would
    // read before the start of the text.
    return decodeAny(in, n, out, final, false);
}

} // namespace vexa::base64
