#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::base64 {

// Standard alphabet with "=" padding. Every stored answer and attempt passes through here twice,
// so the work is done in 16-character blocks with SSSE3 where the processor has it; the scalar
// code handles the rest and is what other processors run.

constexpr std::ptrdiff_t encodedSize(std::ptrdiff_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

// Writes encodedSize(n) characters. Only the last piece of a stream may have a length that is not
// a multiple of 3 (it gets the padding).
void encode(const std::uint8_t* in, std::ptrdiff_t n, char* out);
void encode(const std::uint8_t* in, std::ptrdiff_t n, char16_t* out);

// Strict decoding of `n` characters (a multiple of 4): the alphabet only, padding only when
// `final` and only in the last group of four, and the unused bits of the last character zero,
// so each byte string has exactly one accepted text. Writes at most n / 4 * 3 bytes and returns
// how many, or -1 when the text is refused. `out` may be written past the returned count up to
// n / 4 * 3.
std::ptrdiff_t decode(const char* in, std::ptrdiff_t n, std::uint8_t* out, bool final);
std::ptrdiff_t decode(const char16_t* in, std::ptrdiff_t n, std::uint8_t* out, bool final);

// The plain loops alone, for comparing both paths in the tests.
void encodeScalar(const std::uint8_t* in, std::ptrdiff_t n, char* out);
std::ptrdiff_t decodeScalar(const char* in, std::ptrdiff_t n, std::uint8_t* out, bool final);

// Number of padding characters the text ends with (0, 1 or 2), for sizing the output up front.
template <class Char>
int paddingOf(const Char* in, std::ptrdiff_t n)
{
    if (n < 4)
        return 0;
    return (in[n - 1] == Char('=')) + (in[n - 1] == Char('=') && in[n - 2] == Char('='));
}

} // namespace vexa::base64
