/*
 * Formats a moment, or the current clock time, as the local-time text the database keeps.
 */
#include "services/db/DbTimestamp.h"

#include "base/Clock.h"

namespace vexa {

QString dbTimestamp(const QDateTime& time, int microsWithinMilli)
{
    QString text = time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Zero padding preserves the place value: .123 with 7 becomes .123007. Values outside 1-999
    // add nothing.
    if (microsWithinMilli > 0 && microsWithinMilli < 1000)
        text += QStringLiteral("%1").arg(microsWithinMilli, 3, 10, QLatin1Char('0'));
    return text;
}

QString dbTimestampNow()
{
    return dbTimestamp(Clock::current().now());
}

} // namespace vexa
