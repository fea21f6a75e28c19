#pragma once

#include <QColor>
#include <QString>

namespace vexa {

// Colours of the exam screens, the same in both themes.
namespace ExamPalette {
// The theme's colours with a meaning (widgets do not include the theme).
inline const QColor accent = QColor::fromRgba(0xFF6C3CE9);
inline const QColor error = QColor::fromRgba(0xFFE9433C);
inline const QColor warningAmber = QColor::fromRgba(0xFFF2A93B);
inline const QColor neutralBorder{0xE0, 0xE0, 0xE0};
inline const QColor muted{0x75, 0x75, 0x75};
inline const QColor failedFill{0xF5, 0xF5, 0xF5};

// Material icon glyphs the exam screens add to the shared set.
inline constexpr char16_t kTimerGlyph = 0xe425;
inline constexpr char16_t kBrokenImageGlyph = 0xe3ad;

// `color` at `alpha` (0..1) as a style-sheet value.
inline QString rgba(const QColor& color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(static_cast<int>(alpha * 255 + 0.5));
}
} // namespace ExamPalette

} // namespace vexa
