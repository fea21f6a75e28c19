// The readiness check against real X servers: the two screens of this test's Xvfb as the screen
// plug-in reports them, and a display served by TigerVNC's Xvnc (the session a VNC viewer elsewhere
// watches and drives).
#include "plugins/screen_info/QtScreenInfoService.h"
#include "services/readiness/ReadinessSources.h"
#include "support/XvfbSession.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace vexa;

namespace {

QStringList signalNames(const std::vector<ReadinessFinding>& findings, ReadinessItem item)
{
    QStringList out;
    for (const ReadinessFinding& f : findings)
        if (f.item == item)
            for (const ReadinessSignal& s : f.signals)
                out << s.name;
    return out;
}

// An X server started with -displayfd: its display number once it accepts clients.
class XServer {
public:
    XServer(const QString& program, const QStringList& arguments)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        _process.setChildProcessModifier([readEnd = fds[0]] { ::close(readEnd); });
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(program, QStringList{QStringLiteral("-displayfd"), QString::number(fds[1])} + arguments);
        ::close(fds[1]);
        QByteArray text;
        pollfd wait{fds[0], POLLIN, 0};
        // Bounded: a server that never says its number fails the test instead of hanging it.
        while (_process.waitForStarted(5000) && !text.contains('\n') && ::poll(&wait, 1, 15000) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            text.append(buffer, n);
        }
        ::close(fds[0]);
        if (!text.trimmed().isEmpty())
            _display = QLatin1Char(':') + QString::fromLatin1(text.trimmed());
    }
    ~XServer()
    {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }
    QString display() const { return _display; }
    qint64 pid() const { return _process.processId(); }

private:
    QProcess _process;
    QString _display;
};

TEST(ReadinessX11, TwoScreensOfTheDisplayAreTwoDisplays)
{
    VEXA_REQUIRE_XVFB();
    QtScreenInfoService screens;
    SystemReadinessSources sources(&screens);
    const ReadinessFacts facts = sources.gather();
    ASSERT_EQ(facts.displays.size(), 2u);
    const auto findings = evaluateReadiness(facts, ScreenToolList::builtIn());
    EXPECT_EQ(signalNames(findings, ReadinessItem::displays), QStringList{QStringLiteral("display_count")});
    EXPECT_TRUE(findings[static_cast<size_t>(ReadinessItem::displays)].firm()); // 1280x800 beside 1024x768
    // This test's own display is local and served by Xvfb: no remote display signal.
    for (const QString& name : signalNames(findings, ReadinessItem::remoteSession)) {
        EXPECT_EQ(name, QStringLiteral("ssh_session"));
    }
    EXPECT_NE(facts.displayServerPid, 0);
}

TEST(ReadinessX11, ADisplayServedByVncIsARemoteSession)
{
    const QString xvnc = QStandardPaths::findExecutable(QStringLiteral("Xtigervnc"));
    if (xvnc.isEmpty())
        GTEST_SKIP() << "Xtigervnc is not installed (scripts/deps.sh test installs it)";
    // No VNC port, no password: nothing outside this machine can reach it.
    XServer vnc(xvnc, {QStringLiteral("-SecurityTypes"), QStringLiteral("None"), QStringLiteral("-rfbport"),
                       QStringLiteral("-1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       QStringLiteral("-geometry"), QStringLiteral("800x600")});
    ASSERT_FALSE(vnc.display().isEmpty()) << "Xtigervnc did not start";

    const QByteArray own = qgetenv("DISPLAY");
    qputenv("DISPLAY", vnc.display().toLocal8Bit());
    ReadinessFacts facts;
    facts.env = SystemReadinessSources::sessionVariables();
    qputenv("DISPLAY", own);
    facts.processes = SystemReadinessSources::processes(QStringLiteral("/proc"));
    facts.displayServerPid = SystemReadinessSources::displayServerPid(vnc.display(), facts.processes);
    EXPECT_EQ(facts.displayServerPid, vnc.pid());
    EXPECT_TRUE(signalNames(evaluateReadiness(facts, ScreenToolList::builtIn()), ReadinessItem::remoteSession)
                    .contains(QStringLiteral("vnc_served_display")));

    // The same check on the Xvfb display beside it finds no VNC.
    facts.env[QStringLiteral("DISPLAY")] = QString::fromLocal8Bit(own);
    facts.displayServerPid = SystemReadinessSources::displayServerPid(QString::fromLocal8Bit(own), facts.processes);
    EXPECT_FALSE(signalNames(evaluateReadiness(facts, ScreenToolList::builtIn()), ReadinessItem::remoteSession)
                     .contains(QStringLiteral("vnc_served_display")));
}

} // namespace
