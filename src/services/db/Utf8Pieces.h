#pragma once

#include <QStringView>
#include <cstdint>

namespace vexa::utf8 {

// Piecewise UTF-8 for texts too long to copy in full. The bytes are the ones QString::toUtf8
// gives: a surrogate without its partner becomes "?".

qsizetype encodedLength(QStringView text);

// Encodes text from `at` on into `out` until the text ends or fewer than 4 bytes of `room` are
// left; never splits a surrogate pair. Advances `at`; returns the bytes written. `room` >= 4.
qsizetype encodePiece(QStringView text, qsizetype& at, std::uint8_t* out, qsizetype room);

// How many bytes at the end of `bytes` may begin a sequence that continues past them (at most
// 3): decoding up to there and the rest with what follows equals decoding it all at once.
qsizetype unfinishedTail(const std::uint8_t* bytes, qsizetype n);

} // namespace vexa::utf8
