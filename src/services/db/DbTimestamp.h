#pragma once

#include <QDateTime>
#include <QString>

namespace vexa {

// Local time as the database keeps it: "yyyy-MM-ddTHH:mm:ss.zzz", then three more digits of
// microseconds only when they are not zero; no zone designator.
QString dbTimestamp(const QDateTime& time, int microsWithinMilli = 0);

// The clock's current time in that form (write times).
QString dbTimestampNow();

} // namespace vexa
