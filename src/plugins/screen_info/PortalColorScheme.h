#pragma once

#include "plugins/screen_info/ScreenInfoService.h"

#include <QDBusVariant>
#include <QObject>
#include <functional>

namespace vexa {

// The desktop portal's "color-scheme" (org.freedesktop.appearance) over the session bus: asked
// once without waiting, then followed through the portal's change signal. A desktop without the
// portal simply never answers with a scheme.
class PortalColorScheme : public QObject {
    Q_OBJECT
public:
    explicit PortalColorScheme(std::function<void(ColorScheme)> onScheme, QObject* parent = nullptr);

    // The portal's values: 1 prefers dark, 2 prefers light, anything else no preference.
    static ColorScheme fromPortalValue(const QVariant& value);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::function<void(ColorScheme)> _onScheme;
};

} // namespace vexa
