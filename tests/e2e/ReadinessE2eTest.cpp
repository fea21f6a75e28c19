// The readiness check in the real program against the reference server: a "block" policy keeps the
// exam from starting and says why; a "warn" starts it with the proctor strip; a remote-control
// program started mid-exam is told and reaches the server with the readiness id.
#include "E2eClient.h"

#include "services/readiness/Readiness.h"
#include "support/FakeDesktopPortal.h"
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <set>

#include <unistd.h>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

// A program that does nothing, under a name the check looks for (none of them can be installed
// here): a copy of sleep.
class NamedProgram {
public:
    // The copy's file name becomes the name the process shows, so an ordinary sleep passes for the
    // wanted program. The constructor reports no failure itself; a copy or start that did not work
    // shows up as running() being false, which the tests assert first.
    NamedProgram(const QString& folder, const QString& name)
    {
        const QString path = folder + QLatin1Char('/') + name;
        // QFile::copy refuses to overwrite, so a copy left under the same name has to go first.
        QFile::remove(path);
        QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), path);
        // 600 seconds is meant to outlast the test; the destructor ends the process earlier.
        _process.start(path, {QStringLiteral("600")});
        _process.waitForStarted(kWait);
    }
    // Waiting after the kill matters because processes are visible machine-wide: a program still
    // alive here could be found by the next test's check.
    ~NamedProgram()
    {
        _process.kill();
        _process.waitForFinished(kWait);
    }
    bool running() const { return _process.state() == QProcess::Running; }

private:
    QProcess _process;
};

// Sets a variable for the program started while it lives.
class Variable {
public:
    // The pointer is kept, not the text, so `name` has to outlive the object; a string literal
    // does. The process environment is changed, so a client inherits the value only if it is
    // started after this constructor. The destructor unsets the variable and does not bring back
    // an earlier value.
    Variable(const char* name, const QByteArray& value)
        : _name(name)
    {
        qputenv(name, value);
    }
    ~Variable() { qunsetenv(_name); }

private:
    const char* _name;
};

// Gathers the evidence texts of one checked item for membership tests. Duplicates collapse, order
// is lost, and a signal without evidence adds an empty string.
std::set<std::string> evidenceOf(const Json& item)
{
    std::set<std::string> out;
    for (const Json& signal : item["signals"])
        out.insert(signal.value("evidence", ""));
    return out;
}

class ReadinessE2eTest : public ClientE2eFixture {
protected:
    // Returns the `details` of each diagnostic whose event equals `code`, in the server's order,
    // so callers use front() for the first report and back() for the last. It asks the server anew
    // on each call, which is what lets it be polled inside qWaitFor.
    std::vector<Json> events(const std::string& code)
    {
        std::vector<Json> out;
        for (const Json& entry : server.diagnostics()) {
            // A body may be held as JSON text or as an already parsed object; both end up as an
            // object here.
            const Json body = entry["body"].is_string() ? Json::parse(entry["body"].get<std::string>()) : entry["body"];
            if (body.value("event", "") == code)
                out.push_back(body["details"]);
        }
        return out;
    }
    // Works by focus order alone: it expects the exam list to be showing with the focus before its
    // first button, so a control added ahead of the first exam changes the number of Tabs needed.
    void pressFirstStart(ClientProcess& client)
    {
        focusClient(client);
        // The reload and logout buttons, then the first exam's "Mulai".
        keys(repeat(QStringLiteral("Tab"), 3));
        keys({QStringLiteral("space")});
    }
};

// Runs the same refusal twice, light then dark, against one server and one data folder. The
// recorder and the policy variable are set up before the loop so that both clients see them from
// their start.
TEST_F(ReadinessE2eTest, ABlockPolicyKeepsTheExamFromStartingAndSaysWhy)
{
    VEXA_REQUIRE_XVFB();
    NamedProgram recorder(data.path(), QStringLiteral("simplescreenrecorder"));
    ASSERT_TRUE(recorder.running());
    Variable policy("VEXA_READINESS_POLICY", "screen_tools=block");
    for (const auto look : {FakeDesktopPortal::light, FakeDesktopPortal::dark}) {
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();
        FakeDesktopPortal portal(look);
        ASSERT_TRUE(portal.start(bus.address())) << portal.error().toStdString();
        // The server's diagnostics outlast a round, so the count is taken before the client
        // starts. If the light round left 1 report, the dark round has to wait for a 2nd instead
        // of passing on the old one.
        const int before = static_cast<int>(events("VEXA_READINESS_CHECK").size());
        ClientProcess client(data.path(), {.cameraFolder = {}, .sessionBus = bus.address()});
        // Only the first round types the login. The second client opens the same data folder and
        // is expected to reach the exam list with the session kept there.
        if (look == FakeDesktopPortal::light)
            logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
        else
            ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: ")))
                << client.output().toStdString();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ReadinessStrip] shown: block"))) << client.output().toStdString();
        EXPECT_TRUE(client.output().contains(QStringLiteral("stricter by VEXA_READINESS_POLICY")));
        pressFirstStart(client);
        ASSERT_TRUE(client.waitFor(QStringLiteral("not started: the readiness check blocks")))
            << client.output().toStdString();
        // The client's log line and the report's arrival at the server are separate events, so the
        // server is polled for its own sake.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return static_cast<int>(events("VEXA_READINESS_CHECK").size()) > before; }, kWait))
            << server.log();
        screenshot(look == FakeDesktopPortal::light ? QStringLiteral("e2e_readiness_block_light.png")
                                                    : QStringLiteral("e2e_readiness_block_dark.png"));
        const Json details = events("VEXA_READINESS_CHECK").back();
        EXPECT_EQ(details["outcome"], "block");
        EXPECT_EQ(details["context"], "exam_start");
        // The items are read by position: index 2 has to be screen_tools, and its name is checked
        // before its action is relied on.
        EXPECT_EQ(details["items"][2]["item"], "screen_tools");
        EXPECT_EQ(details["items"][2]["action"], "block");
        // Programs are machine-wide: another test's may stand beside this one's.
        EXPECT_TRUE(evidenceOf(details["items"][2]).contains("simplescreenrecorder")) << details.dump();
        // The id the server received has to be the one the strip logged, which ties the report to
        // what the student saw.
        const QString id = QString::fromStdString(details["readiness_id"].get<std::string>());
        EXPECT_TRUE(client.output().contains(QStringLiteral("[ReadinessStrip] shown: block ") + id));
        EXPECT_FALSE(client.output().contains(screenLine("examScreen")));
        // Looks through the requests the server has recorded for one whose path ends in "/mulai".
        // The suffix has 6 characters: "/ujian/1/mulai" has 14, so the comparison starts at 8. The
        // size test comes first because size() - 6 is unsigned and would wrap on a shorter path.
        for (const Json& r : server.requests()) {
            const std::string path = r.value("path", "");
            EXPECT_FALSE(path.size() > 6 && path.compare(path.size() - 6, 6, "/mulai") == 0) << path;
        }
    }
}

// Follows one readiness id from the check at the start, through the watch during the exam, to the
// change report. No policy is set here, and the running recorder is expected to give a warning
// that still lets the exam open.
TEST_F(ReadinessE2eTest, AWarnStartsWithTheProctorStripAndARemoteToolMidExamIsReportedAtOnce)
{
    VEXA_REQUIRE_XVFB();
    NamedProgram recorder(data.path(), QStringLiteral("obs"));
    ASSERT_TRUE(recorder.running());
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ReadinessStrip] shown: warn"))) << client.output().toStdString();
    screenshot(QStringLiteral("e2e_readiness_warn_light.png"));
    pressFirstStart(client);
    ASSERT_TRUE(client.waitFor(screenLine("examScreen"))) << client.output().toStdString();
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ReadinessWatchStrip] shown:"))) << client.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events("VEXA_READINESS_CHECK").empty(); }, kWait)) << server.log();
    const Json start = events("VEXA_READINESS_CHECK").back();
    EXPECT_EQ(start["outcome"], "warn");
    const std::string id = start["readiness_id"];

    // Started only once the watch strip is up and the start report has arrived, so it counts as
    // something that appeared during the exam and not as part of the first check.
    NamedProgram remote(data.path(), QStringLiteral("AnyDesk"));
    ASSERT_TRUE(remote.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events("VEXA_READINESS_CHANGE").empty(); }, kWait)) << server.log();
    const Json change = events("VEXA_READINESS_CHANGE").front();
    EXPECT_EQ(change["readiness_id"], id);
    EXPECT_EQ(change["context"], "exam_watch");
    EXPECT_EQ(change["quiz_id"], start["quiz_id"]);
    EXPECT_EQ(change["change_count"], 1);
    // `appeared` is searched for one key instead of compared as a whole, since other programs on
    // the machine may be listed too. A key joins item, kind and evidence with slashes, as in
    // "screen_tools/remote_control/AnyDesk".
    std::set<std::string> appeared;
    for (const Json& key : change["appeared"])
        appeared.insert(key.get<std::string>());
    EXPECT_TRUE(appeared.count("screen_tools/remote_control/AnyDesk")) << change.dump();
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ReadinessWatchStrip] shown: ") + QString::fromStdString(id) +
                               QStringLiteral(" changes 1")))
        << client.output().toStdString();
    screenshot(QStringLiteral("e2e_readiness_exam_change_light.png"));
}

// The program as the PC's IT set it up: /etc/vexa-client/ holds `settings`, seen by this one
// program only (a private mount namespace binds a folder of the test over it).
class MachineSettings {
public:
    // Writes the settings into the test's folder, then a wrapper script that binds that folder
    // over /etc/vexa-client and runs the client. VEXA_E2E_CLIENT is set last and names the
    // wrapper, so this object has to exist before the ClientProcess is created. When the machine
    // cannot do this, the constructor stops early with a reason in skip().
    MachineSettings(const QString& folder, const QByteArray& settings)
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
            _skip = "needs root and unshare to lay settings over /etc/vexa-client";
            return;
        }
        // In a chroot whose root is no mount point the namespace's mounts cannot be made private,
        // and a bind there would reach the whole machine.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"),
                                                          QStringLiteral("private"), QStringLiteral("true")}) != 0) {
            _skip = "mounts cannot be made private here (a chroot whose root is no mount point)";
            return;
        }
        const QString etc = folder + QStringLiteral("/etc-vexa-client");
        QDir().mkpath(etc);
        QFile file(etc + QStringLiteral("/readiness"));
        file.open(QIODevice::WriteOnly);
        file.write(settings);
        file.close();
        // The mount point: made here when the machine has none, removed again after.
        _madeMountPoint =
            !QFileInfo::exists(QStringLiteral("/etc/vexa-client")) && QDir().mkpath(QStringLiteral("/etc/vexa-client"));
        _wrapper = folder + QStringLiteral("/with-machine-settings.sh");
        QFile script(_wrapper);
        script.open(QIODevice::WriteOnly);
        // %1 is the settings folder and %2 the client's path. Because of `&&` the client does not
        // start when the bind fails, so it can't run with the machine's own settings. Each `exec`
        // replaces the shell, so the client keeps the process id the test started and can be ended
        // through it.
        script.write(QStringLiteral("#!/bin/sh\nexec unshare -m --propagation private sh -c "
                                    "'mount --bind \"%1\" /etc/vexa-client && exec \"%2\"'\n")
                         .arg(etc, QStringLiteral(VEXA_CLIENT_EXE))
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("VEXA_E2E_CLIENT", _wrapper.toUtf8());
    }
    // The bind existed only in the client's namespace, so the folder is still empty out here and
    // rmdir, which removes only empty folders, can take it away.
    ~MachineSettings()
    {
        qunsetenv("VEXA_E2E_CLIENT");
        if (_madeMountPoint)
            QDir().rmdir(QStringLiteral("/etc/vexa-client"));
    }
    // Null when the settings are in place, otherwise the reason to skip. The test body has to ask,
    // because GTEST_SKIP works by returning from the function it stands in.
    const char* skip() const { return _skip; }

private:
    const char* _skip = nullptr;
    QString _wrapper;
    // Stays true only if the folder was absent and could be created; a folder the machine already
    // had is left alone.
    bool _madeMountPoint = false;
};

// Covers the settings file from reading to effect: its policy blocks, its hash guards the exit,
// and the proctor dialog is tried with a wrong code and then the right one.
TEST_F(ReadinessE2eTest, ThePolicyAndTheProctorCodeComeFromEtcAndAWrongCodeIsCountedAndReported)
{
    VEXA_REQUIRE_XVFB();
    NamedProgram recorder(data.path(), QStringLiteral("kazam"));
    ASSERT_TRUE(recorder.running());
    // The hash of "guru-lab-3", as tools/proctor-code-hash.py writes it (salt "lab3-salt-000001").
    const QByteArray hash =
        vexa::proctorCodeHash(QStringLiteral("guru-lab-3"), QByteArray("lab3-salt-000001"), 20000).toUtf8();
    // Three lines in the file's own format: a comment, the policy for one item, and the hash in
    // place of the code itself.
    MachineSettings machine(data.path(), "# lab 3\nscreen_tools = block\nproctor_code_hash = " + hash + "\n");
    if (machine.skip())
        GTEST_SKIP() << machine.skip();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    EXPECT_TRUE(
        client.output().contains(QStringLiteral("[ReadinessService] policy from file /etc/vexa-client/readiness")))
        << client.output().toStdString();
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ReadinessStrip] shown: block"))) << client.output().toStdString();
    EXPECT_TRUE(client.output().contains(QStringLiteral("[ProctorGate] a proctor code is set")));

    // The proctor's exit chord asks for the code; a wrong one keeps the program and is reported.
    focusClient(client);
    // Ctrl is held down across both letters, which single key presses could not do. It has to be
    // released before the code is typed, or the letters would arrive as Ctrl shortcuts.
    auto chord = [this] {
        x().run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")}, kWait);
        keys({QStringLiteral("q"), QStringLiteral("x")});
        x().run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")}, kWait);
    };
    chord();
    ASSERT_FALSE(windowTitled(QStringLiteral("Kode Pengawas")).isEmpty()) << client.output().toStdString();
    type(QStringLiteral("tebakan"));
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ProctorGate] wrong proctor code, count 1")))
        << client.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events("VEXA_PROCTOR_CODE_REFUSED").empty(); }, kWait)) << server.log();
    const Json refused = events("VEXA_PROCTOR_CODE_REFUSED").front();
    EXPECT_EQ(refused["wrong_count"], 1);
    EXPECT_EQ(refused["how"], "exit_chord");
    // Searches the whole dump, so the typed text would be found in any field of any diagnostic.
    EXPECT_EQ(server.diagnostics().dump().find("tebakan"), std::string::npos); // the code typed is never sent
    screenshot(QStringLiteral("e2e_proctor_code_wrong_light.png"));
    EXPECT_EQ(client.exitCode(), 0);

    // The right code ends the program.
    type(QStringLiteral("guru-lab-3"));
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(client.waitForExit()) << client.output().toStdString();
    EXPECT_TRUE(client.output().contains(QStringLiteral("[ProctorGate] proctor code accepted: exit_chord")));
}

} // namespace
