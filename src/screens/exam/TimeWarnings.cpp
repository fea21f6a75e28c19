#include "screens/exam/TimeWarnings.h"

#include "app/AppTheme.h"
#include "base/UiTexts.h"

namespace vexa {

std::optional<TimeWarnings::Warning> TimeWarnings::check(std::chrono::microseconds remaining)
{
    // Whole seconds as the timer shows them, so the bar and the red timer agree.
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    if (s <= 0)
        return std::nullopt; // time is up: the submission speaks for itself
    if (s <= 60) {
        if (_oneShown)
            return std::nullopt;
        _oneShown = _fiveShown = true;
        return Warning{lastMinuteText(), QColor::fromRgba(AppTheme::kError)};
    }
    if (s <= 300 && !_fiveShown) {
        _fiveShown = true;
        return Warning{fiveMinutesText((s + 59) / 60), QColor::fromRgba(AppTheme::kWarning)};
    }
    return std::nullopt;
}

QString TimeWarnings::fiveMinutesText(long long minutesLeft)
{
    return texts::exam::fiveMinutesLeft(minutesLeft);
}

QString TimeWarnings::lastMinuteText()
{
    return texts::exam::lastMinute;
}

} // namespace vexa
