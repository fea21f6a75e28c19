#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>

namespace vexa {

// Glyphs of the Material Icons font, by the names the icons go by.
namespace Icons {
inline constexpr char16_t brokenImage = 0xe3ad;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t cloudUpload = 0xe2c3;
inline constexpr char16_t dns = 0xe875;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t inbox = 0xe156;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t logout = 0xe9ba;
inline constexpr char16_t networkCheck = 0xe640;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t qrCode = 0xef6b;
inline constexpr char16_t qrCodeScanner = 0xf206;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t school = 0xe80c;
inline constexpr char16_t timer = 0xe425;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t warning = 0xe002;
} // namespace Icons

QString iconFontFamily();
QFont iconFont(int pixelSize);
// The glyph drawn in `color` (invalid: the palette's text colour at use) as an icon.
QIcon materialIcon(char16_t glyph, QColor color, int pixelSize = 24);

// A label that shows one glyph.
class IconLabel : public QLabel {
    Q_OBJECT
public:
    explicit IconLabel(char16_t glyph, int pixelSize = 24, QColor color = {}, QWidget* parent = nullptr);

    void setGlyph(char16_t glyph);
    char16_t glyph() const { return _glyph; }
    void setColor(QColor color);
    QColor color() const { return _color; }

private:
    char16_t _glyph;
    int _pixelSize;
    QColor _color;
};

} // namespace vexa
