// The readiness check's rules over made-up facts (each signal alone, several, none), the school's
// policy and its sources, the shipped program list, the proctor code's hash, and the pieces that
// read this PC for real: a recorder-named process started here, the CPU's hypervisor bit against
// /proc/cpuinfo, the session's variables.
#include "services/readiness/Readiness.h"
#include "services/readiness/ReadinessService.h"
#include "services/readiness/ReadinessSources.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace vexa;
using namespace vexa::test;

namespace {

// The pid is the same 1234 for every process made here, so the fact cases can tell processes apart
// only by executable name and arguments, as the two VNC cases do with ":3" and ":4".
ProcessFact process(const QString& exe, QStringList args = {})
{
    return {1234, exe, std::move(args)};
}

// "name" or "name!" (firm) for each signal of the item, in order.
QStringList signalsOf(const std::vector<ReadinessFinding>& findings, ReadinessItem item)
{
    // Signals keep the order in which the evaluation put them, so comparing the result with an
    // expected list checks order as well as names. An item that has no finding at all gives the
    // same empty list as a fine one; callers who care must check the number of findings
    // themselves.
    QStringList out;
    for (const ReadinessFinding& f : findings)
        if (f.item == item)
            for (const ReadinessSignal& s : f.signals)
                out << s.name + (s.firm ? QStringLiteral("!") : QString());
    return out;
}

// One row of the table: make changes a default-constructed ReadinessFacts, so a row states just
// the facts that differ from a PC where nothing was seen.
struct FactCase {
    const char* name;
    std::function<void(ReadinessFacts&)> make;
    ReadinessItem item;
    QStringList expected; // the item's signals; every other item stays fine
};

// Instantiated with the prefix Facts, the parameterised cases run as the suite
// Facts/ReadinessRules. The plain TEST further down that reuses the name ReadinessRules therefore
// forms a suite of its own and does not clash with this fixture.
class ReadinessRules : public ::testing::TestWithParam<FactCase> {};

// Each name becomes part of a gtest test name, so it must be unique in the table and hold no
// spaces or punctuation. A "!" in an expected signal means firm; the same signal may be soft in
// one row and firm in the next, depending on the facts.
const FactCase kFactCases[] = {
    {"NothingSeen", [](ReadinessFacts&) {}, ReadinessItem::virtualMachine, {}},
    // Virtual machine: each signal alone, then several.
    {"HypervisorBitAloneIsSoft",
     [](ReadinessFacts& f) { f.cpuHypervisorBit = true; },
     ReadinessItem::virtualMachine,
     {QStringLiteral("cpuid_hypervisor")}},
    {"MicrosoftHypervisorIsSoft",
     [](ReadinessFacts& f) {
         // A vendor is known here, yet the signal stays soft: Windows on real hardware can itself
         // run on top of this hypervisor, so the name does not prove a guest.
         f.cpuHypervisorBit = true;
         f.cpuHypervisorVendor = QStringLiteral("Microsoft Hv");
     },
     ReadinessItem::virtualMachine,
     {QStringLiteral("cpuid_hypervisor")}},
    {"GuestHypervisorVendorIsFirm",
     [](ReadinessFacts& f) {
         // The hypervisor bit is set as in the two rows above; the vendor string alone turns the
         // same cpuid_hypervisor signal from soft to firm.
         f.cpuHypervisorBit = true;
         f.cpuHypervisorVendor = QStringLiteral("VBoxVBoxVBox");
     },
     ReadinessItem::virtualMachine,
     {QStringLiteral("cpuid_hypervisor!")}},
    {"FirmwareStrings",
     [](ReadinessFacts& f) { f.firmwareStrings = {QStringLiteral("innotek GmbH")}; },
     ReadinessItem::virtualMachine,
     {QStringLiteral("firmware_strings!")}},
    {"RealFirmwareIsFine",
     [](ReadinessFacts& f) {
         // Having firmware strings is no signal in itself; they count when one of them names a
         // virtual machine's maker or product.
         f.firmwareStrings = {QStringLiteral("LENOVO"), QStringLiteral("20XW")};
     },
     ReadinessItem::virtualMachine,
     {}},
    {"VirtualAdapterIsSoft",
     [](ReadinessFacts& f) { f.networkAddresses = {QStringLiteral("08:00:27:AA:BB:CC")}; },
     ReadinessItem::virtualMachine,
     {QStringLiteral("network_adapter_vendor")}},
    {"GuestTools",
     [](ReadinessFacts& f) { f.processes = {process(QStringLiteral("VBoxService.exe"))}; },
     ReadinessItem::virtualMachine,
     {QStringLiteral("guest_tools!")}},
    {"VirtualMachineSeveralSignals",
     [](ReadinessFacts& f) {
         // Two firmware strings and two network addresses still give one signal each, and the four
         // signals come out in a fixed order: CPU, firmware, adapter, guest tools. The adapter
         // stays soft even beside three firm ones.
         f.cpuHypervisorBit = true;
         f.cpuHypervisorVendor = QStringLiteral("KVMKVMKVM");
         f.firmwareStrings = {QStringLiteral("QEMU"), QStringLiteral("Standard PC (Q35 + ICH9, 2009)")};
         f.networkAddresses = {QStringLiteral("52:54:00:12:34:56"), QStringLiteral("3c:52:82:00:00:01")};
         f.processes = {process(QStringLiteral("qemu-ga"))};
     },
     ReadinessItem::virtualMachine,
     {QStringLiteral("cpuid_hypervisor!"), QStringLiteral("firmware_strings!"),
      QStringLiteral("network_adapter_vendor"), QStringLiteral("guest_tools!")}},
    // Remote session.
    {"SshAloneIsSoft",
     [](ReadinessFacts& f) { f.env[QStringLiteral("SSH_CONNECTION")] = QStringLiteral("10.0.0.9 5 10.0.0.2 22"); },
     ReadinessItem::remoteSession,
     {QStringLiteral("ssh_session")}},
    {"LocalDisplayIsFine",
     [](ReadinessFacts& f) { f.env[QStringLiteral("DISPLAY")] = QStringLiteral(":0"); },
     ReadinessItem::remoteSession,
     {}},
    {"XForwardedOverSsh",
     [](ReadinessFacts& f) {
         // SSH_CLIENT counts just as SSH_CONNECTION does in the row above. The display
         // "localhost:10.0" has a host before the colon, unlike the local ":0", and that makes the
         // second signal firm while the SSH one stays soft.
         f.env[QStringLiteral("SSH_CLIENT")] = QStringLiteral("10.0.0.9 5 22");
         f.env[QStringLiteral("DISPLAY")] = QStringLiteral("localhost:10.0");
     },
     ReadinessItem::remoteSession,
     {QStringLiteral("ssh_session"), QStringLiteral("x_forwarded_display!")}},
    {"DisplayOnAnotherHost",
     [](ReadinessFacts& f) { f.env[QStringLiteral("DISPLAY")] = QStringLiteral("192.168.1.7:0"); },
     ReadinessItem::remoteSession,
     {QStringLiteral("x_forwarded_display!")}},
    {"VncServedDisplay",
     [](ReadinessFacts& f) {
         // The session's display ":3" is looked up in the VNC servers' arguments. Xtigervnc serves
         // ":3" and matches; Xvnc serves ":4" and must add nothing, so one signal is expected from
         // two servers.
         f.env[QStringLiteral("DISPLAY")] = QStringLiteral(":3");
         f.processes = {process(QStringLiteral("Xtigervnc"), {QStringLiteral(":3"), QStringLiteral("-rfbport")}),
                        process(QStringLiteral("Xvnc"), {QStringLiteral(":4")})};
     },
     ReadinessItem::remoteSession,
     {QStringLiteral("vnc_served_display!")}},
    {"VncServingAnotherDisplayIsFine",
     [](ReadinessFacts& f) {
         // A running VNC server is not enough: it serves ":4" while the session is on ":0", so the
         // student is not the one being served remotely.
         f.env[QStringLiteral("DISPLAY")] = QStringLiteral(":0");
         f.processes = {process(QStringLiteral("Xvnc"), {QStringLiteral(":4")})};
     },
     ReadinessItem::remoteSession,
     {}},
    {"XrdpSession",
     [](ReadinessFacts& f) { f.env[QStringLiteral("XRDP_SESSION")] = QStringLiteral("1"); },
     ReadinessItem::remoteSession,
     {QStringLiteral("rdp_served_display!")}},
    {"WindowsRemoteSession",
     [](ReadinessFacts& f) {
         // The flag is what matters for the verdict: the policy test below sets
         // windowsRemoteSession without a session name and still expects a block.
         f.windowsRemoteSession = true;
         f.windowsSessionName = QStringLiteral("RDP-Tcp#2");
     },
     ReadinessItem::remoteSession,
     {QStringLiteral("windows_remote_session!")}},
    {"WindowsConsoleIsFine",
     [](ReadinessFacts& f) {
         f.windowsRemoteSession = false;
         f.windowsSessionName = QStringLiteral("Console");
     },
     ReadinessItem::remoteSession,
     {}},
    // Screen tools, matched on the executable's name whatever its case and ".exe".
    {"Recorder",
     [](ReadinessFacts& f) { f.processes = {process(QStringLiteral("OBS64.EXE"))}; },
     ReadinessItem::screenTools,
     {QStringLiteral("recorder!")}},
    {"RemoteControlOnce",
     [](ReadinessFacts& f) {
         // Two processes with the same name collapse into one signal, so a program that runs
         // several processes is reported once. An unlisted name such as bash adds nothing.
         f.processes = {process(QStringLiteral("AnyDesk.exe")), process(QStringLiteral("AnyDesk.exe")),
                        process(QStringLiteral("bash"))};
     },
     ReadinessItem::screenTools,
     {QStringLiteral("remote_control!")}},
    {"MeetingIsSoft",
     [](ReadinessFacts& f) { f.processes = {process(QStringLiteral("Zoom.exe"))}; },
     ReadinessItem::screenTools,
     {QStringLiteral("meeting")}},
    {"LookalikeNameIsFine",
     [](ReadinessFacts& f) { f.processes = {process(QStringLiteral("obsidian"))}; },
     ReadinessItem::screenTools,
     {}},
    // Displays: one is fine whatever it is called.
    {"OneExternalDisplayIsFine",
     [](ReadinessFacts& f) {
         // The name HDMI-1 suggests an external screen, but the rule needs a second display before
         // it says anything, so a desktop PC with one monitor passes.
         f.displays = {{QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080)}};
     },
     ReadinessItem::displays,
     {}},
    {"ExtendedDesktop",
     [](ReadinessFacts& f) {
         // The second rectangle starts at x = 1366, exactly where the first one ends, so the two
         // show different areas: an extended desktop, which is firm.
         f.displays = {{QStringLiteral("eDP-1"), QRect(0, 0, 1366, 768)},
                       {QStringLiteral("HDMI-1"), QRect(1366, 0, 1920, 1080)}};
     },
     ReadinessItem::displays,
     {QStringLiteral("display_count!")}},
    {"MirroredProjectorIsSoft",
     [](ReadinessFacts& f) {
         // Both rectangles are equal, so the second display shows the same picture as the first.
         // That is still reported, as a soft signal under the same name display_count.
         f.displays = {{QStringLiteral("eDP-1"), QRect(0, 0, 1366, 768)},
                       {QStringLiteral("VGA-1"), QRect(0, 0, 1366, 768)}};
     },
     ReadinessItem::displays,
     {QStringLiteral("display_count")}},
    // Capture devices, told by name.
    {"CaptureCard",
     [](ReadinessFacts& f) { f.videoDevices = {{QStringLiteral("Cam Link 4K: Cam Link 4K")}}; },
     ReadinessItem::captureDevice,
     {QStringLiteral("capture_device")}},
    {"WebcamIsFine",
     [](ReadinessFacts& f) { f.videoDevices = {{QStringLiteral("Integrated Camera: Integrated C")}}; },
     ReadinessItem::captureDevice,
     {}},
};

// Runs once for each row of kFactCases. It checks the row's own item against its exact signal list
// and then that the facts did not leak into another item, for example that an XRDP variable leaves
// the screen tools fine.
TEST_P(ReadinessRules, EachSignalAloneSeveralTogetherOrNone)
{
    const FactCase& c = GetParam();
    ReadinessFacts facts;
    c.make(facts);
    const auto findings = evaluateReadiness(facts, ScreenToolList::builtIn());
    // An assertion that ends the test, because signalsOf cannot tell a missing finding from a fine
    // one: without this check, rows that expect an empty list would pass on an empty result.
    ASSERT_EQ(findings.size(), kReadinessItems.size());
    EXPECT_EQ(signalsOf(findings, c.item), c.expected);
    for (const ReadinessFinding& f : findings) {
        if (f.item != c.item) {
            EXPECT_TRUE(f.fine()) << readinessItemKey(f.item).toStdString()
                                  << " also: " << signalsOf(findings, f.item).join(QStringLiteral(",")).toStdString();
        }
    }
}

// Uses the row's name instead of a running index, so a failure reads as ".../GuestTools" and a
// single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Facts, ReadinessRules, ::testing::ValuesIn(kFactCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives every item something to find in a single evaluation, so that one item's signals cannot
// hide another's. The process list serves two items at once: obs is a recorder and vmtoolsd is a
// guest tool.
TEST(ReadinessRules, AllItemsAtOnce)
{
    ReadinessFacts facts;
    // No vendor is set, so the bit stays soft even though a firm guest_tools signal stands next to
    // it in the same item; firmness belongs to the signal, not the item.
    facts.cpuHypervisorBit = true;
    facts.env[QStringLiteral("XRDP_SESSION")] = QStringLiteral("1");
    facts.processes = {process(QStringLiteral("obs")), process(QStringLiteral("vmtoolsd"))};
    facts.displays = {{QStringLiteral("DP-1"), QRect(0, 0, 800, 600)},
                      {QStringLiteral("DP-2"), QRect(800, 0, 800, 600)}};
    facts.videoDevices = {{QStringLiteral("OBS Virtual Camera")}};
    const auto findings = evaluateReadiness(facts, ScreenToolList::builtIn());
    for (const ReadinessFinding& f : findings) {
        EXPECT_FALSE(f.fine()) << readinessItemKey(f.item).toStdString();
    }
    EXPECT_EQ(signalsOf(findings, ReadinessItem::virtualMachine),
              (QStringList{QStringLiteral("cpuid_hypervisor"), QStringLiteral("guest_tools!")}));
}

// Follows evaluateReadiness into decideReadiness. An item's action comes from two things, the
// policy's setting for it and whether it has a firm signal; a block setting with soft signals
// alone comes down to a warning.
TEST(ReadinessPolicy, DefaultsBlockOnlyAFirmRemoteSessionAndNeverOnASoftSignal)
{
    ReadinessFacts facts;
    facts.cpuHypervisorBit = true; // soft: Windows' own hypervisor on a real PC
    facts.processes = {process(QStringLiteral("obs"))};
    const ReadinessPolicy defaults;
    ReadinessOutcome outcome = decideReadiness(evaluateReadiness(facts, ScreenToolList::builtIn()), defaults);
    EXPECT_FALSE(outcome.blocked());
    EXPECT_TRUE(outcome.warned());
    // The two shown are the virtual machine (soft bit) and the screen tools (firm recorder,
    // default warn). Fine items are not counted.
    EXPECT_EQ(outcome.shown().size(), 2u);

    // Every item set to block: the soft hypervisor bit is still only warned about.
    ReadinessPolicy strict = ReadinessPolicy::fromText(QStringLiteral("virtual_machine = block\nscreen_tools=block\n"),
                                                       QStringLiteral("test"));
    // The same facts under block for both items part ways: obs is firm and blocks, the bare
    // hypervisor bit is soft and warns. One blocking item is enough for the whole outcome to be
    // blocked.
    outcome = decideReadiness(evaluateReadiness(facts, ScreenToolList::builtIn()), strict);
    EXPECT_TRUE(outcome.blocked());
    EXPECT_EQ(outcome.verdict(ReadinessItem::virtualMachine)->action, ReadinessAction::warn);
    EXPECT_EQ(outcome.verdict(ReadinessItem::screenTools)->action, ReadinessAction::block);

    // Emptied first, so the recorder and the hypervisor bit from above cannot take part in the
    // next outcome.
    facts = {};
    facts.windowsRemoteSession = true;
    outcome = decideReadiness(evaluateReadiness(facts, ScreenToolList::builtIn()), defaults);
    EXPECT_TRUE(outcome.blocked());

    // "log": not shown, not blocking, still in the outcome for the report.
    facts = {};
    facts.videoDevices = {{QStringLiteral("USB3 HDMI capture")}};
    outcome = decideReadiness(evaluateReadiness(facts, ScreenToolList::builtIn()), defaults);
    EXPECT_FALSE(outcome.blocked());
    EXPECT_FALSE(outcome.warned());
    EXPECT_TRUE(outcome.shown().empty());
    // The item is neither shown nor blocking, but its finding still carries the signal; dropping
    // it on "log" would leave nothing to report.
    EXPECT_FALSE(outcome.verdict(ReadinessItem::captureDevice)->finding.fine());
}

// One bad line does not spoil the rest of the text. The good lines are the comment, the displays
// setting and the screen_tools list; the four problems are the unknown action "maybe", the unknown
// key "colour", the line without "=", and the code hash that is not in the stored form.
TEST(ReadinessPolicy, TextSettingsWithMistakesKeepTheDefaultAndSayWhy)
{
    const ReadinessPolicy p = ReadinessPolicy::fromText(QStringLiteral("# lab 3\n"
                                                                       "Displays = LOG\n"
                                                                       "remote_session = maybe\n"
                                                                       "colour = blue\n"
                                                                       "no equals sign\n"
                                                                       "screen_tools = recorder mygrab; meeting chatx\n"
                                                                       "proctor_code_hash = plain-text\n"),
                                                        QStringLiteral("file x"));
    // Neither the key "Displays" nor the value "LOG" is in lower case, so both are read without
    // regard to case.
    EXPECT_EQ(p.actionFor(ReadinessItem::displays), ReadinessAction::log);
    EXPECT_EQ(p.actionFor(ReadinessItem::remoteSession), ReadinessAction::block);
    // Here screen_tools carries programs instead of an action: pairs of kind and name, split at
    // ";". The names are matched like the shipped ones, so "mygrab" also covers "MyGrab.exe".
    EXPECT_EQ(p.extraTools.kindOf(QStringLiteral("MyGrab.exe")), QStringLiteral("recorder"));
    EXPECT_EQ(p.extraTools.kindOf(QStringLiteral("chatx")), QStringLiteral("meeting"));
    // Text that is not a hash is dropped instead of kept, so a code written in the clear never
    // becomes the stored value.
    EXPECT_TRUE(p.proctorCodeHash.isEmpty());
    EXPECT_EQ(p.problems.size(), 4) << p.problems.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(p.source, QStringLiteral("file x"));
}

TEST(ReadinessPolicy, TheMachineFileIsReadAndItsSourceNamed)
{
    TempDataDir dir;
    const QString path = dir.path() + QStringLiteral("/readiness");
    // Read before the file is created, because this first call checks the missing file: the
    // defaults apply and the source text says which path was looked for.
    ReadinessPolicy none = readMachineReadinessPolicy(path);
    EXPECT_EQ(none.source, QStringLiteral("default (no %1)").arg(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("virtual_machine = block\nscreen_tools = log\n");
    // Closing writes out what QFile still holds in its buffer; without it the read below could
    // find an empty file.
    file.close();
    const ReadinessPolicy read = readMachineReadinessPolicy(path);
    EXPECT_EQ(read.source, QStringLiteral("file %1").arg(path));
    EXPECT_EQ(read.actionFor(ReadinessItem::virtualMachine), ReadinessAction::block);
    // The default for screen tools is warn, so the machine's file may loosen a setting. The
    // variable in the next test may not.
    EXPECT_EQ(read.actionFor(ReadinessItem::screenTools), ReadinessAction::log);
}

TEST(ReadinessPolicy, TheVariableCanOnlyMakeItStricter)
{
    ReadinessPolicy p;
    // From loosest to strictest the actions are log, warn, block. Starting from the defaults,
    // screen_tools goes from warn to block and is taken; remote_session=log would go down from
    // block and is refused; "nonsense" is no action and displays keeps warn. The last two each
    // leave a problem, hence 2.
    applyStricterPolicy(p, QStringLiteral("screen_tools=block, remote_session=log,displays=nonsense"));
    EXPECT_EQ(p.actionFor(ReadinessItem::screenTools), ReadinessAction::block);
    EXPECT_EQ(p.actionFor(ReadinessItem::remoteSession), ReadinessAction::block);
    EXPECT_EQ(p.actionFor(ReadinessItem::displays), ReadinessAction::warn);
    EXPECT_EQ(p.problems.size(), 2);
}

TEST(ScreenTools, TheShippedListIsReadAndExtended)
{
    const ScreenToolList shipped = ScreenToolList::builtIn();
    // A lower bound, not an exact count, so programs can be added to the list without touching
    // this test while a list that failed to load is still noticed.
    EXPECT_GT(shipped.size(), 40);
    EXPECT_EQ(shipped.kindOf(QStringLiteral("obs64.exe")), QStringLiteral("recorder"));
    EXPECT_EQ(shipped.kindOf(QStringLiteral("TeamViewer.exe")), QStringLiteral("remote_control"));
    EXPECT_EQ(shipped.kindOf(QStringLiteral("x11vnc")), QStringLiteral("remote_control"));
    // A program that is not listed has no kind, an empty string. The client's own name must stay
    // out of the list, or it would report itself.
    EXPECT_EQ(shipped.kindOf(QStringLiteral("vexa_client")), QString());
    ScreenToolList mine = shipped;
    // The text after "#" is a comment even at the end of a line, so the added name is just
    // "labgrab", which then matches "LabGrab.EXE".
    mine.add(ScreenToolList::parse(QStringLiteral("recorder labgrab # the lab's own\n")));
    EXPECT_EQ(mine.kindOf(QStringLiteral("LabGrab.EXE")), QStringLiteral("recorder"));
}

TEST(ProctorCode, OnlyTheRightCodeMatchesItsSaltedHash)
{
    // The salt and the round count are given explicitly, so the result can be repeated. The count
    // is written into the stored text as its second field, which lets proctorCodeMatches work with
    // 1000 rounds here and 20000 below.
    const QString stored = proctorCodeHash(QStringLiteral("lab-3 2027"), QByteArray("0123456789abcdef"), 1000);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
    EXPECT_FALSE(stored.contains(QStringLiteral("lab-3")));
    EXPECT_TRUE(proctorCodeMatches(QStringLiteral("lab-3 2027"), stored));
    EXPECT_FALSE(proctorCodeMatches(QStringLiteral("lab-3 2028"), stored));
    EXPECT_FALSE(proctorCodeMatches(QString(), stored));
    // A round count that is no number, with salt and hash empty, must come out as no match, even
    // for a code that is right elsewhere.
    EXPECT_FALSE(proctorCodeMatches(QStringLiteral("lab-3 2027"), QStringLiteral("pbkdf2-sha256$x$$")));
    // As tools/proctor_code/proctor-code-hash.py writes it (Python's hashlib, salt "lab3-salt-000001").
    EXPECT_TRUE(proctorCodeMatches(
        QStringLiteral("guru-lab-3"),
        QStringLiteral("pbkdf2-sha256$20000$bGFiMy1zYWx0LTAwMDAwMQ==$hQ98GtYfodBznpMbaJwDEVvEOx9Kcu2HcPNoAoojBPM=")));
    // Another salt, another hash for the same code.
    EXPECT_NE(proctorCodeHash(QStringLiteral("lab-3 2027"), QByteArray("fedcba9876543210"), 1000), stored);
}

TEST(ReadinessId, ShortAndUnambiguous)
{
    const QString a = newReadinessId();
    // Three characters, a hyphen at index 3, three more: the shape of K7Q-M2D. The characters left
    // out below are those easily mistaken for one another when the id is read aloud or copied by
    // hand.
    EXPECT_EQ(a.size(), 7);
    EXPECT_EQ(a[3], QLatin1Char('-'));
    for (QChar c : a) {
        EXPECT_FALSE(QStringLiteral("01OILU").contains(c)) << a.toStdString();
    }
    EXPECT_NE(a, newReadinessId());
}

// The real process list: a program named like a recorder, started here, is found and named.
TEST(ReadinessOnThisPc, ARecorderNamedProcessStartedHereIsFound)
{
    TempDataDir dir;
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    // The name has 20 characters, more than the 15 that Linux keeps as a process's short name in
    // /proc, so finding it in full also shows that the reader does not stop at that shortened
    // name.
    const QString recorder = dir.path() + QStringLiteral("/simplescreenrecorder");
    ASSERT_TRUE(QFile::copy(sleep, recorder));
    QProcess running;
    running.start(recorder, {QStringLiteral("30")});
    // Must succeed before the list is read: until the program has started, processId() has no pid
    // to compare with.
    ASSERT_TRUE(running.waitForStarted());
    const auto processes = SystemReadinessSources::processes(QStringLiteral("/proc"));
    // Pid and name must both fit, so a recorder that happens to run on this PC cannot make the
    // check pass in place of the one started here.
    const bool listed = std::any_of(processes.begin(), processes.end(), [&](const ProcessFact& p) {
        return p.pid == running.processId() && p.executable == QLatin1String("simplescreenrecorder");
    });
    EXPECT_TRUE(listed);
    ReadinessFacts facts;
    facts.processes = processes;
    const auto findings = evaluateReadiness(facts, ScreenToolList::builtIn());
    // Asks whether the signal is contained, not whether the lists are equal, since the real
    // process list may hold other programs that add signals.
    EXPECT_TRUE(signalsOf(findings, ReadinessItem::screenTools).contains(QStringLiteral("recorder!")));
    // Kept now because processId() returns 0 once the process has ended, and the check at the end
    // still needs the number.
    const qint64 pid = running.processId();
    running.kill();
    // Waits until the ended child has been collected; before that it can remain in /proc as a
    // zombie and the list below might still show its pid.
    running.waitForFinished();
    // Gone from the list once it ended (other tests may run programs of the list meanwhile).
    const auto after = SystemReadinessSources::processes(QStringLiteral("/proc"));
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const ProcessFact& p) {
        return p.pid == pid && p.executable == QLatin1String("simplescreenrecorder");
    }));
}

// The CPU's own answer agrees with what the kernel says of it.
TEST(ReadinessOnThisPc, TheHypervisorBitAgreesWithTheKernel)
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    ASSERT_TRUE(cpuinfo.open(QIODevice::ReadOnly));
    const QByteArray text = cpuinfo.readAll();
    // The leading newline ties the match to the start of a line, so a line such as "vmx flags" is
    // not taken for it. The first processor's line is enough.
    const int flagsAt = text.indexOf("\nflags");
    if (flagsAt < 0)
        GTEST_SKIP() << "no x86 flags in /proc/cpuinfo";
    // The search for the end starts one past flagsAt, because flagsAt itself points at a newline;
    // starting there would find that same newline and give an empty slice.
    const QByteArray flags = text.mid(flagsAt, text.indexOf('\n', flagsAt + 1) - flagsAt);
    ReadinessFacts facts;
    SystemReadinessSources::cpu(facts);
    // The space before the word makes it match from the start of a flag. Both outcomes are valid:
    // on a real PC both sides are false, in a guest both are true.
    EXPECT_EQ(facts.cpuHypervisorBit, flags.contains(" hypervisor"));
    if (facts.cpuHypervisorBit)
        std::printf("[ReadinessOnThisPc] hypervisor vendor: %s\n", qPrintable(facts.cpuHypervisorVendor));
}

// A display forwarded over SSH, as the session's variables show it to the program.
TEST(ReadinessOnThisPc, AnXForwardedSessionIsToldFromItsVariables)
{
    // The environment belongs to the whole test process, so the old values are saved before they
    // are replaced and put back as soon as the session's variables have been read.
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray ssh = qgetenv("SSH_CONNECTION");
    qputenv("DISPLAY", "localhost:11.0");
    qputenv("SSH_CONNECTION", "192.168.1.50 40022 192.168.1.20 22");
    ReadinessFacts facts;
    facts.env = SystemReadinessSources::sessionVariables();
    qputenv("DISPLAY", display);
    // qgetenv gives an empty array for a variable that is not set. Removing it again keeps later
    // tests in this process from seeing a trace of an SSH session.
    if (ssh.isEmpty())
        qunsetenv("SSH_CONNECTION");
    else
        qputenv("SSH_CONNECTION", ssh);
    // By now the real environment is back, so the rules have to work from the values held in
    // facts.env and not from the live variables.
    EXPECT_EQ(signalsOf(evaluateReadiness(facts, ScreenToolList::builtIn()), ReadinessItem::remoteSession),
              (QStringList{QStringLiteral("ssh_session"), QStringLiteral("x_forwarded_display!")}));
}

// Video devices and firmware strings from a sysfs-shaped folder (this machine has neither).
TEST(ReadinessOnThisPc, DevicesAndFirmwareAreReadFromSysfs)
{
    TempDataDir dir;
    // The sources take the sysfs root as an argument, so a temporary folder with the same layout
    // below "class" stands in for /sys.
    const QString sys = dir.path();
    ASSERT_TRUE(QDir().mkpath(sys + QStringLiteral("/class/video4linux/video0")));
    ASSERT_TRUE(QDir().mkpath(sys + QStringLiteral("/class/dmi/id")));
    // The file is closed, and so written out, when f goes out of scope at the end of each call. A
    // failed ASSERT_TRUE leaves just this lambda; the test itself goes on.
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The values end in a newline, as sysfs files do, so the readers and rules are tried with text
    // in that form.
    write(sys + QStringLiteral("/class/video4linux/video0/name"), "USB3.0 HDMI Capture\n");
    write(sys + QStringLiteral("/class/dmi/id/sys_vendor"), "QEMU\n");
    write(sys + QStringLiteral("/class/dmi/id/product_name"), "Standard PC (i440FX + PIIX, 1996)\n");
    ReadinessFacts facts;
    facts.videoDevices = SystemReadinessSources::videoDevices(sys);
    facts.firmwareStrings = SystemReadinessSources::firmwareStrings(sys);
    const auto findings = evaluateReadiness(facts, ScreenToolList::builtIn());
    EXPECT_EQ(signalsOf(findings, ReadinessItem::captureDevice), QStringList{QStringLiteral("capture_device")});
    // The CPU, processes and network are not read into these facts, so the firmware is the sole
    // source here, and its two files together give one firm signal.
    EXPECT_EQ(signalsOf(findings, ReadinessItem::virtualMachine), QStringList{QStringLiteral("firmware_strings!")});
}

} // namespace
