#include "support/XvfbSession.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vexa::test {

namespace {

XvfbSession* g_session = nullptr;

// Reads the display number Xvfb writes to the pipe once it accepts connections.
QString readDisplayNumber(int fd, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray text;
    char buffer[32];
    while (clock.elapsed() < timeoutMs) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, n);
            if (text.contains('\n'))
                break;
        } else if (n == 0) {
            break;
        } else {
            QThread::msleep(20);
        }
    }
    return QString::fromLatin1(text).trimmed();
}

// "WIDTHxHEIGHT" from VEXA_XVFB_SCREEN (one test program registered for several lab screens),
// else the size most tests were written for.
QString screenGeometry()
{
    const QString wanted = qEnvironmentVariable("VEXA_XVFB_SCREEN");
    const QStringList parts = wanted.split(QLatin1Char('x'));
    bool wideOk = false;
    bool highOk = false;
    if (parts.size() == 2 && parts[0].toInt(&wideOk) > 0 && parts[1].toInt(&highOk) > 0 && wideOk && highOk)
        return wanted + QStringLiteral("x24");
    return QStringLiteral("1280x800x24");
}

// A second X screen (a projector, a second monitor) when VEXA_XVFB_SECOND_SCREEN names its size.
QStringList secondScreen()
{
    const QString wanted = qEnvironmentVariable("VEXA_XVFB_SECOND_SCREEN");
    const QStringList parts = wanted.split(QLatin1Char('x'));
    if (parts.size() != 2 || parts[0].toInt() <= 0 || parts[1].toInt() <= 0)
        return {};
    return {QStringLiteral("-screen"), QStringLiteral("1"), wanted + QStringLiteral("x24")};
}

} // namespace

XvfbSession::XvfbSession()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        _skipReason = QStringLiteral("Xvfb is not installed (scripts/deps.sh test installs it)");
        return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        _skipReason = QStringLiteral("cannot create a pipe for Xvfb");
        return;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    _xvfb = std::make_unique<QProcess>();
    _xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _xvfb->setChildProcessModifier([writeEnd = fds[1], readEnd = fds[0]] {
        ::close(readEnd);
        (void)writeEnd; // inherited: Xvfb writes its display number there
    });
    _xvfb->start(xvfb, QStringList{QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                                   QStringLiteral("0"), screenGeometry()} +
                           secondScreen() + QStringList{QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ::close(fds[1]);
    const QString number = _xvfb->waitForStarted(5000) ? readDisplayNumber(fds[0], 10000) : QString();
    ::close(fds[0]);
    if (number.isEmpty()) {
        _skipReason = QStringLiteral("Xvfb did not start");
        return;
    }
    _display = QLatin1Char(':') + number;

    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (!openbox.isEmpty()) {
        // A window manager that dies or never starts is started again: the tests that need one
        // would otherwise fail on their first request to it with no hint of why.
        for (int attempt = 1; attempt <= 3 && !_windowManagerReady; ++attempt) {
            startWindowManager(openbox);
            _windowManagerReady = waitForWindowManager(30000);
            if (!_windowManagerReady) {
                std::fprintf(stderr, "[xvfb] window manager not ready (attempt %d): %s\n", attempt,
                             qPrintable(windowManagerReport()));
                stopProcess(_windowManager.get());
            }
        }
        if (_windowManagerReady)
            QThread::msleep(300); // openbox finishes its start-up after announcing itself
    }
    // The first fake key after the window manager has started announces a new key map; openbox
    // then drops and re-takes its key bindings, and a test's key that arrives meanwhile reaches
    // the window instead (seen under load). Spend that first key here, before any test client.
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift")});
    g_session = this;
}

XvfbSession::~XvfbSession()
{
    if (g_session == this)
        g_session = nullptr;
    stopProcess(_windowManager.get());
    stopProcess(_xvfb.get());
}

void XvfbSession::stopProcess(QProcess* process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

void XvfbSession::startWindowManager(const QString& program)
{
    _windowManager = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    _windowManager->setProcessEnvironment(env);
    // Nobody reads its output: a full pipe would stop it.
    _windowManager->setStandardOutputFile(QProcess::nullDevice());
    _windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _windowManager->start(program, {QStringLiteral("--sm-disable")});
    _windowManager->waitForStarted(5000);
}

bool XvfbSession::waitForWindowManager(int timeoutMs)
{
    // Ready once it has announced itself and what it supports on the root window; a client
    // that connects earlier takes the display for one without a window manager.
    QElapsedTimer clock;
    clock.start();
    const QStringList query{QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"),
                            QStringLiteral("_NET_SUPPORTED")};
    while (clock.elapsed() < timeoutMs) {
        const QString root = run(QStringLiteral("xprop"), query, 5000);
        if (root.contains(QLatin1String("window id")) && root.contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")))
            return true;
        // Also the pause between looks; without an event loop only a wait sees the process end.
        if (_windowManager->state() == QProcess::NotRunning || _windowManager->waitForFinished(50))
            return false;
    }
    return false;
}

QString XvfbSession::windowManagerReport()
{
    if (!_windowManager)
        return QStringLiteral("no window manager (openbox is not installed)");
    if (_windowManager->state() != QProcess::NotRunning)
        _windowManager->waitForFinished(0); // notices an end the event loop has not reported yet
    QString state;
    switch (_windowManager->state()) {
    case QProcess::Running:
        state = QStringLiteral("running, pid %1").arg(_windowManager->processId());
        break;
    case QProcess::Starting:
        state = QStringLiteral("starting");
        break;
    case QProcess::NotRunning:
        state = _windowManager->error() == QProcess::FailedToStart
                    ? QStringLiteral("failed to start: %1").arg(_windowManager->errorString())
                    : QStringLiteral("exited with status %1 (%2)")
                          .arg(_windowManager->exitCode())
                          .arg(_windowManager->exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                                   : QStringLiteral("normal exit"));
        break;
    }
    QElapsedTimer clock;
    clock.start();
    const QString root =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, 5000);
    return QStringLiteral("openbox %1%2; xprop -root took %3 ms: %4")
        .arg(state, _windowManagerReady ? QStringLiteral(", was ready") : QStringLiteral(", never ready"))
        .arg(clock.elapsed())
        .arg(root.trimmed().isEmpty() ? QStringLiteral("(no answer)") : root.trimmed());
}

QString XvfbSession::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool XvfbSession::stackedOnTop(const QString& id, QString* order) const
{
    const QString wanted = QStringLiteral("0x%1").arg(id.toULongLong(), 0, 16);
    const QStringList windows =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
            .section(QLatin1Char('#'), 1)
            .remove(QLatin1Char(' '))
            .trimmed()
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool top = !windows.isEmpty() && windows.last().compare(wanted, Qt::CaseInsensitive) == 0;
    if (!top && order) {
        order->clear();
        for (const QString& window : windows)
            *order +=
                window + QLatin1Char(' ') +
                run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NAME")}).trimmed() +
                QLatin1Char('\n');
    }
    return top;
}

XvfbSession* currentXvfbSession()
{
    return g_session;
}

} // namespace vexa::test
