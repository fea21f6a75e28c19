#pragma once

#include "base/Clock.h"

namespace vexa::test {

// A clock that moves only when told; installs itself as the process clock while it lives.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC))
        : _now(std::move(start))
    {
        Clock::setCurrent(this);
    }
    ~FakeClock() override { Clock::setCurrent(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    QDateTime now() const override { return _now; }
    void set(QDateTime t) { _now = std::move(t); }
    void advanceMs(qint64 ms) { _now = _now.addMSecs(ms); }
    void advanceSecs(qint64 s) { _now = _now.addSecs(s); }

private:
    QDateTime _now;
};

} // namespace vexa::test
