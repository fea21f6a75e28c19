#include "plugins/screen_info/QtScreenInfoService.h"

#include <QGuiApplication>
#include <QScreen>

namespace vexa {

QList<MonitorInfo> QtScreenInfoService::monitors() const
{
    QList<MonitorInfo> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        MonitorInfo info;
        info.name = screen->name();
        info.geometry = screen->geometry();
        info.availableGeometry = screen->availableGeometry();
        info.scaleFactor = screen->devicePixelRatio();
        info.primary = screen == primary;
        if (info.primary)
            result.prepend(info);
        else
            result.append(info);
    }
    return result;
}

} // namespace vexa
