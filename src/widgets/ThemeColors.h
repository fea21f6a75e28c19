#pragma once

#include <QColor>
#include <QString>

// Every colour of the client, in one place. app/AppTheme builds the light and dark looks from
// these; widgets and screens read them here (widgets do not include app/).
namespace vexa::ThemeColors {

// Colours with a meaning, the same in both looks.
inline constexpr QRgb kPrimary = 0xFF6C3CE9;
inline constexpr QRgb kSuccess = 0xFF2FBF71;
inline constexpr QRgb kWarning = 0xFFF2A93B;
inline constexpr QRgb kError = 0xFFE9433C;

// The light look.
namespace light {
inline constexpr QRgb kBackground = 0xFFF6F4FC;
inline constexpr QRgb kOnBackground = 0xFF1C1B1F;
inline constexpr QRgb kMuted = 0xFF6E6A7C;
inline constexpr QRgb kOutline = 0xFFD9D4E7;
inline constexpr QRgb kDiagnosticBackground = 0xFFF1F1F3;
inline constexpr QRgb kDiagnosticBorder = 0xFFCFCFD6;
inline constexpr QRgb kStripBackground = 0xFFE3F2FD;
inline constexpr QRgb kDisabledFill = 0x1F1C1B1F;
inline constexpr QRgb kToolTip = 0xFF3A3548;
} // namespace light

// The dark look.
namespace dark {
inline constexpr QRgb kBackground = 0xFF14101F;
inline constexpr QRgb kAppBar = 0xFF1E1830;
// The toolkit's own dark field: a faint fill with an underline.
inline constexpr QRgb kFieldFill = 0x14FFFFFF;
inline constexpr QRgb kFieldBorder = 0xFF9A94AE;
inline constexpr QRgb kSurface = 0xFF221C33;
inline constexpr QRgb kOnBackground = 0xFFE8E4F2;
inline constexpr QRgb kMuted = 0xFFA8A2B8;
inline constexpr QRgb kOutline = 0xFF3C3450;
inline constexpr QRgb kDiagnosticBorder = 0xFF4A4260;
// Still light blue with dark text, so the strip reads the same in both looks.
inline constexpr QRgb kStripBackground = 0xFFD6E8FA;
inline constexpr QRgb kDisabledFill = 0x1FFFFFFF;
inline constexpr QRgb kFocusRing = 0xFFB9A5F5;
} // namespace dark

// Strips with dark text on a light ground in both looks: what must be read whatever the look.
inline constexpr QRgb kStripText = 0xFF1C1B1F;
inline constexpr QRgb kWarningStripBackground = 0xFFFFF3E0;
inline constexpr QRgb kWarningStripText = 0xFF3E2723;
inline constexpr QRgb kErrorStripBackground = 0xFFFDECEA;
inline constexpr QRgb kErrorStripText = 0xFF5F1B17;

// The exam screens and the exam list, the same in both looks.
inline constexpr QRgb kNeutral = 0xFFE0E0E0; // option borders, idle navigator tiles
inline constexpr QRgb kNeutralText = 0xFF212121;
inline constexpr QRgb kExamMuted = 0xFF757575;
inline constexpr QRgb kPictureFailedFill = 0xFFF5F5F5;
inline constexpr QRgb kGrey = 0xFF9E9E9E; // not yet started, not graded
inline constexpr QRgb kEmptyIcon = 0xFFBDBDBD;
inline constexpr QRgb kFieldIcon = 0xFF8A8598;
inline constexpr QRgb kDisplayCover = 0xFF1C1B1F;

// The camera screen: a console look whatever the theme.
inline constexpr QRgb kCameraGround = 0xFF000000;
inline constexpr QRgb kConsoleBackground = 0xFF1B1B1F;
inline constexpr QRgb kConsoleBorder = 0xFF3A3A40;

// `rgb` as a style-sheet value (#rrggbb).
inline QString name(QRgb rgb)
{
    return QColor::fromRgba(rgb).name();
}

// `color` at `alpha` (0..1) as a style-sheet value.
inline QString rgba(const QColor& color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(static_cast<int>(alpha * 255 + 0.5));
}

} // namespace vexa::ThemeColors
