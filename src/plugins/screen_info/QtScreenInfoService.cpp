/*
 * Lists the monitors and tracks the light or dark setting. The constructor picks the source: on
 * Windows a registry read plus an event filter on the application, elsewhere a PortalColorScheme
 * child that reports through a callback. Later changes from either source pass through update(),
 * which stores the scheme and calls the listener. Monitors are not cached; they are asked of Qt on
 * each call.
 */
#include "plugins/screen_info/QtScreenInfoService.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#if defined(_WIN32)
#include <QSettings>
#else
#include "plugins/screen_info/PortalColorScheme.h"
#endif

namespace vexa {

namespace {

#if defined(_WIN32)
ColorScheme readPersonalization()
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A missing value yields unknown rather than a guess at light.
    if (!light.isValid())
        return ColorScheme::unknown;
    return light.toInt() == 0 ? ColorScheme::dark : ColorScheme::light;
}
#endif

} // namespace

QtScreenInfoService::QtScreenInfoService()
{
#if defined(_WIN32)
    // Set directly rather than through update(), since no listener can be registered yet.
    _scheme = readPersonalization();
    if (auto* app = QGuiApplication::instance())
        app->installEventFilter(this);
#else
    new PortalColorScheme([this](ColorScheme scheme) { update(scheme); }, this);
#endif
}

void QtScreenInfoService::setColorSchemeListener(std::function<void(ColorScheme)> listener)
{
    _listener = std::move(listener);
}

void QtScreenInfoService::update(ColorScheme scheme)
{
    if (scheme == _scheme)
        return;
    // Stored before the listener runs, so colorScheme() called from inside it already gives the
    // new value.
    _scheme = scheme;
    if (_listener)
        _listener(scheme);
}

bool QtScreenInfoService::eventFilter(QObject* watched, QEvent* event)
{
#if defined(_WIN32)
    if (watched == QGuiApplication::instance() && event->type() == QEvent::ThemeChange)
        update(readPersonalization());
#else
    Q_UNUSED(watched);
    Q_UNUSED(event);
#endif
    return false;
}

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
        // With screens A, B (primary) and C the list grows as A, then B A, then B A C.
        if (info.primary)
            result.prepend(info);
        else
            result.append(info);
    }
    return result;
}

} // namespace vexa
