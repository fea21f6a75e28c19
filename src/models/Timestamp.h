#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// An instant with microsecond precision that remembers whether it was given in UTC or in the
// device's local time. QDateTime keeps milliseconds only, and the server's timestamps carry
// microseconds that must survive a store-and-reload unchanged.
class Timestamp {
public:
    Timestamp() = default;

    static Timestamp fromMicros(qint64 microsSinceEpoch, bool utc) { return Timestamp(microsSinceEpoch, utc); }
    // A LocalTime QDateTime stays local; any other kind denotes an absolute (UTC) instant.
    static Timestamp fromDateTime(const QDateTime& dateTime);
    // The current time of the process clock (the seam tests move by hand).
    static Timestamp now();

    // ISO 8601 date-time: "Z" or a numeric offset gives that instant (kept as UTC), no zone gives
    // the device's local time. Anything else, or a value out of range, gives none.
    static std::optional<Timestamp> parse(std::string_view text);

    // "YYYY-MM-DDTHH:MM:SS.mmm", then the microseconds when not zero, then "Z" for a UTC instant.
    std::string toIso8601() const;
    QDateTime toDateTime() const;

    qint64 microsSinceEpoch() const { return _micros; }
    bool isUtc() const { return _utc; }

    Timestamp operator+(std::chrono::microseconds d) const { return Timestamp(_micros + d.count(), _utc); }
    friend std::chrono::microseconds operator-(const Timestamp& a, const Timestamp& b)
    {
        return std::chrono::microseconds(a._micros - b._micros);
    }
    bool operator==(const Timestamp&) const = default;

private:
    Timestamp(qint64 micros, bool utc)
        : _micros(micros)
        , _utc(utc)
    {
    }

    qint64 _micros = 0;
    bool _utc = true;
};

} // namespace vexa
