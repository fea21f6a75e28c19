/*
 * Asks the desktop over D-Bus to hold off the screen saver, without blocking the caller. The state
 * is split in three: _wanted is the latest request, _asking marks a call still unanswered, and
 * _cookie is the number the desktop gave for an inhibit in force. setHeld starts the call, the
 * reply handler stores the cookie, and release() gives it back.
 */
#include "plugins/window_manager/ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace vexa {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

ScreenSaverInhibit::ScreenSaverInhibit(QObject* parent)
    : QObject(parent)
{
}

ScreenSaverInhibit::~ScreenSaverInhibit()
{
    _wanted = false;
    release();
}

void ScreenSaverInhibit::setHeld(bool held)
{
    if (held == _wanted)
        return;
    _wanted = held;
    if (!held) {
        release();
        return;
    }
    // Allows one inhibit at a time. With on, off, on before the first reply, a single call is
    // sent, and its reply finds _wanted true and keeps the cookie.
    if (_asking || _cookie)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("vexa_client") << QStringLiteral("Ujian sedang berlangsung");
    _asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        _asking = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // _wanted stays true after a failure, so a new attempt needs setHeld(false) and then
            // setHeld(true).
            qInfo().noquote() << "[window_manager] no screen-saver inhibit on this desktop:" << reply.error().name();
            return;
        }
        _cookie = reply.value();
        qInfo().noquote() << "[window_manager] screen saver inhibited";
        if (!_wanted)
            release(); // the exam ended while the desktop answered
    });
}

void ScreenSaverInhibit::release()
{
    if (!_cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << *_cookie;
    // Cleared at once, so a second release() sends nothing.
    _cookie.reset();
    QDBusConnection::sessionBus().asyncCall(call);
    qInfo().noquote() << "[window_manager] screen-saver inhibit released";
}

} // namespace vexa
