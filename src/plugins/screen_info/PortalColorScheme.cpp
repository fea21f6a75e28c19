#include "plugins/screen_info/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace vexa {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

PortalColorScheme::PortalColorScheme(std::function<void(ColorScheme)> onScheme, QObject* parent)
    : QObject(parent)
    , _onScheme(std::move(onScheme))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot's argument types are looked up by name; QDBusVariant has no name until it is
    // registered, and the connection is then refused (seen: a theme that never followed the
    // desktop after start-up).
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QString, QString, QDBusVariant))))
        qWarning().noquote() << "[PortalColorScheme] cannot follow the desktop's colour scheme:"
                             << bus.lastError().message();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            _onScheme(fromPortalValue(reply.value()));
        w->deleteLater();
    });
}

ColorScheme PortalColorScheme::fromPortalValue(const QVariant& value)
{
    QVariant v = value;
    // Read() wraps the value in one more variant than the change signal does.
    while (v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    switch (v.toUInt()) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return ColorScheme::unknown;
    }
}

void PortalColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kGroup && key == kKey)
        _onScheme(fromPortalValue(value.variant()));
}

} // namespace vexa
