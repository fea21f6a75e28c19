/*
 * Converts between UTC microsecond instants and ISO 8601 text. Formatting shifts the instant by
 * the school's offset and splits the result as if it were UTC; parsing checks the fixed date and
 * time positions, then an optional fraction, then an optional zone, and subtracts the offset. No
 * state is kept, and the machine's own time zone plays no part.
 */
#include "TimeText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vexa::server {
namespace {

constexpr Micros kMicrosPerSecond = 1'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so a leap day falls at the end of its year. 1970-01-01 gives y
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes exactly count decimal digits; a sign, a space or text that ends early fails. After a
// failure out may hold a partial value, so it counts only when the result is true.
bool digits(const std::string& s, std::size_t pos, std::size_t count, int& out)
{
    if (pos + count > s.size())
        return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace

Micros systemNowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string formatInstant(Micros instant)
{
    const Micros local = instant + static_cast<Micros>(kSchoolUtcOffsetMinutes) * 60 * kMicrosPerSecond;
    Micros seconds = local / kMicrosPerSecond;
    Micros fraction = local % kMicrosPerSecond;
    // Division rounds toward zero, so a local time before 1970 can leave a negative fraction: -1
    // becomes second -1 with fraction 999999.
    if (fraction < 0) {
        fraction += kMicrosPerSecond;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld%c%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(fraction),
                  kSchoolUtcOffsetMinutes >= 0 ? '+' : '-', std::abs(kSchoolUtcOffsetMinutes) / 60,
                  std::abs(kSchoolUtcOffsetMinutes) % 60);
    return buf;
}

std::optional<Micros> parseInstant(const std::string& text)
{
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    std::size_t pos = 19;
    Micros fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // The first digit is worth 100000 microseconds, so ".5" gives 500000. After six digits the
        // scale is 0, and further digits are consumed without effect.
        Micros scale = 100000;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }

    int offsetMinutes = kSchoolUtcOffsetMinutes;
    if (pos < text.size()) {
        if (text[pos] == 'Z' && pos + 1 == text.size()) {
            offsetMinutes = 0;
        } else if ((text[pos] == '+' || text[pos] == '-') && text.size() == pos + 6 && text[pos + 3] == ':') {
            int oh, om;
            if (!digits(text, pos + 1, 2, oh) || !digits(text, pos + 4, 2, om))
                return std::nullopt;
            offsetMinutes = (text[pos] == '-' ? -1 : 1) * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
    }

    // Local time minus offset is UTC: 08:00 at +07:00 becomes 01:00.
    const Micros secs = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second - static_cast<Micros>(offsetMinutes) * 60;
    return secs * kMicrosPerSecond + fraction;
}

} // namespace vexa::server
