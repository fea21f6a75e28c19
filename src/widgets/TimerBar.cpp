/*
 * Draws icon, clock digits and bar in one row. setTime derives the text, the spoken name, the
 * warning state and the fraction from one remaining duration and hands them to the child widgets;
 * setTimeUnknown puts the same parts into a neutral state. Text and bar compare new with old
 * before repainting, and colours are applied in the constructor and when the warning state flips,
 * so a call each second stays cheap.
 */
#include "widgets/TimerBar.h"

#include "base/UiTexts.h"
#include "widgets/Accessibility.h"
#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vexa {

// The time in cells of one digit's width, so the text does not shift as the digits change.
class TimerBar::TimeText : public QWidget {
public:
    explicit TimeText(QWidget* parent)
        : QWidget(parent)
    {
        // 20 pt at 96 dpi, at the student's text size (the theme's sheet sets it).
        setTextPx(this, 27);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setText(const QString& text)
    {
        if (text == _text)
            return;
        // True for a shorter text as well. Digits share one width, so a time of the same length
        // needs no new layout: 10:00 to 09:59 only repaints, while 01:00:00 to 59:59 changes the
        // size hint.
        const bool wider = text.size() != _text.size();
        _text = text;
        setAccessibleName(text);
        if (wider)
            updateGeometry();
        update();
    }

    void setColour(const QColor& colour)
    {
        _colour = colour;
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(timeFont());
        int width = 0;
        for (const QChar c : _text)
            width += advance(metrics, c);
        return {std::max(width, cell(metrics) * 5), metrics.height()};
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // A new text size from the style sheet arrives as a font change. The fixed size policy
        // follows the hint, so the layout has to ask for it again.
        if (event->type() == QEvent::FontChange)
            updateGeometry();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(_colour);
        painter.setFont(timeFont());
        const QFontMetrics metrics(timeFont());
        int x = 0;
        for (const QChar c : _text) {
            const int width = advance(metrics, c);
            painter.drawText(QRect(x, 0, width, height()), Qt::AlignCenter, QString(c));
            x += width;
        }
    }

private:
    QFont timeFont() const
    {
        QFont bold = font();
        bold.setBold(true);
        return bold;
    }
    // Digits take the widest digit's width; the separators their own.
    static int advance(const QFontMetrics& metrics, QChar c)
    {
        return c.isDigit() ? cell(metrics) : metrics.horizontalAdvance(c);
    }
    static int cell(const QFontMetrics& metrics)
    {
        int widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        return widest;
    }

    QString _text;
    QColor _colour;
};

// A 6-pixel bar over a faint track; repaints only when its filled width changes.
class TimerBar::Track : public QWidget {
public:
    explicit Track(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setFraction(double fraction)
    {
        // Compares whole pixels, not fractions. On a 600 pixel track, 3598 of 3600 seconds still
        // rounds to 600 and paints nothing; 3596 gives 599 and repaints.
        const int before = filled();
        _fraction = fraction;
        if (filled() != before)
            update();
    }

    void setColour(const QColor& colour)
    {
        _colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = _colour;
        track.setAlphaF(0.2f);
        painter.setBrush(track);
        painter.drawRoundedRect(rect(), 3, 3);
        painter.setBrush(_colour);
        painter.drawRoundedRect(QRect(0, 0, filled(), height()), 3, 3);
    }

private:
    int filled() const { return static_cast<int>(std::lround(_fraction * width())); }

    double _fraction = 0;
    QColor _colour;
};

TimerBar::TimerBar(QWidget* parent)
    : QFrame(parent)
{
    // Orca reads the status bar on its "read status bar" command: the time left on demand.
    a11y::setRole(this, QAccessible::StatusBar);
    // applyColours selects by this name, which keeps the tinted background off the child widgets.
    setObjectName(QStringLiteral("timerBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    _icon = new IconLabel(Icons::timer, 24, QColor::fromRgba(ThemeColors::kPrimary), this);
    _time = new TimeText(this);
    _time->setObjectName(QStringLiteral("timerText"));
    _track = new Track(this);
    _track->setObjectName(QStringLiteral("timerProgress"));
    _track->hide();
    row->addWidget(_icon);
    row->addWidget(_time);
    row->addWidget(_track, 1);
    // Takes the spare width while the track is hidden, so icon and time stay together at the start
    // of the row; once the track shows, its stretch of 1 wins over this 0.
    row->addStretch(0);
    applyColours();
}

QString TimerBar::_format(Duration duration)
{
    using namespace std::chrono;
    // Each cast cuts towards zero, so a part of a second is not shown: 3725.9 s gives 62 whole
    // minutes and 1 hour, which leaves 2 minutes and 3725 - 3720 = 5 seconds, shown as 01:02:05.
    const auto totalSeconds = duration_cast<seconds>(duration).count();
    const auto totalMinutes = duration_cast<minutes>(duration).count();
    const auto h = duration_cast<hours>(duration).count();
    const auto m = totalMinutes - 60 * h;
    const auto s = totalSeconds - 60 * totalMinutes;
    const auto two = [](long long value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    if (h < 1)
        return two(m) + QLatin1Char(':') + two(s);
    return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

bool TimerBar::isWarningAt(Duration remaining)
{
    // Fractions are dropped first, so 60.9 s already warns, just as the text reaches 01:00.
    return std::chrono::duration_cast<std::chrono::seconds>(remaining).count() <= 60;
}

std::optional<double> TimerBar::progressOf(Duration remaining, std::optional<Duration> total)
{
    using std::chrono::seconds;
    if (!total)
        return std::nullopt;
    const auto t = std::chrono::duration_cast<seconds>(*total).count();
    // A total under one second counts as none, which also keeps zero out of the division below.
    if (t <= 0)
        return std::nullopt;
    const auto s = std::chrono::duration_cast<seconds>(remaining).count();
    // Time beyond the total gives a full bar and negative time an empty one; 900 of 3600 seconds
    // gives 0.25.
    return std::clamp(static_cast<double>(s) / static_cast<double>(t), 0.0, 1.0);
}

void TimerBar::setTime(Duration remaining, std::optional<Duration> total)
{
    _text = _format(remaining);
    _time->setText(_text);
    const QString spoken = texts::widgets::timeLeftPrefix +
                           a11y::spokenDuration(std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
    // Qt reports a new accessible name to assistive technology as an event, so an equal phrase is
    // not set again.
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
    const bool warning = isWarningAt(remaining);
    // Works both ways: if the remaining time rises above the limit again, the description is
    // cleared and the normal colours return. Setting a style sheet makes Qt restyle the bar, so
    // that waits for a change.
    if (warning != _warning || !_coloured) {
        _warning = warning;
        setAccessibleDescription(warning ? texts::widgets::timeAlmostUp : QString());
        applyColours();
    }
    _progress = progressOf(remaining, total);
    if (_progress) {
        _track->setFraction(*_progress);
        // isHidden reports the track's own state; isVisible would also be false while a parent is
        // not shown.
        if (_track->isHidden())
            _track->show();
    } else if (!_track->isHidden()) {
        _track->hide();
    }
}

void TimerBar::setTimeUnknown()
{
    _text = texts::widgets::timeUnknownShown;
    _time->setText(_text);
    if (accessibleName() != texts::widgets::timeUnknownSpoken)
        setAccessibleName(texts::widgets::timeUnknownSpoken);
    if (_warning || !_coloured) {
        _warning = false;
        setAccessibleDescription(QString());
        applyColours();
    }
    _progress.reset();
    if (!_track->isHidden())
        _track->hide();
}

void TimerBar::applyColours()
{
    _coloured = true;
    const QColor colour = QColor::fromRgba(_warning ? ThemeColors::kError : ThemeColors::kPrimary);
    setStyleSheet(QStringLiteral("#timerBar { background: %1; border-radius: 12px; }")
                      .arg(ThemeColors::rgba(colour, _warning ? 0.12 : 0.10)));
    _icon->setColor(colour);
    _time->setColour(colour);
    _track->setColour(colour);
}

} // namespace vexa
