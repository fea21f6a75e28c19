/*
 * Starts and stops the client program, collects what it prints and plays the student's keyboard
 * through xdotool. The client's output reaches the buffer by a Qt signal, so the waiting functions
 * use QTest::qWaitFor, which keeps the event loop running while they poll. Input goes to the
 * focused window, so focusClient comes before keys and type. The remaining helpers look at the
 * result from outside: grabs of the display and the records of the test server.
 */
#include "E2eClient.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

// The test program's own list (tests/support/LsanDefaults.h): a client built with the sanitizers
// gets the same suppressions, so its exit code tells of leaks in our code alone.
extern "C" const char* __lsan_default_suppressions();

namespace vexa::test {

using Json = nlohmann::ordered_json;

namespace {
// The file is written once per data folder, and later clients on that folder reuse it. It is
// closed when the function returns, so its text is on disk before the client starts.
QString leakSuppressions(const QString& dataHome)
{
    const QString path = dataHome + QStringLiteral("/lsan.supp");
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(__lsan_default_suppressions());
    return path;
}
} // namespace

ClientProcess::ClientProcess(const QString& dataHome, const Options& options)
{
    // The client inherits the test's environment, and the entries below override it. Data and
    // configuration both go under dataHome, which keeps runs on different folders apart.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!options.cameraFolder.isEmpty())
        env.insert(QStringLiteral("VEXA_FAKE_CAMERA_DIR"), options.cameraFolder);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + leakSuppressions(dataHome));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("/config"));
    // Without a bus of the test's own, the address points nowhere instead of being left unset, so
    // the client does not pick up the session bus of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               options.sessionBus.isEmpty() ? QStringLiteral("unix:path=/nonexistent") : options.sessionBus);
    _process.setProcessEnvironment(env);
    // Standard output and standard error end up in one buffer, so a search does not depend on
    // which of them a line was written to.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&_process, &QProcess::readyRead, [this] { _output += _process.readAll(); });
    // Another build of the client (an earlier one, to compare): VEXA_E2E_CLIENT names its program.
    const QString program = qEnvironmentVariableIsEmpty("VEXA_E2E_CLIENT") ? QStringLiteral(VEXA_CLIENT_EXE)
                                                                           : qEnvironmentVariable("VEXA_E2E_CLIENT");
    _process.start(program, {});
}

// Asks the client to end, allows it 10 seconds, then kills it and waits up to 5 more. Waiting
// matters because a test may start the next client on the same folder straight afterwards.
ClientProcess::~ClientProcess()
{
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

// Searches everything printed since the start, so a line that is already there succeeds at once.
// For a text that can come again, use waitForMore.
bool ClientProcess::waitFor(const QString& line, int timeoutMs)
{
    return QTest::qWaitFor([&] { return output().contains(line); }, timeoutMs);
}

// With seen = 1 it returns true at the second occurrence. Occurrences from before the call count
// too.
bool ClientProcess::waitForMore(const QString& text, int seen, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count(text) > seen; }, timeoutMs);
}

bool ClientProcess::waitForExit(int timeoutMs)
{
    const bool ended = QTest::qWaitFor([&] { return _process.state() == QProcess::NotRunning; }, timeoutMs);
    // Picks up output that has not been delivered by the signal yet, so that callers can check the
    // last lines after the exit.
    _output += _process.readAll();
    return ended;
}

void ClientProcess::killHard()
{
    _process.kill();
    _process.waitForFinished(kWait);
    _output += _process.readAll();
}

QString screenLine(const char* name)
{
    return QStringLiteral("[VexaClientApp] screen: %1").arg(QString::fromLatin1(name));
}

void ClientE2eFixture::focusClient(const ClientProcess& client)
{
    // With --sync, xdotool waits until a visible window of that process exists. It prints one id
    // per line and the first is used; value(0) gives an empty string when there is none.
    const QString id = x().run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(client.pid())},
                               kWait)
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                           .value(0);
    ASSERT_FALSE(id.isEmpty()) << "no window of the client";
    x().run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, kWait);
}

// The names go to a single xdotool call, which presses them in order, 60 ms apart, so that the
// client can move the focus between one key and the next.
void ClientE2eFixture::keys(const QStringList& names)
{
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
    args += names;
    x().run(QStringLiteral("xdotool"), args, kWait);
}

void ClientE2eFixture::type(const QString& text)
{
    x().run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text},
            kWait);
}

QStringList ClientE2eFixture::repeat(const QString& key, int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << key;
    return list;
}

// Looks once right away and polls only if that fails and a timeout is given. The search runs
// without --sync so that a missing window cannot hold it up beyond timeoutMs. xdotool reads the
// title as a regular expression, so characters such as brackets have a special meaning.
QString ClientE2eFixture::windowTitled(const QString& title, int timeoutMs)
{
    QString id;
    const auto look = [&] {
        id = x().run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                 .value(0);
        return !id.isEmpty();
    };
    if (look() || (timeoutMs > 0 && QTest::qWaitFor(look, timeoutMs)))
        return id;
    return {};
}

void ClientE2eFixture::acceptWindow(const QString& id)
{
    // Waits until the window is active, since Return would otherwise go to the window that had the
    // focus before.
    x().run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, kWait);
    keys({QStringLiteral("Return")});
}

QImage ClientE2eFixture::grabScreen()
{
    // Window 0 stands for the whole screen, so the picture includes other programs' windows too.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void ClientE2eFixture::screenshot(const QString& name)
{
    screenshot(name, grabScreen());
}

void ClientE2eFixture::screenshot(const QString& name, const QImage& image)
{
    const QString folder = QStringLiteral(VEXA_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name);
}

bool ClientE2eFixture::diagnosticArrived(const std::string& event)
{
    for (const Json& entry : server.diagnostics()) {
        // The body may be JSON or a string that contains JSON; both are brought to the same form.
        // An entry without an event counts as an empty name and does not match.
        const Json body = entry["body"].is_string() ? Json::parse(entry["body"].get<std::string>()) : entry["body"];
        if (body.value("event", "") == event)
            return true;
    }
    return false;
}

// Counts from the start of the server, not since the last call, so a test with two logins expects
// 1 and then 2. Missing fields fall back to an empty text or 0.
int ClientE2eFixture::requests(const std::string& method, const std::string& path, int status)
{
    int n = 0;
    for (const Json& r : server.requests())
        n += r.value("method", "") == method && r.value("path", "") == path && r.value("status", 0) == status;
    return n;
}

void ClientE2eFixture::enterServerAddress()
{
    // Clears the field first, because typing would otherwise add to an address that is already
    // there.
    keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    type(QStringLiteral("127.0.0.1:%1").arg(server.port()));
}

void ClientE2eFixture::logInByKeyboard(ClientProcess& client, const QString& user, const QString& password)
{
    ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
    focusClient(client);
    enterServerAddress();
    keys({QStringLiteral("Tab"), QStringLiteral("space")});
    // The probe must have succeeded before the focus moves on to the user name.
    ASSERT_TRUE(client.waitFor(QStringLiteral("[LoginScreen] probe: ok"))) << client.output().toStdString();
    keys({QStringLiteral("Tab")});
    type(user);
    keys({QStringLiteral("Tab")});
    type(password);
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
    // The screen line only says that the list was opened; this one says that its exams have been
    // shown.
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
}

} // namespace vexa::test
