#pragma once

#include <QFrame>
#include <QString>
#include <chrono>
#include <optional>

namespace vexa {

class IconLabel;

// The countdown of a running exam: the time left, red in the last minute, and a bar of the share
// of the allotted time that is left. Drawn again every second, so it repaints only the parts
// whose look changed.
class TimerBar : public QFrame {
    Q_OBJECT
public:
    using Duration = std::chrono::microseconds;

    explicit TimerBar(QWidget* parent = nullptr);

    void setTime(Duration remaining, std::optional<Duration> total);
    // The end of the attempt is not known: no time, no track, no warning.
    void setTimeUnknown();

    // MM:SS below an hour, else HH:MM:SS (hours as many digits as needed).
    static QString _format(Duration duration);
    static bool isWarningAt(Duration remaining);
    static std::optional<double> progressOf(Duration remaining, std::optional<Duration> total);

    QString timeText() const { return _text; }
    bool isWarning() const { return _warning; }
    std::optional<double> progress() const { return _progress; }

private:
    class TimeText;
    class Track;
    void applyColours();

    IconLabel* _icon;
    TimeText* _time;
    Track* _track;
    QString _text;
    bool _warning = false;
    bool _coloured = false;
    std::optional<double> _progress;
};

} // namespace vexa
