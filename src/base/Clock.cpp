/*
 * Holds the installed clock pointer; while it is null, current() returns systemClock.
 */
#include "base/Clock.h"

namespace vexa {

namespace {
SystemClock systemClock;
Clock* installed = nullptr;
} // namespace

Clock& Clock::current()
{
    return installed ? *installed : systemClock;
}

void Clock::setCurrent(Clock* clock)
{
    installed = clock;
}

} // namespace vexa
