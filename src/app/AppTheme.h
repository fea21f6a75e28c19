#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "widgets/ThemeColors.h"

namespace vexa {

// The light and dark looks of the client. Every colour, radius and padding lives here; palette()
// and styleSheet() turn one theme into what Qt applies. Screens pick a look by setting the
// dynamic property "role" (labels: "title", "subtitle", "muted", "heading", "error", "accent") or "kind"
// (buttons: "filled", "outlined", "text") on a widget instead of naming colours.
struct AppTheme {
    enum class Brightness { light, dark };

    // Colours with a meaning, the same in both themes (widgets/ThemeColors.h holds every colour).
    static constexpr QRgb kPrimary = ThemeColors::kPrimary;
    static constexpr QRgb kSuccess = ThemeColors::kSuccess;
    static constexpr QRgb kWarning = ThemeColors::kWarning;
    static constexpr QRgb kError = ThemeColors::kError;

    static AppTheme light();
    static AppTheme dark();

    Brightness brightness = Brightness::light;
    QColor primary;
    QColor secondary;
    QColor background;       // page background
    QColor appBarBackground; // top bar
    QColor appBarForeground;
    QColor buttonBackground; // raised (filled) buttons
    QColor buttonForeground;
    int buttonPaddingHorizontal = 24;
    int buttonPaddingVertical = 14;
    int buttonRadius = 12;
    QColor fieldFill; // text fields
    QColor fieldBorder;
    int fieldRadius = 12;
    // Our own roles on top of the table above.
    QColor surface;      // cards, dialogs
    QColor onBackground; // body text
    QColor muted;        // secondary text, grey status
    QColor outline;      // card and outlined-button borders, dividers
    QColor diagnosticBackground;
    QColor diagnosticBorder;
    QColor stripBackground; // the light blue student strip
    QColor stripForeground;
    QString fontFamily = QStringLiteral("Inter");
    // The student's text size in percent (100 to 200): every font size of the sheet and of
    // font() is scaled by it.
    int textScale = 100;

    // A size in pixels at 100 %, at this theme's text scale.
    int px(int base) const;

    bool isDark() const { return brightness == Brightness::dark; }
    QPalette palette() const;
    QString styleSheet() const;
    QFont font(int pixelSize = 14, int weight = 400) const;
};

} // namespace vexa
