/*
 * Turns ISO 8601 text into microseconds since 1970 and back, with its own calendar arithmetic.
 * Parsing walks one Cursor through date, time and zone, each step starting where the last one
 * stopped, then combines the fields into wall-clock micros and subtracts the zone offset.
 * Formatting runs the other way: it adds the device offset for local values, splits off the day
 * and converts that to a date. The UTC flag decides in both directions whether the device's zone
 * is consulted.
 */
#include "models/Timestamp.h"

#include "base/Clock.h"

#include <cstdio>

namespace vexa {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
// The widest range other clients of the server accept (±100,000,000 days around 1970); keeps
// every computation below inside 64 bits.
constexpr qint64 kMaxAbsMicros = 100'000'000LL * kMicrosPerDay;

// Rounds towards minus infinity, where C++ division rounds towards zero. One microsecond before
// 1970 must fall on day -1: -1 / kMicrosPerDay is 0, and the correction for differing signs makes
// it -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Proleptic Gregorian calendar with a year 0, as ISO 8601 counts.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // January and February count as months of the year before, so a leap day comes last in its
    // year and shifts no later month.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day of a year that starts on 1 March. For 1 January the month index is 10, giving 1532 / 5 +
    // 1 - 1 = 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01: that date
    // has era 4 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 the sum is 146096 - 100 + 4 - 1 = 145999, which gives year 399; without
    // it the result would be 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index counted from March as 0, so 10 and 11 are January and February, which belong to
    // the next calendar year.
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be in 1 to 12, as it indexes the table directly.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The device zone's offset in seconds at an instant.
qint64 localOffsetSecondsAt(qint64 micros)
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), Qt::LocalTime).offsetFromUtc();
}

// Wall-clock micros (as if UTC) to the instant they denote on the device; the second pass settles
// wall times next to a zone change.
qint64 localWallToInstant(qint64 wall)
{
    // A first guess, since the offset is looked up as if the wall time were UTC. At UTC+7, 07:30
    // first reads the offset at 07:30Z, then again at 00:30Z, the instant meant.
    const qint64 first = localOffsetSecondsAt(wall) * kMicrosPerSecond;
    const qint64 second = localOffsetSecondsAt(wall - first) * kMicrosPerSecond;
    return wall - second;
}

class Cursor {
public:
    explicit Cursor(std::string_view s)
        : _s(s)
    {
    }
    bool atEnd() const { return _i == _s.size(); }
    char peek() const { return atEnd() ? '\0' : _s[_i]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++_i;
        return true;
    }
    size_t digitRun() const
    {
        size_t n = 0;
        while (_i + n < _s.size() && _s[_i + n] >= '0' && _s[_i + n] <= '9')
            ++n;
        return n;
    }
    // Does no checking: the caller must have seen at least n digits through digitRun. Callers here
    // ask for at most six, far from overflow.
    qint64 number(size_t n)
    {
        qint64 v = 0;
        for (size_t k = 0; k < n; ++k)
            v = v * 10 + (_s[_i++] - '0');
        return v;
    }
    bool twoDigits(int& out)
    {
        if (digitRun() < 2)
            return false;
        out = int(number(2));
        return true;
    }
    void skip(size_t n) { _i += n; }

private:
    std::string_view _s;
    size_t _i = 0;
};

bool parseDate(Cursor& c, qint64& year, int& month, int& day)
{
    const bool negative = c.peek() == '-';
    if (!c.take('+'))
        c.take('-');
    const size_t run = c.digitRun();
    size_t yearDigits = 0;
    bool compact = false;
    // The length of the digit run tells the two forms apart. "2024-03-15" starts with a run of 4,
    // all year; "20240315" is a run of 8 whose last four digits are month and day. A run of 7 fits
    // neither and is refused.
    if (run >= 4 && run <= 6) {
        yearDigits = run;
    } else if (run >= 8 && run <= 10) {
        yearDigits = run - 4;
        compact = true;
    } else {
        return false;
    }
    year = c.number(yearDigits);
    if (negative)
        year = -year;
    if (!compact && !c.take('-'))
        return false;
    if (!c.twoDigits(month))
        return false;
    if (!compact && !c.take('-'))
        return false;
    if (!c.twoDigits(day))
        return false;
    // The month is tested before daysInMonth is called, which relies on it.
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

bool parseTime(Cursor& c, int& hour, int& minute, int& second, qint64& micros)
{
    if (!c.twoDigits(hour) || hour > 23)
        return false;
    if (c.peek() == ':' || c.digitRun() >= 2) {
        const bool colon = c.take(':');
        if (!c.twoDigits(minute) || minute > 59)
            return false;
        // Seconds must follow the style of the minutes. In "07:3015" the trailing 15 is left
        // unread, and parseZone then refuses it.
        if ((colon && c.peek() == ':') || (!colon && c.digitRun() >= 2)) {
            if (colon)
                c.take(':');
            if (!c.twoDigits(second) || second > 59)
                return false;
            if (c.take('.') || c.take(',')) {
                const size_t n = c.digitRun();
                if (n == 0)
                    return false;
                // Digits past the sixth are dropped, not rounded, and shorter fractions are scaled
                // up: ".5" reads 5 and becomes 500000.
                const size_t kept = std::min<size_t>(n, 6);
                micros = c.number(kept);
                for (size_t k = kept; k < 6; ++k)
                    micros *= 10;
                c.skip(n - kept);
            }
        }
    }
    return true;
}

// Returns the offset east of UTC in seconds, or none for "no zone given"; false when malformed.
bool parseZone(Cursor& c, std::optional<qint64>& offsetSeconds)
{
    if (c.atEnd())
        return true;
    c.take(' ');
    if (c.take('Z') || c.take('z')) {
        offsetSeconds = 0;
        return true;
    }
    const bool negative = c.peek() == '-';
    if (!c.take('+') && !c.take('-'))
        return false;
    int hours = 0;
    int minutes = 0;
    if (!c.twoDigits(hours) || hours > 23)
        return false;
    if (!c.atEnd()) {
        c.take(':');
        if (!c.twoDigits(minutes) || minutes > 59)
            return false;
    }
    // "-05:30" gives 19800 and is stored as -19800.
    const qint64 total = hours * 3600 + minutes * 60;
    offsetSeconds = negative ? -total : total;
    return true;
}

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    // Any spec but LocalTime is marked as UTC; the instant itself is the same either way.
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000, dateTime.timeSpec() != Qt::LocalTime);
}

Timestamp Timestamp::now()
{
    return fromDateTime(Clock::current().now());
}

std::optional<Timestamp> Timestamp::parse(std::string_view text)
{
    Cursor c(text);
    qint64 year = 0;
    int month = 0;
    int day = 0;
    if (!parseDate(c, year, month, day))
        return std::nullopt;
    int hour = 0;
    int minute = 0;
    int second = 0;
    qint64 fraction = 0;
    std::optional<qint64> offset;
    if (!c.atEnd()) {
        if (!c.take('T') && !c.take(' '))
            return std::nullopt;
        if (!parseTime(c, hour, minute, second, fraction) || !parseZone(c, offset) || !c.atEnd())
            return std::nullopt;
    }
    const qint64 days = daysFromCivil(year, month, day);
    // Must come before the multiplication below, which a six-digit year could overflow. The extra
    // day on each side leaves room for a zone offset to bring the instant back into range; the
    // exact limit is tested afterwards.
    if (days > kMaxAbsMicros / kMicrosPerDay + 1 || days < -(kMaxAbsMicros / kMicrosPerDay) - 1)
        return std::nullopt;
    const qint64 wall = days * kMicrosPerDay + (hour * 3600 + minute * 60 + second) * kMicrosPerSecond + fraction;
    const qint64 instant = offset ? wall - *offset * kMicrosPerSecond : localWallToInstant(wall);
    if (instant > kMaxAbsMicros || instant < -kMaxAbsMicros)
        return std::nullopt;
    return Timestamp(instant, offset.has_value());
}

std::string Timestamp::toIso8601() const
{
    const qint64 wall = _utc ? _micros : _micros + localOffsetSecondsAt(_micros) * kMicrosPerSecond;
    const qint64 days = floorDiv(wall, kMicrosPerDay);
    const qint64 inDay = wall - days * kMicrosPerDay;
    const Civil civil = civilFromDays(days);
    const qint64 seconds = inDay / kMicrosPerSecond;
    const qint64 micros = inDay % kMicrosPerSecond;

    char year[24];
    // Years outside four digits get a sign and six digits, such as "+010000" or "-000001", which
    // parseDate reads back.
    if (civil.year >= 0 && civil.year <= 9999)
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(civil.year));
    else
        std::snprintf(year, sizeof year, "%c%06lld", civil.year < 0 ? '-' : '+',
                      static_cast<long long>(civil.year < 0 ? -civil.year : civil.year));
    char fraction[24];
    // 250000 micros print as "250", while 250500 print as "250500".
    if (micros % 1000 == 0)
        std::snprintf(fraction, sizeof fraction, "%03lld", static_cast<long long>(micros / 1000));
    else
        std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(micros));
    char out[128];
    std::snprintf(out, sizeof out, "%s-%02d-%02dT%02lld:%02lld:%02lld.%s%s", year, civil.month, civil.day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), fraction, _utc ? "Z" : "");
    return out;
}

QDateTime Timestamp::toDateTime() const
{
    // Drops what is below a millisecond, towards the earlier one even before 1970.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(_micros, 1000), _utc ? Qt::UTC : Qt::LocalTime);
}

} // namespace vexa
