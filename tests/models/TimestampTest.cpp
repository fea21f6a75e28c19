/*
 * Checks how Timestamp reads ISO 8601 text, counts microseconds since the epoch and writes text
 * back. Most cases are anchored on one instant, kTen, written with different zones, offsets and
 * fractions, so each expected value is kTen plus a small difference. Tests that depend on local
 * time first create a LocalZone, which changes the TZ setting of the whole process and puts it
 * back when the test's scope ends. The round-trip test joins both directions by parsing what was
 * just written.
 */
#include "models/Timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using vexa::Timestamp;

namespace {

constexpr qint64 kSec = 1'000'000;
// 2026-03-02T10:00:00Z
constexpr qint64 kTen = 1772445600LL * kSec;

// The C runtime's zone setting: TZ, read again by tzset (Windows' CRT has its own names for both).
void setZoneVariable(const char* tz)
{
#if defined(_WIN32)
    // An empty value removes the variable in the Windows CRT, so null ends as unset here too.
    _putenv_s("TZ", tz != nullptr ? tz : "");
    _tzset();
#else
    if (tz != nullptr)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

// Runs the test body with the device in a fixed zone (UTC+7, no daylight saving).
class LocalZone {
public:
    explicit LocalZone(const char* tz)
    {
        // The old value is copied into _old before TZ changes, because setting the variable may
        // invalidate the pointer getenv returned.
        const char* old = std::getenv("TZ");
        _had = old != nullptr;
        if (old)
            _old = old;
        setZoneVariable(tz);
    }
    // Runs also when a failed ASSERT returns early, so the zone does not leak into later tests.
    // _had tells a variable that was unset from one that was set but empty.
    ~LocalZone() { setZoneVariable(_had ? _old.c_str() : nullptr); }

private:
    bool _had = false;
    std::string _old;
};

} // namespace

TEST(Timestamp, ReadsZonesOffsetsAndFractions)
{
    struct Case {
        const char* text;
        qint64 micros;
    };
    // An offset is subtracted to reach UTC: 17:00 at +07:00 and 08:30 at -01:30 are both 10:00Z.
    // Digits past the sixth are cut, not rounded, so .1234569 gives 123456.
    const Case cases[] = {
        {"2026-03-02T10:00:00Z", kTen},
        {"2026-03-02T10:00:00z", kTen},
        {"2026-03-02 10:00:00Z", kTen},
        {"2026-03-02T10:00:00.123Z", kTen + 123000},
        {"2026-03-02T10:00:00.123456Z", kTen + 123456},
        {"2026-03-02T10:00:00,5Z", kTen + 500000},
        {"2026-03-02T10:00:00.1234569Z", kTen + 123456},
        {"2026-03-02T17:00:00+07:00", kTen},
        {"2026-03-02T17:00:00+0700", kTen},
        {"2026-03-02T17:00:00+07", kTen},
        {"2026-03-02T08:30:00-01:30", kTen},
        {"2026-03-02T10:00Z", kTen},
        {"2026-03-02T10Z", kTen},
        {"20260302T100000Z", kTen},
        {"1969-12-31T23:59:59.999999Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800LL * kSec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = Timestamp::parse(c.text);
        // Stops the test before an empty result is dereferenced; the remaining cases are then not
        // run.
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->microsSinceEpoch(), c.micros);
        EXPECT_TRUE(t->isUtc());
    }
}

TEST(Timestamp, TextWithoutZoneIsDeviceLocalTime)
{
    // POSIX zone strings count the hours west of UTC as positive, so "WIB-7" is UTC+7.
    LocalZone zone("WIB-7");
    for (const char* text : {"2026-03-02T17:00:00", "2026-03-02 17:00:00.000", "20260302T170000"}) {
        SCOPED_TRACE(text);
        const auto t = Timestamp::parse(text);
        ASSERT_TRUE(t.has_value());
        EXPECT_FALSE(t->isUtc());
        EXPECT_EQ(t->microsSinceEpoch(), kTen);
    }
    const auto midnight = Timestamp::parse("2026-03-02");
    ASSERT_TRUE(midnight.has_value());
    // A date alone means local midnight, 17 hours before the 17:00 local time that kTen stands
    // for.
    EXPECT_EQ(midnight->microsSinceEpoch(), kTen - 17 * 3600 * kSec);
    EXPECT_EQ(Timestamp::fromMicros(kTen + 42, false).toIso8601(), "2026-03-02T17:00:00.000042");
}

TEST(Timestamp, RejectsWhatIsNoDateTime)
{
    // 2026 is no leap year, so its 29 February is refused, while the table above accepts the one
    // of 2024.
    for (const char* text : {"",
                             "abc",
                             "2026",
                             "2026-03",
                             "2026-3-2",
                             "2026-13-01",
                             "2026-02-29",
                             "2026-02-30T00:00:00Z",
                             "2026-03-02T24:00:00Z",
                             "2026-03-02T10:60:00Z",
                             "2026-03-02T10:00:61Z",
                             "2026-03-02T10:00:00.Z",
                             "2026-03-02T10:00:00+",
                             "2026-03-02T10:00:00+7",
                             "2026-03-02T10:00:00+24:00",
                             "2026-03-02T10:00:00Zx",
                             " 2026-03-02T10:00:00Z",
                             "2026-03-02T10:00:00Z ",
                             "2026-03-02X10:00:00",
                             "2026-03-02T",
                             "true",
                             "99999999-01-01T00:00:00Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Timestamp::parse(text).has_value());
    }
}

TEST(Timestamp, WritesMillisecondsAlwaysAndMicrosecondsWhenPresent)
{
    EXPECT_EQ(Timestamp::fromMicros(kTen, true).toIso8601(), "2026-03-02T10:00:00.000Z");
    EXPECT_EQ(Timestamp::fromMicros(kTen + 120000, true).toIso8601(), "2026-03-02T10:00:00.120Z");
    EXPECT_EQ(Timestamp::fromMicros(kTen + 123456, true).toIso8601(), "2026-03-02T10:00:00.123456Z");
    // One microsecond before the epoch must round down to second -1 with fraction 999999; division
    // that truncates toward zero would give second 0.
    EXPECT_EQ(Timestamp::fromMicros(-1, true).toIso8601(), "1969-12-31T23:59:59.999999Z");
}

TEST(Timestamp, RoundTripsEveryInstantInBothKinds)
{
    LocalZone zone("Asia/Jakarta");
    // The last two instants lie outside the years 1 to 9999, so their text needs more than a plain
    // four-digit year.
    const qint64 instants[] = {kTen,
                               kTen + 1,
                               kTen + 999,
                               kTen + 123456,
                               -1,
                               0,
                               -62135596800LL * kSec,
                               253402300799LL * kSec + 999999,
                               300000000000LL * kSec,
                               -70000000000LL * kSec};
    for (qint64 micros : instants) {
        for (bool utc : {true, false}) {
            const Timestamp t = Timestamp::fromMicros(micros, utc);
            SCOPED_TRACE(t.toIso8601());
            // A failed parse gives an empty optional, which never equals t, so it fails here
            // without a separate check.
            EXPECT_EQ(Timestamp::parse(t.toIso8601()), t);
        }
    }
}

TEST(Timestamp, TakesTheKindOfADateTime)
{
    const QDateTime utc(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    EXPECT_EQ(Timestamp::fromDateTime(utc), Timestamp::fromMicros(kTen, true));
    EXPECT_FALSE(Timestamp::fromDateTime(utc.toLocalTime()).isUtc());
    // QDateTime holds whole milliseconds, so of the 1500 microseconds 1 ms remains and 500 are
    // dropped.
    EXPECT_EQ(Timestamp::fromMicros(kTen + 1500, true).toDateTime(), utc.addMSecs(1));
}
