#pragma once

#include "plugins/screen_info/ScreenInfoService.h"

#include <QObject>

namespace vexa {

// Monitors from Qt; the colour scheme from the platform: on Windows the personalisation registry
// value, read again when Windows announces a settings change (Qt passes it on as a theme
// change); elsewhere the desktop portal.
class QtScreenInfoService : public QObject, public ScreenInfoService {
public:
    QtScreenInfoService();

    QList<MonitorInfo> monitors() const override;
    ColorScheme colorScheme() const override { return _scheme; }
    void setColorSchemeListener(std::function<void(ColorScheme)> listener) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(ColorScheme scheme);

    ColorScheme _scheme = ColorScheme::unknown;
    std::function<void(ColorScheme)> _listener;
};

class NullScreenInfoService : public ScreenInfoService {
public:
    QList<MonitorInfo> monitors() const override { return {}; }
};

} // namespace vexa
