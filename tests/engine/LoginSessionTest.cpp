// A switch to a text console or another user's session, as the login manager announces it on the
// bus, counts once as "app_switch", and again only after the session was back on screen.
#include "plugins/window_manager/LoginSessionWatch.h"
#include "plugins/window_manager/NullWindowManager.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingWatch.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <map>

using namespace vexa;
using namespace vexa::test;

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// The login manager on the test's own bus: knows one session, and announces its "Active" changes.
class FakeLoginManager : public QDBusVirtualObject {
public:
    ~FakeLoginManager() override { QDBusConnection::disconnectFromBus(kName); }
    bool start(const QString& address)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, kName);
        return bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this) &&
               bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.login1.Manager\">"
                              "<method name=\"GetSessionByPID\"><arg type=\"u\" direction=\"in\"/>"
                              "<arg type=\"o\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("GetSessionByPID"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
        return true;
    }
    void setActive(bool active)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}}
               << QStringList{};
        QDBusConnection(kName).send(signal);
    }

private:
    inline static const QString kName = QStringLiteral("vexa-fake-login1");
};

// A window manager that passes events on to its listeners, as the platform's does.
class ListenedWindows : public NullWindowManager {
public:
    int addListener(Listener listener) override
    {
        _listeners[++_next] = std::move(listener);
        return _next;
    }
    void removeListener(int id) override { _listeners.erase(id); }
    void emitEvent(const char* event)
    {
        for (auto& [id, listener] : _listeners)
            listener(QString::fromLatin1(event));
    }

private:
    std::map<int, Listener> _listeners;
    int _next = 0;
};

} // namespace

TEST(LoginSession, LeavingTheScreenForAnotherSessionCountsOnceAsAnAppSwitch)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    FakeLoginManager login;
    ASSERT_TRUE(login.start(bus.address()));

    ListenedWindows windows;
    LoginSessionWatch session([&](bool active) {
        windows.emitEvent(active ? WindowManager::kSessionActive : WindowManager::kSessionInactive);
    });
    session.start(QDBusConnection::sessionBus());
    ASSERT_TRUE(spinUntil([&] { return session.sessionPath() == kSessionPath; }));

    RecordingWatch watch(windows);
    watch.startMonitoring();
    login.setActive(false); // Ctrl+Alt+F3
    ASSERT_TRUE(spinUntil([&] { return !watch.raised.isEmpty(); }));
    EXPECT_EQ(watch.raised, QStringList{QStringLiteral("app_switch")});

    // Told twice, the same switch counts once; back on screen and away again is a second one.
    login.setActive(false);
    login.setActive(true);
    login.setActive(false);
    ASSERT_TRUE(spinUntil([&] { return watch.raised.size() >= 2; }));
    EXPECT_EQ(watch.raised, (QStringList{QStringLiteral("app_switch"), QStringLiteral("app_switch")}));
    watch.stopMonitoring();
}
