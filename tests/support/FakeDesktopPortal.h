#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

namespace vexa::test {

// The desktop portal's appearance setting as a desktop offers it: answers
// org.freedesktop.portal.Settings.Read for "color-scheme" and announces changes with
// SettingChanged, on a bus of the test's own (PrivateSessionBus).
class FakeDesktopPortal : public QDBusVirtualObject {
public:
    enum Scheme : uint { noPreference = 0, dark = 1, light = 2 };

    explicit FakeDesktopPortal(Scheme scheme);
    ~FakeDesktopPortal() override;

    // Takes the portal's name on the bus at `address`; false with error() set when it cannot.
    bool start(const QString& address);
    QString error() const { return _error; }
    // The desktop's setting changes: clients that listen hear SettingChanged.
    void setScheme(Scheme scheme);
    int reads() const { return _reads; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    Scheme _scheme;
    QString _connectionName;
    QString _error;
    int _reads = 0;
};

} // namespace vexa::test
