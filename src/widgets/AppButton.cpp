/*
 * Draws a themed push button whose icon, text and spinner all follow from a few stored fields.
 * Setters and change events alter the state and then call refresh(), which rebuilds the visible
 * parts and places the spinner. The spinner is a child widget outside any layout, so it has to be
 * moved by hand whenever the size or busy mode changes.
 */
#include "widgets/AppButton.h"

#include "app/AppTheme.h"
#include "widgets/MaterialIcons.h"
#include "widgets/Spinner.h"

#include <QEvent>

namespace vexa {

AppButton::AppButton(const QString& text, Kind kind, char16_t iconGlyph, QWidget* parent)
    : QPushButton(text, parent)
    , _kind(kind)
    , _glyph(iconGlyph)
    , _label(text)
{
    // In the order of Kind, whose value is the index: Kind::outlined is 1 and gives "outlined".
    // Keep the two in step.
    static constexpr const char* kinds[] = {"filled", "outlined", "text"};
    setProperty("kind", QString::fromLatin1(kinds[static_cast<int>(kind)]));
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    // Enter on a focused button presses it, as Space does.
    setAutoDefault(true);
    _spinner = new Spinner(Spinner::kSmall, {}, this);
    _spinner->hide();
    refresh();
}

void AppButton::setIconGlyph(char16_t glyph)
{
    _glyph = glyph;
    refresh();
}

void AppButton::setBusy(bool busy, BusyShows shows)
{
    if (_busy == busy && _busyShows == shows)
        return;
    _busy = busy;
    _busyShows = shows;
    refresh();
}

QColor AppButton::foreground() const
{
    // The icon is drawn in a fixed colour, so the disabled shade must be chosen here.
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::ButtonText);
    return _kind == Kind::filled ? QColor(Qt::white) : QColor::fromRgba(AppTheme::kPrimary);
}

void AppButton::refresh()
{
    const bool spinnerForLabel = _busy && _busyShows == BusyShows::spinnerForLabel;
    if (!_busy)
        setIcon(_glyph ? materialIcon(_glyph, foreground(), 20) : QIcon());
    else if (spinnerForLabel)
        setIcon(QIcon());
    else // an empty icon keeps the room the spinner takes, so the label does not jump
        setIcon(materialIcon(u' ', Qt::transparent, 20));
    // The text is blanked only on the button itself; _label keeps it for when the spinner goes.
    setText(spinnerForLabel ? QString() : _label);
    // White on a filled button, primary elsewhere.
    _spinner->setColor(_kind == Kind::filled ? QColor(Qt::white) : QColor::fromRgba(AppTheme::kPrimary));
    _spinner->setVisible(_busy);
    placeSpinner();
}

void AppButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // foreground() depends on both the enabled state and the palette, so the icon has to be drawn
    // again.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        refresh();
}

void AppButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void AppButton::placeSpinner()
{
    if (!_busy)
        return;
    const QSize s = _spinner->size();
    if (_busyShows == BusyShows::spinnerForLabel) {
        _spinner->move((width() - s.width()) / 2, (height() - s.height()) / 2);
        return;
    }
    // Where the icon is drawn: left of the centred label.
    const int textWidth = fontMetrics().horizontalAdvance(_label);
    // With a 20-pixel icon, a gap of 4 and a label of 80, the content is 104 wide; in a button 200
    // wide the spinner starts at 48.
    const int contentWidth = iconSize().width() + 4 + textWidth;
    // Never closer than 4 pixels to the left edge, even when the label is wider than the button.
    const int x = std::max(4, (width() - contentWidth) / 2);
    _spinner->move(x, (height() - s.height()) / 2);
}

} // namespace vexa
