/*
 * Runs a dbus-daemon of its own and points the process at it. start() writes a configuration into
 * the temporary folder, launches the daemon, reads the address it prints and only then replaces
 * DBUS_SESSION_BUS_ADDRESS. QtDBus opens its session bus connection once and keeps it, so start()
 * has to come before the first use of that connection.
 */
#include "support/PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace vexa::test {

namespace {
// A session bus that listens in our own folder and knows no activatable services.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

bool PrivateSessionBus::start()
{
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString configPath = _dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(kConfig).arg(_dir.path()).toUtf8()) < 0) {
        _error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the complete configuration when it
    // starts.
    config.close();
    // --nofork keeps the daemon the direct child that _daemon can terminate; --print-address=1
    // sends the address to descriptor 1, standard output.
    _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!_daemon.waitForStarted(30000)) {
        _error = QStringLiteral("dbus-daemon does not start: %1").arg(_daemon.errorString());
        return false;
    }
    QByteArray address;
    const QDeadlineTimer deadline(60000);
    // One wake-up may bring only part of a line, so the loop goes on until a full line, the
    // deadline or the daemon's exit.
    while (!_daemon.canReadLine() && !deadline.hasExpired() && _daemon.state() == QProcess::Running)
        _daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    address = _daemon.readLine().trimmed();
    if (address.isEmpty()) {
        _error = QStringLiteral("dbus-daemon printed no address: %1")
                     .arg(QString::fromLocal8Bit(_daemon.readAllStandardError()));
        return false;
    }
    // qgetenv returns an empty array for an unset variable as well as for an empty one, so
    // presence is recorded separately for the destructor.
    _hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    _previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    _address = address;
    return true;
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        if (!_daemon.waitForFinished(30000)) {
            _daemon.kill();
            _daemon.waitForFinished(30000);
        }
        if (_hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", _previousAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

} // namespace vexa::test
