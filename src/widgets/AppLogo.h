#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace vexa {

// The application logo ("assets/images/app_logo.png" in the engine's assets folder) at `height`,
// or, when it cannot be loaded, a school icon of `fallbackSize` in `fallbackColor`.
// The widget's objectName is "appLogo" or "appLogoFallback".
QWidget* createAppLogo(int height, QColor fallbackColor, int fallbackSize, QWidget* parent);
QString appLogoPath();

} // namespace vexa
