#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vexa::test {

// A D-Bus session bus of the test's own, with no services to activate, made the process's session
// bus (DBUS_SESSION_BUS_ADDRESS) before anything connects to one. Keeps tests away from the
// developer's desktop bus and keyring.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False with error() set when dbus-daemon cannot be started.
    bool start();
    QString error() const { return _error; }
    // The bus's address, for a child process or a connection of our own.
    QString address() const { return QString::fromUtf8(_address); }

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QByteArray _address;
    QByteArray _previousAddress;
    bool _hadAddress = false;
    QString _error;
};

} // namespace vexa::test
