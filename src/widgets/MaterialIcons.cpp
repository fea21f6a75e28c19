#include "widgets/MaterialIcons.h"

#include <QPainter>
#include <QPixmap>

namespace vexa {

QString iconFontFamily()
{
    return QStringLiteral("Material Icons");
}

QFont iconFont(int pixelSize)
{
    QFont font(iconFontFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon materialIcon(char16_t glyph, QColor color, int pixelSize)
{
    // Drawn at twice the size so it stays sharp on scaled screens.
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(iconFont(pixelSize * 2));
        p.setPen(color.isValid() ? color : QColor(Qt::black));
        p.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(glyph)));
    }
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

IconLabel::IconLabel(char16_t glyph, int pixelSize, QColor color, QWidget* parent)
    : QLabel(parent)
    , _glyph(glyph)
    , _pixelSize(pixelSize)
{
    setFont(iconFont(pixelSize));
    setAlignment(Qt::AlignCenter);
    setFixedSize(pixelSize, pixelSize);
    setAccessibleName(QString());
    setText(QString(QChar(glyph)));
    setColor(color);
}

void IconLabel::setGlyph(char16_t glyph)
{
    _glyph = glyph;
    setText(QString(QChar(glyph)));
}

void IconLabel::setColor(QColor color)
{
    _color = color;
    // A style sheet of its own: the icon font must win over the theme's family for all widgets.
    QString sheet =
        QStringLiteral("font-family:'%1';font-size:%2px;background:transparent;").arg(iconFontFamily()).arg(_pixelSize);
    if (color.isValid())
        sheet += QStringLiteral("color:%1;").arg(color.name(QColor::HexArgb));
    setStyleSheet(sheet);
}

} // namespace vexa
