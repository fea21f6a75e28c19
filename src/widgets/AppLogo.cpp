#include "widgets/AppLogo.h"

#include "base/UiTexts.h"
#include "widgets/MaterialIcons.h"

#include <QImageReader>
#include <QLabel>
#include <QPixmap>

namespace vexa {

QString appLogoPath()
{
    // "assets:" is the engine's search path for its assets folder.
    return QStringLiteral("assets:images/app_logo.png");
}

QWidget* createAppLogo(int height, QColor fallbackColor, int fallbackSize, QWidget* parent)
{
    // The built-in PNG reader, told so: left to guess (even with the format given), Qt loads every
    // image-format plug-in and asks each about the file first, before the first frame.
    QImageReader reader(appLogoPath(), "png");
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isValid() && size.height() > 0) {
        const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
        const int pixelHeight = qRound(height * ratio);
        reader.setScaledSize(QSize(qRound(size.width() * qreal(pixelHeight) / size.height()), pixelHeight));
        QImage image = reader.read();
        if (!image.isNull()) {
            image.setDevicePixelRatio(ratio);
            auto* label = new QLabel(parent);
            label->setObjectName(QStringLiteral("appLogo"));
            label->setPixmap(QPixmap::fromImage(image));
            label->setAlignment(Qt::AlignCenter);
            label->setAccessibleName(texts::appLogo);
            return label;
        }
    }
    auto* icon = new IconLabel(Icons::school, fallbackSize, fallbackColor, parent);
    icon->setObjectName(QStringLiteral("appLogoFallback"));
    icon->setAccessibleName(texts::appLogo);
    return icon;
}

} // namespace vexa
