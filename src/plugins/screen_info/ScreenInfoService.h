#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace vexa {

struct MonitorInfo {
    QString name;
    QRect geometry;          // device-independent pixels
    QRect availableGeometry; // without task bars and docks
    double scaleFactor = 1.0;
    bool primary = false;
};

class ScreenInfoService {
public:
    static constexpr const char* kPluginName = "screen_info";

    virtual ~ScreenInfoService() = default;
    // The primary monitor first.
    virtual QList<MonitorInfo> monitors() const = 0;
};

} // namespace vexa
