/*
 * Plays the desktop portal's Settings service on a bus the caller names. start() opens a separate
 * connection, exports the object and then claims the service name; from there handleMessage()
 * answers Read calls with the current scheme, and setScheme() stores a new one and broadcasts it.
 * Both rely on _scheme, so a later Read agrees with the last signal.
 */
#include "support/FakeDesktopPortal.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace vexa::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

FakeDesktopPortal::FakeDesktopPortal(Scheme scheme)
    : _scheme(scheme)
{
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    // The name is set before connecting, so this also cleans up after a start() that failed
    // halfway.
    if (!_connectionName.isEmpty()) {
        QDBusConnection bus(_connectionName);
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
        QDBusConnection::disconnectFromBus(_connectionName);
    }
}

bool FakeDesktopPortal::start(const QString& address)
{
    // Qt shares connections by name, so the object's address in the name keeps two portals in one
    // process apart.
    _connectionName = QStringLiteral("vexa-fake-portal-%1").arg(reinterpret_cast<quintptr>(this));
    QDBusConnection bus = QDBusConnection::connectToBus(address, _connectionName);
    if (!bus.isConnected()) {
        _error = QStringLiteral("cannot connect to %1: %2").arg(address, bus.lastError().message());
        return false;
    }
    // The object goes up before the service name, so a client that sees the name appear can
    // already call it.
    if (!bus.registerVirtualObject(kPath, this)) {
        _error = QStringLiteral("cannot register %1").arg(kPath);
        return false;
    }
    if (!bus.registerService(kService)) {
        _error = QStringLiteral("cannot own %1: %2").arg(kService, bus.lastError().message());
        return false;
    }
    return true;
}

void FakeDesktopPortal::setScheme(Scheme scheme)
{
    _scheme = scheme;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    // A single variant here, unlike the reply to Read: dark is sent as a variant holding uint 1.
    signal << kGroup << kKey << QVariant::fromValue(QDBusVariant(static_cast<uint>(scheme)));
    QDBusConnection(_connectionName).send(signal);
}

QString FakeDesktopPortal::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\">"
                          "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"v\" direction=\"out\"/></method>"
                          "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/>"
                          "</signal></interface>");
}

bool FakeDesktopPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // False tells QtDBus that the call was not handled, and it then answers with an error itself.
    if (message.interface() != kInterface || message.member() != QLatin1String("Read"))
        return false;
    const QVariantList args = message.arguments();
    if (args.size() != 2 || args[0].toString() != kGroup || args[1].toString() != kKey) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                 QStringLiteral("Requested setting not found")));
        return true;
    }
    // Only answered reads count; a NotFound reply returns earlier.
    ++_reads;
    // The portal wraps the value in a second variant.
    const QDBusVariant inner(static_cast<uint>(_scheme));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
    return true;
}

} // namespace vexa::test
