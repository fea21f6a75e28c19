/*
 * Asks logind which session this process belongs to, then follows that session's property changes
 * and passes each flip of its Active flag to the callback. start() only sends the question; the
 * reply handler stores the path and subscribes, so no change is reported before then. Without a
 * bus or a session it logs a line and reports nothing.
 */
#include "plugins/window_manager/LoginSessionWatch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace vexa {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

LoginSessionWatch::LoginSessionWatch(Changed changed, QObject* parent)
    : QObject(parent)
    , _changed(std::move(changed))
{
}

void LoginSessionWatch::start(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        qInfo().noquote() << "[LoginSessionWatch] no system bus: a switch to a text console is not noticed";
        return;
    }
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    ask << static_cast<uint>(QCoreApplication::applicationPid());
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000), this);
    // The handler runs after start() has returned, so it holds its own copy of the bus handle;
    // mutable lets it call the non-const connect() on that copy.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, bus, pending]() mutable {
        // Deletion waits for the event loop, so the reply can still be read from the watcher
        // below.
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        if (reply.isError()) {
            qInfo().noquote() << "[LoginSessionWatch] no login session known:" << reply.error().message()
                              << "- a switch to a text console is not noticed";
            return;
        }
        _path = reply.value().path();
        const bool connected = bus.connect(kService, _path, kProperties, QStringLiteral("PropertiesChanged"), this,
                                           SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        qInfo().noquote() << (connected ? QStringLiteral("[LoginSessionWatch] following session %1").arg(_path)
                                        : QStringLiteral("[LoginSessionWatch] session %1 not followed").arg(_path));
    });
}

void LoginSessionWatch::onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // The signal carries only the properties that changed, so a missing Active means no news, not
    // false.
    if (interface != kSession || !changed.contains(QStringLiteral("Active")))
        return;
    const bool active = changed.value(QStringLiteral("Active")).toBool();
    // Repeats are dropped: with _active true, the values false, false, true give two calls, false
    // and then true.
    if (active == _active)
        return;
    _active = active;
    qInfo().noquote() << (active ? "[LoginSessionWatch] the session is on screen again"
                                 : "[LoginSessionWatch] the session left the screen (another console or user)");
    if (_changed)
        _changed(active);
}

} // namespace vexa
