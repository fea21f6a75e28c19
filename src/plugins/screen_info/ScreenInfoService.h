#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <functional>

namespace vexa {

struct MonitorInfo {
    QString name;
    QRect geometry;          // device-independent pixels
    QRect availableGeometry; // without task bars and docks
    double scaleFactor = 1.0;
    bool primary = false;
};

// The user's light or dark setting of the operating system.
enum class ColorScheme { unknown, light, dark };

class ScreenInfoService {
public:
    static constexpr const char* kPluginName = "screen_info";

    virtual ~ScreenInfoService() = default;
    // The primary monitor first.
    virtual QList<MonitorInfo> monitors() const = 0;

    // The setting as known now; unknown until the platform has answered, or where it has none.
    virtual ColorScheme colorScheme() const { return ColorScheme::unknown; }
    // `listener` runs on the UI thread whenever the known setting changes.
    virtual void setColorSchemeListener(std::function<void(ColorScheme)> listener) { (void)listener; }
};

} // namespace vexa
