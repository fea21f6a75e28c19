#include "host/KeyboardFilter.h"
#include "base/KioskStatus.h"
#include "host/Win32Window.h"
#include "plain_engine/PlainEngine.h"
#include "support/win32sim/SimControl.h"
#include "vexa/BuildSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vexa::host;
namespace sim = vexa::sim;

// Virtual-key codes of letters and digits equal their uppercase ASCII codes. The cast through
// unsigned char keeps a character above 127 from being sign-extended into a huge DWORD.
constexpr DWORD kArm = static_cast<unsigned char>(vexa::build::kExitChordArmKey);
constexpr DWORD kExit = static_cast<unsigned char>(vexa::build::kExitChordExitKey);
// A letter that is neither chord key nor one of the filtered letters (S, G).
constexpr DWORD kOther = kArm != 'B' && kExit != 'B' ? 'B' : 'C';
constexpr DWORD kKeyS = 'S';
constexpr DWORD kKeyG = 'G';

// Events that passed the filter, as an earlier-installed hook further down the chain sees them.
std::vector<DWORD> seenDownstream;
// The last parameter points to a KBDLLHOOKSTRUCT only with HC_ACTION, so other codes are forwarded
// unread. CallNextHookEx ignores its first argument, hence the nullptr.
LRESULT CALLBACK downstreamHook(int code, WPARAM message, LPARAM event)
{
    if (code == HC_ACTION)
        seenDownstream.push_back(reinterpret_cast<const KBDLLHOOKSTRUCT*>(event)->vkCode);
    return CallNextHookEx(nullptr, code, message, event);
}

class KeyboardFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        vexa::plain_engine::reset();
        seenDownstream.clear();
        exitChordArmed = false;
        // Installed before the filter, because the hook installed last is called first. In the
        // reverse order this one would also record keys that the filter swallows, and the swallow
        // checks would fail.
        downstream = SetWindowsHookExW(WH_KEYBOARD_LL, downstreamHook, GetModuleHandleW(nullptr), 0);
        keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardFilter, GetModuleHandleW(nullptr), 0);
        ASSERT_NE(keyboardHook, nullptr);
    }
    void TearDown() override
    {
        UnhookWindowsHookEx(keyboardHook);
        UnhookWindowsHookEx(downstream);
        keyboardHook = nullptr;
    }

    // Counts over the whole call log since the last reset, so callers compare the numbers before
    // and after an event. Only a quit with exit code 0 matches the text.
    static long quitCount()
    {
        const auto& calls = sim::calls();
        return std::count(calls.begin(), calls.end(), std::string("PostQuitMessage(0)"));
    }

    HHOOK downstream = nullptr;
};

enum class Act {
    down,        // a key press as the system reports it
    up,          // a key release
    sysDown,     // a WM_SYSKEYDOWN with no flags
    altFlagDown, // a WM_SYSKEYDOWN whose flags carry LLKHF_ALTDOWN, with Alt not in the key state
    hold,        // the key state changes without an event reaching this hook
    release,
};
// A quit also swallows its key. The value none belongs to steps that inject no event, so there is
// nothing to judge but the armed flag.
enum class Outcome { pass, swallow, quit, none };

struct Step {
    Act act;
    DWORD key;
    Outcome expected;
    bool armedAfter;
};

// Steps build on each other: keys pressed in one stay down for the next until a step releases
// them.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// In the Alt+Tab row Alt passes both ways, while Tab is swallowed on press and release alike. The
// disarm row shows that the flag changes only when an event arrives: Control, then the arm key,
// gives true; releasing Control without an event leaves true; the next key press finds no Control
// and gives false, so a later exit key merely passes. Windows combinations use hold, since a
// pressed Windows key is itself swallowed.
const std::vector<Sequence>& sequences()
{
    using enum Act;
    using enum Outcome;
    static const std::vector<Sequence> table = {
        // Key rules
        {"Alt+Tab",
         {{down, VK_LMENU, pass, false},
          {down, VK_TAB, swallow, false},
          {up, VK_TAB, swallow, false},
          {up, VK_LMENU, pass, false}}},
        {"Alt+Shift+Tab",
         {{down, VK_LMENU, pass, false}, {down, VK_LSHIFT, pass, false}, {down, VK_TAB, swallow, false}}},
        {"Alt from the event's flags alone",
         {{altFlagDown, VK_TAB, swallow, false},
          {altFlagDown, VK_F4, swallow, false},
          {altFlagDown, VK_ESCAPE, swallow, false}}},
        {"Tab alone", {{down, VK_TAB, pass, false}, {up, VK_TAB, pass, false}}},
        {"Shift+Tab", {{down, VK_LSHIFT, pass, false}, {down, VK_TAB, pass, false}}},
        {"left Windows key", {{down, VK_LWIN, swallow, false}, {up, VK_LWIN, swallow, false}}},
        {"right Windows key", {{down, VK_RWIN, swallow, false}, {up, VK_RWIN, swallow, false}}},
        {"Alt+Esc",
         {{down, VK_LMENU, pass, false}, {down, VK_ESCAPE, swallow, false}, {up, VK_ESCAPE, swallow, false}}},
        {"Ctrl+Esc", {{down, VK_LCONTROL, pass, false}, {down, VK_ESCAPE, swallow, false}}},
        {"Ctrl+Shift+Esc",
         {{down, VK_RCONTROL, pass, false}, {down, VK_RSHIFT, pass, false}, {down, VK_ESCAPE, swallow, false}}},
        {"Esc alone", {{down, VK_ESCAPE, pass, false}, {up, VK_ESCAPE, pass, false}}},
        {"Shift+Esc", {{down, VK_LSHIFT, pass, false}, {down, VK_ESCAPE, pass, false}}},
        {"Alt+F4", {{down, VK_RMENU, pass, false}, {down, VK_F4, swallow, false}, {up, VK_F4, swallow, false}}},
        {"F4 alone and with Control",
         {{down, VK_F4, pass, false}, {down, VK_LCONTROL, pass, false}, {down, VK_F4, pass, false}}},
        {"Print Screen", {{down, VK_SNAPSHOT, swallow, false}, {up, VK_SNAPSHOT, swallow, false}}},
        {"Alt+Print Screen", {{down, VK_LMENU, pass, false}, {down, VK_SNAPSHOT, swallow, false}}},
        {"Windows+Shift+S",
         {{hold, VK_LWIN, none, false},
          {down, VK_LSHIFT, pass, false},
          {down, kKeyS, swallow, false},
          {up, kKeyS, swallow, false}}},
        {"Windows+S and Shift+S",
         {{hold, VK_RWIN, none, false},
          {down, kKeyS, pass, false},
          {release, VK_RWIN, none, false},
          {down, VK_LSHIFT, pass, false},
          {down, kKeyS, pass, false}}},
        {"Windows+G", {{hold, VK_RWIN, none, false}, {down, kKeyG, swallow, false}, {up, kKeyG, swallow, false}}},
        {"G alone", {{down, kKeyG, pass, false}, {up, kKeyG, pass, false}}},
        {"other keys",
         {{down, 'A', pass, false},
          {down, 0x20, pass, false},
          {down, VK_LMENU, pass, false},
          {down, 'A', pass, false}}},

        // Exit chord
        {"Control, arm, exit: quit",
         {{down, VK_LCONTROL, pass, false}, {down, kArm, pass, true}, {down, kExit, quit, true}}},
        {"exit without arming", {{down, VK_LCONTROL, pass, false}, {down, kExit, pass, false}}},
        {"Control released between arm and exit",
         {{down, VK_LCONTROL, pass, false},
          {down, kArm, pass, true},
          {up, kArm, pass, true},
          {up, VK_LCONTROL, pass, false},
          {down, VK_LCONTROL, pass, false},
          {down, kExit, pass, false}}},
        {"another key between arm and exit",
         {{down, VK_RCONTROL, pass, false},
          {down, kArm, pass, true},
          {down, kOther, pass, true},
          {up, kOther, pass, true},
          {down, kExit, quit, true}}},
        {"arming again keeps the chord armed",
         {{down, VK_LCONTROL, pass, false},
          {down, kArm, pass, true},
          {up, kArm, pass, true},
          {down, kArm, pass, true},
          {down, kExit, quit, true}}},
        {"a filtered key while armed is swallowed and keeps it armed",
         {{down, VK_LCONTROL, pass, false},
          {down, kArm, pass, true},
          {down, VK_ESCAPE, swallow, true},
          {down, kExit, quit, true}}},
        {"any event without Control disarms",
         {{down, VK_LCONTROL, pass, false},
          {down, kArm, pass, true},
          {release, VK_LCONTROL, none, true},
          {down, kOther, pass, false},
          {hold, VK_LCONTROL, none, false},
          {down, kExit, pass, false}}},
        {"Control key-up disarms while the other Control is still held",
         {{down, VK_RCONTROL, pass, false},
          {down, VK_LCONTROL, pass, false},
          {down, kArm, pass, true},
          {up, VK_LCONTROL, pass, false},
          {down, kExit, pass, false}}},
        {"key-up of the generic Control disarms",
         {{down, VK_CONTROL, pass, false}, {down, kArm, pass, true}, {up, VK_CONTROL, pass, false}}},
        {"key-up of the exit key does not quit",
         {{down, VK_LCONTROL, pass, false}, {down, kArm, pass, true}, {up, kExit, pass, true}}},
        {"system key-downs arm and quit",
         {{hold, VK_LCONTROL, none, false}, {sysDown, kArm, pass, true}, {sysDown, kExit, quit, true}}},
        {"Control+Alt chord still quits",
         {{down, VK_LCONTROL, pass, false},
          {down, VK_LMENU, pass, false},
          {down, kArm, pass, true},
          {down, kExit, quit, true}}},
    };
    return table;
}

TEST_F(KeyboardFilterTest, KeyRulesAndExitChordFollowTheTable)
{
    for (const Sequence& sequence : sequences()) {
        // Sequences may end with keys still down or the chord armed. Alt+Shift+Tab leaves Alt
        // pressed, for example, and without a fresh start the plain Tab two rows later would be
        // swallowed instead of passed.
        SetUp();
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            SCOPED_TRACE(std::string(sequence.name) + ", step " + std::to_string(i + 1));
            const std::size_t seenBefore = seenDownstream.size();
            const long quitsBefore = quitCount();
            // Stays empty for hold and release; for the other acts it holds the filter's verdict.
            std::optional<sim::Injected> result;
            switch (step.act) {
            case Act::down:
                result = sim::injectKey(step.key, true);
                break;
            case Act::up:
                result = sim::injectKey(step.key, false);
                break;
            case Act::sysDown:
                // The raw form sets message and flags directly. Zero flags say nothing about Alt,
                // so the filter sees a system key-down without an Alt hint.
                result = sim::injectRaw(WM_SYSKEYDOWN, step.key, 0);
                break;
            case Act::altFlagDown:
                result = sim::injectRaw(WM_SYSKEYDOWN, step.key, LLKHF_ALTDOWN);
                break;
            case Act::hold:
            case Act::release:
                // Only the key state changes here, so the filter does not run and cannot update
                // the armed flag until the next event.
                sim::setKeyHeld(step.key, step.act == Act::hold);
                break;
            }
            const bool seen = seenDownstream.size() > seenBefore;
            const bool quit = quitCount() > quitsBefore;
            switch (step.expected) {
            case Outcome::pass:
                EXPECT_EQ(result, sim::Injected::passed);
                EXPECT_TRUE(seen);
                EXPECT_FALSE(quit);
                break;
            case Outcome::swallow:
                EXPECT_EQ(result, sim::Injected::swallowed);
                EXPECT_FALSE(seen);
                EXPECT_FALSE(quit);
                break;
            case Outcome::quit:
                // The exit key must not reach the hook behind the filter even though it ends the
                // program.
                EXPECT_EQ(result, sim::Injected::swallowed);
                EXPECT_FALSE(seen);
                EXPECT_TRUE(quit);
                EXPECT_EQ(sim::postedQuitCode(), 0);
                break;
            case Outcome::none:
                break;
            }
            // Checked after hold and release too, where it shows that a change of key state alone
            // leaves the flag as it was. After a quit the chord is still armed.
            EXPECT_EQ(exitChordArmed, step.armedAfter);
        }
        TearDown();
    }
}

// With a proctor code set, the chord's exit key reaches the application's window (which asks for
// the code) instead of ending the program here.
TEST_F(KeyboardFilterTest, WithAProctorCodeTheExitChordIsLeftToTheApplication)
{
    ::setenv(vexa::kProctorCodeVariable, "set", 1);
    const long quitsBefore = quitCount();
    sim::setKeyHeld(VK_LCONTROL, true);
    EXPECT_EQ(sim::injectKey(kArm, true), sim::Injected::passed);
    EXPECT_EQ(sim::injectKey(kExit, true), sim::Injected::passed);
    EXPECT_EQ(quitCount(), quitsBefore);
    ::unsetenv(vexa::kProctorCodeVariable);
    // Without it, as always.
    EXPECT_EQ(sim::injectKey(kExit, true), sim::Injected::swallowed);
    EXPECT_EQ(quitCount(), quitsBefore + 1);
    sim::setKeyHeld(VK_LCONTROL, false);
}

// Windows calls a low-level hook for each key event and waits for it, so the filter's work per
// event is bounded. The limit is 5 queries, and 4 when the event's flags already answer the
// question about Alt.
TEST_F(KeyboardFilterTest, AtMostFiveKeyStateQueriesPerEvent)
{
    struct Case {
        const char* name;
        UINT message;
        DWORD key;
        DWORD flags;
        int maxQueries;
    };
    const Case cases[] = {
        {"plain key", WM_KEYDOWN, 'A', 0, 5},
        {"Alt shown by the event's flags", WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN, 4},
        {"Print Screen", WM_KEYUP, VK_SNAPSHOT, 0, 5},
        {"exit key", WM_KEYDOWN, kExit, 0, 5},
    };
    sim::setKeyHeld(VK_LCONTROL, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps running across cases, so only the difference belongs to this event.
        const int before = sim::keyStateQueries();
        sim::injectRaw(c.message, c.key, c.flags);
        EXPECT_LE(sim::keyStateQueries() - before, c.maxQueries);
    }
}

TEST_F(KeyboardFilterTest, OtherHookCodesPassUntouched)
{
    // Armed on purpose while Control is not held: if the filter treated the call below as a key
    // event, it would clear the flag.
    exitChordArmed = true;
    sim::setKeyHeld(VK_LWIN, true);
    KBDLLHOOKSTRUCT event{VK_LWIN, 0, 0, 0, 0};
    // Calls the filter directly with a code other than HC_ACTION. A left Windows key would
    // normally be swallowed, so the result 0 shows that the key rules were not applied.
    EXPECT_EQ(keyboardFilter(3, WM_KEYDOWN, reinterpret_cast<LPARAM>(&event)), 0);
    EXPECT_TRUE(exitChordArmed);
}

TEST_F(KeyboardFilterTest, PrintScreenEmptiesTheClipboardOnDownAndUp)
{
    sim::setClipboardText(u"jawaban yang disalin");
    EXPECT_EQ(sim::injectKey(VK_SNAPSHOT, true), sim::Injected::swallowed);
    EXPECT_EQ(sim::clipboardText(), std::nullopt);

    // The clipboard is filled again so that the release has to empty it by itself and cannot
    // profit from the press.
    sim::setClipboardText(u"tangkapan layar");
    EXPECT_EQ(sim::injectKey(VK_SNAPSHOT, false), sim::Injected::swallowed);
    EXPECT_EQ(sim::clipboardText(), std::nullopt);

    const auto& calls = sim::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("EmptyClipboard")), 2);
    // One close for each emptying; a clipboard left open would block other programs from using it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("CloseClipboard")), 2);
    EXPECT_TRUE(seenDownstream.empty());
}

TEST_F(KeyboardFilterTest, PrintScreenIsSwallowedWhenTheClipboardCannotBeOpened)
{
    sim::setClipboardText(u"milik aplikasi lain");
    sim::setClipboardLockedByOtherProcess(true);
    EXPECT_EQ(sim::injectKey(VK_SNAPSHOT, true), sim::Injected::swallowed);
    EXPECT_EQ(sim::injectKey(VK_SNAPSHOT, false), sim::Injected::swallowed);
    // Two events give two attempts, so a failed open is not retried within the event. Nothing was
    // opened, hence no EmptyClipboard and no CloseClipboard, yet the key is swallowed all the
    // same.
    EXPECT_EQ(sim::clipboardOpenCount(), 2);
    EXPECT_EQ(sim::clipboardText(), u"milik aplikasi lain");
    EXPECT_FALSE(sim::called("EmptyClipboard"));
    EXPECT_FALSE(sim::called("CloseClipboard"));
    EXPECT_TRUE(seenDownstream.empty());
}

struct AffinityCase {
    const char* name;
    bool exclusionSupported;
    // Overrides exclusionSupported: with both set, the exclusion call and the fallback are refused
    // alike and the affinity stays WDA_NONE.
    bool everyCallFails;
    std::vector<std::string> expectedCalls;
    DWORD expectedAffinity;
};

// In the log 17 is WDA_EXCLUDEFROMCAPTURE and 1 is WDA_MONITOR. Exclusion is tried first, and the
// weaker mode follows only if that fails: one call when exclusion works, two when it does not.
// Both fallback cases must report the exclusion as missing, even where WDA_MONITOR took effect.
TEST_F(KeyboardFilterTest, CaptureProtectionFallsBackToMonitorOnlyWhenExclusionFailsAndSaysSo)
{
    const std::vector<AffinityCase> cases = {
        {"exclusion available", true, false, {"SetWindowDisplayAffinity(17)"}, WDA_EXCLUDEFROMCAPTURE},
        {"no exclusion", false, false, {"SetWindowDisplayAffinity(17)", "SetWindowDisplayAffinity(1)"}, WDA_MONITOR},
        {"both refused", true, true, {"SetWindowDisplayAffinity(17)", "SetWindowDisplayAffinity(1)"}, WDA_NONE},
    };
    for (const AffinityCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::setCaptureExclusionSupported(c.exclusionSupported);
        sim::setDisplayAffinityFails(c.everyCallFails);
        Win32Window window;
        ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
        sim::clearCalls();
        ::unsetenv(vexa::kCaptureExclusionVariable);

        // The environment variable is unset before this call and again after the check, so one
        // case's report cannot answer for the next.
        applyCaptureProtection(window.nativeHandle());
        // The exam list tells the proctor whenever the window can be captured in any way.
        EXPECT_EQ(vexa::captureExclusionMissing(), c.expectedAffinity != WDA_EXCLUDEFROMCAPTURE);
        ::unsetenv(vexa::kCaptureExclusionVariable);

        std::vector<std::string> affinityCalls;
        // rfind with position 0 can match only at the start, so this picks the affinity calls out
        // of the log and keeps their order.
        for (const auto& call : sim::calls())
            if (call.rfind("SetWindowDisplayAffinity", 0) == 0)
                affinityCalls.push_back(call);
        EXPECT_EQ(affinityCalls, c.expectedCalls);
        // 0xff is none of the expected values, so a query that succeeded without writing its
        // result would still fail the comparison.
        DWORD affinity = 0xff;
        ASSERT_TRUE(GetWindowDisplayAffinity(window.nativeHandle(), &affinity));
        EXPECT_EQ(affinity, c.expectedAffinity);
    }
}

} // namespace
