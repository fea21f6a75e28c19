#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa::server {

// Instants are microseconds since the Unix epoch (UTC).
using Micros = std::int64_t;

// The school's wall clock: Western Indonesian Time, as the server's timestamps carry it.
inline constexpr int kSchoolUtcOffsetMinutes = 7 * 60;

// "2025-03-01T08:00:00.123456+07:00": always six fractional digits and the school's offset.
std::string formatInstant(Micros instant);

// ISO 8601 date-time with optional fraction and "Z" or "+hh:mm"; text without a zone is school time.
std::optional<Micros> parseInstant(const std::string& text);

Micros systemNowMicros();

} // namespace vexa::server
