#pragma once

#include <QColor>
#include <QString>
#include <chrono>
#include <optional>

namespace vexa {

// The message bars of the last minutes of an exam: one when 5 minutes are left and one when 1
// minute is left, each shown once per exam screen, besides the red timer. An exam opened with
// less time than a mark left shows only the latest mark's message.
class TimeWarnings {
public:
    struct Warning {
        QString text;
        QColor background;
    };

    // The warning to show now that `remaining` is left, or none.
    std::optional<Warning> check(std::chrono::microseconds remaining);

    static QString fiveMinutesText(long long minutesLeft);
    static QString lastMinuteText();

private:
    bool _fiveShown = false;
    bool _oneShown = false;
};

} // namespace vexa
