#pragma once

#include <QDateTime>

namespace vexa {

// Source of the current time. Services take it through a seam so tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The process-wide clock; the system clock unless a test installed another.
    static Clock& current();
    // Installs `clock` (not owned) for the process; nullptr restores the system clock.
    static void setCurrent(Clock* clock);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace vexa
