/*
 * Runs the host's wWinMain against a simulated Win32 layer and a plain engine, which both record
 * what the host asks of them. A test first sets up failures, a command line or an idle handler,
 * then calls runHost, which returns only when the run has ended. What must happen in mid-run, such
 * as typing keys or closing the window, therefore sits in the idle handler. Afterwards the test
 * checks the exit code and the recorded calls, often by their position in the log. The simulation
 * and the host's globals are shared by all tests, so they are reset before each run.
 */
#include "host/HostEntry.h"
#include "base/KioskStatus.h"
#include "host/KeyboardFilter.h"
#include "host/Win32Window.h"
#include "plain_engine/PlainEngine.h"
#include "support/win32sim/SimControl.h"
#include "vexa/BuildSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vexa::host;
namespace sim = vexa::sim;
namespace plain = vexa::plain_engine;

// Going through unsigned char keeps a plain char above 127 from being sign-extended into a huge
// DWORD.
constexpr DWORD kArm = static_cast<unsigned char>(vexa::build::kExitChordArmKey);
constexpr DWORD kExit = static_cast<unsigned char>(vexa::build::kExitChordExitKey);

std::u16string repeated(char16_t unit, std::size_t count)
{
    return std::u16string(count, unit);
}

// Looks the window up by class name among the live ones, and gives nullptr before it is created
// and after it is destroyed.
HWND hostWindow()
{
    for (HWND window : sim::liveWindows())
        if (sim::windowClassName(window) == Win32Window::windowClassName())
            return window;
    return nullptr;
}

// Position of a call in the log; the log's size when it is missing.
std::size_t positionOf(const std::string& call)
{
    const auto& calls = sim::calls();
    // Finds the first occurrence only. A missing call sorts after every recorded one, so "a before
    // b" also holds when b is missing; callers must check the last call against the log's size.
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// The chord flag and the hook handle are host globals that outlive a run, so SetUp clears them
// along with both simulations. Tests that loop over cases call SetUp again for each case.
class HostEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        plain::reset();
        exitChordArmed = false;
        keyboardHook = nullptr;
    }

    static int runHost() { return wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL); }
};

TEST_F(HostEntryTest, Utf8FromWide)
{
    // One character outside the 16-bit range, stored as two units: element 0 is the high
    // surrogate, element 1 the low one. The strings below each take one half.
    const std::u16string lonePair = u"\U0001F600";
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    std::u16string loneHigh = u"a";
    loneHigh.push_back(lonePair[0]);
    loneHigh += u"b";
    std::u16string loneLow = u"a";
    loneLow.push_back(lonePair[1]);
    // A lone surrogate makes the whole result empty, not just that character. Longer text is cut
    // at 32767 units. In the last case the cut would fall between the halves of the pair, at units
    // 32767 and 32768, so the pair is given up whole and 32766 characters remain instead of an
    // empty string.
    const std::vector<Case> cases = {
        {"empty", u"", ""},
        {"ASCII", u"--mode=ujian", "--mode=ujian"},
        {"accents and CJK", u"Caf\u00e9 \u8003\u8bd5", "Caf\xc3\xa9 \xe8\x80\x83\xe8\xaf\x95"},
        {"surrogate pair", u"x" + lonePair, "x\xf0\x9f\x98\x80"},
        {"lone high surrogate", loneHigh, ""},
        {"lone low surrogate", loneLow, ""},
        {"exactly 32767 units", repeated(u'a', 32767), std::string(32767, 'a')},
        {"longer than 32767 units", repeated(u'b', 40000), std::string(32767, 'b')},
        {"a pair across the cut", repeated(u'c', 32766) + lonePair + u"d", std::string(32766, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8FromWide(c.text.c_str()), c.expected);
    }
    EXPECT_EQ(utf8FromWide(nullptr), "");
}

TEST_F(HostEntryTest, CommandLineArgumentsSkipTheProgramPath)
{
    std::u16string withLoneSurrogate = u"C:\\vexa\\vexa_client.exe satu ";
    withLoneSurrogate.push_back(static_cast<char16_t>(0xDC00));
    withLoneSurrogate += u" tiga";
    struct Case {
        const char* name;
        std::u16string commandLine;
        std::vector<std::string> expected;
    };
    // The first element of the split line is the program path and is left out. An argument that
    // cannot be converted becomes an empty string, so "tiga" stays third and later arguments do
    // not shift.
    const std::vector<Case> cases = {
        {"no arguments", u"C:\\vexa\\vexa_client.exe", {}},
        {"quoted program path and arguments",
         u"\"C:\\Program Files\\vexa\\vexa_client.exe\" --satu \"dua kata\" a\\\"b",
         {"--satu", "dua kata", "a\"b"}},
        {"invalid argument keeps its place", withLoneSurrogate, {"satu", "", "tiga"}},
        {"long argument", u"vexa_client.exe " + repeated(u'x', 40000), {std::string(32767, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the call log too, so the LocalFree seen below belongs to this case.
        sim::reset();
        sim::setCommandLine(c.commandLine);
        EXPECT_EQ(commandLineArguments(), c.expected);
        EXPECT_TRUE(sim::called("LocalFree"));
    }

    sim::reset();
    sim::setCommandLineSplitFails(true);
    EXPECT_TRUE(commandLineArguments().empty());
    // A failed split returns no block, so there is nothing to free.
    EXPECT_FALSE(sim::called("LocalFree"));
}

TEST_F(HostEntryTest, ExitChordEndsTheRunInOrder)
{
    sim::setCommandLine(u"\"C:\\vexa\\vexa_client.exe\" --kelas 7A");
    int idleRounds = 0;
    // Called from within runHost. A second round would mean that the chord had not ended the run;
    // the count checked below catches that.
    sim::setIdleHandler([&idleRounds] {
        // The first frame has been drawn by now; the student types the chord.
        ++idleRounds;
        EXPECT_TRUE(IsWindowVisible(hostWindow()));
        EXPECT_EQ(sim::injectKey(VK_LCONTROL, true), sim::Injected::passed);
        EXPECT_EQ(sim::injectKey(kArm, true), sim::Injected::passed);
        // Only the last key of the chord is swallowed; the two before it pass through to the
        // window as normal input.
        EXPECT_EQ(sim::injectKey(kExit, true), sim::Injected::swallowed);
        return idleRounds == 1;
    });

    EXPECT_EQ(runHost(), 0);

    EXPECT_FALSE(sim::stalled());
    EXPECT_EQ(idleRounds, 1);
    const auto& project = plain::record().project;
    // An assertion rather than an expectation, since the lines below dereference the optional.
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(project->assetsPath, u"data\\assets");
    EXPECT_EQ(project->icuDataPath, u"data\\icudtl.dat");
    EXPECT_EQ(project->appLibraryPath, u"data\\app.so");
    EXPECT_EQ(project->entryPointName, "");
    EXPECT_EQ(project->entryPointArguments, (std::vector<std::string>{"--kelas", "7A"}));
    EXPECT_EQ(project->gpuPreference, 0);
    EXPECT_EQ(project->uiThreadPolicy, 0);

    // The exit key reached no window; the keys before it did.
    std::vector<DWORD> delivered;
    for (const auto& key : sim::deliveredKeys())
        delivered.push_back(key.virtualKey);
    EXPECT_EQ(delivered, (std::vector<DWORD>{VK_LCONTROL, kArm}));
    EXPECT_EQ(plain::record().keysSeenByView, (std::vector<DWORD>{VK_LCONTROL, kArm}));

    // The display affinity and the keyboard hook must be in place before the window is shown. On
    // the way out the hook goes first, then Media Foundation before COM, and the window before its
    // class, which cannot be unregistered while a window still uses it.
    const std::vector<std::string> order = {"CoInitializeEx(2)",
                                            "MFStartup(131184,1)",
                                            "CreateWindowExW",
                                            "SetWindowDisplayAffinity(17)",
                                            "SetWindowsHookExW(13)",
                                            "ShowWindow(1)",
                                            "PostQuitMessage(0)",
                                            "UnhookWindowsHookEx",
                                            "MFShutdown",
                                            "CoUninitialize",
                                            "DestroyWindow",
                                            "UnregisterClassW"};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(positionOf(order[i]), positionOf(order[i + 1])) << order[i] << " before " << order[i + 1];
    }
    // The loop compares neighbours only, and a missing last call would pass it. With this check
    // the chain proves that all the calls were made.
    EXPECT_LT(positionOf(order.back()), sim::calls().size());
    EXPECT_EQ(keyboardHook, nullptr);
    EXPECT_EQ(sim::installedHookCount(), 0);
    EXPECT_TRUE(sim::liveWindows().empty());
    EXPECT_FALSE(sim::classRegistered(Win32Window::windowClassName()));
    EXPECT_EQ(plain::record().controllersDestroyed, 1);
}

TEST_F(HostEntryTest, DestroyedWindowEndsTheRun)
{
    for (const bool hookFails : {false, true}) {
        SCOPED_TRACE(hookFails ? "without the filter" : "with the filter");
        // Clears the first run's log and hook setting; otherwise the second pass would find the
        // calls of the first.
        SetUp();
        sim::setHookInstallationFails(hookFails);
        sim::setIdleHandler([] {
            // The window may already be gone if the handler is called again.
            if (HWND window = hostWindow())
                DestroyWindow(window); // the application closes the window
            return true;
        });

        EXPECT_EQ(runHost(), 0);

        EXPECT_FALSE(sim::stalled());
        // The hook is removed only if it was installed.
        EXPECT_EQ(sim::called("UnhookWindowsHookEx"), !hookFails);
        // Here closing the window is what ends the run, so DestroyWindow comes before the shutdown
        // calls; in the chord test it comes after them.
        EXPECT_LT(positionOf("DestroyWindow"), positionOf("MFShutdown"));
        EXPECT_LT(positionOf("MFShutdown"), positionOf("CoUninitialize"));
        EXPECT_LT(positionOf("CoUninitialize"), sim::calls().size());
        EXPECT_EQ(sim::installedHookCount(), 0);
        EXPECT_FALSE(sim::classRegistered(Win32Window::windowClassName()));
    }
}

TEST_F(HostEntryTest, StartUpFailuresAreReportedAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        bool hookFails;
        HRESULT com;
        HRESULT mediaFoundation;
        std::vector<std::string> messages;
        bool filterMissing;
    };
    // S_FALSE is a success code: COM was already started on this thread, so nothing is reported,
    // but the call must still be balanced. RPC_E_CHANGED_MODE and E_FAIL are failures, and their
    // codes appear in hexadecimal in the message.
    const std::vector<Case> cases = {
        {"all started", false, S_OK, S_OK, {}, false},
        {"COM already started on this thread", false, S_FALSE, S_OK, {}, false},
        {"no keyboard filter", true, S_OK, S_OK, {"SetWindowsHookExW failed"}, true},
        {"no COM", false, RPC_E_CHANGED_MODE, S_OK, {"CoInitializeEx failed (0x80010106)"}, false},
        {"no Media Foundation", false, S_OK, E_FAIL, {"MFStartup failed (0x80004005)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim::setHookInstallationFails(c.hookFails);
        sim::setComStartupResult(c.com);
        sim::setMediaFoundationStartupResult(c.mediaFoundation);
        bool filterMissingWhileRunning = false;
        sim::setIdleHandler([&filterMissingWhileRunning] {
            // Read while the host is running, since the flag has to be right while the application
            // can ask for it.
            filterMissingWhileRunning = vexa::keyboardFilterMissing();
            DestroyWindow(hostWindow());
            return true;
        });

        ::testing::internal::CaptureStderr();
        const int exitCode = runHost();
        // Ends the capture before the first check, so that failure messages reach the real
        // console.
        const std::string console = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(sim::stalled());
        for (const std::string& message : c.messages) {
            EXPECT_NE(console.find("[vexa_client] " + message), std::string::npos) << console;
        }
        if (c.messages.empty()) {
            EXPECT_EQ(console.find("[vexa_client]"), std::string::npos) << console;
        }
        EXPECT_EQ(filterMissingWhileRunning, c.filterMissing);
        // Only what was started is shut down.
        EXPECT_EQ(sim::called("CoUninitialize"), c.com >= 0);
        // Success codes are zero or positive, so S_FALSE counts as started and a negative result
        // must not be followed by a shutdown call.
        EXPECT_EQ(sim::called("MFShutdown"), c.mediaFoundation >= 0);
    }
    sim::reset();
    EXPECT_FALSE(vexa::keyboardFilterMissing());
}

TEST_F(HostEntryTest, WindowCreationFailureExitsWithOneAndNoHook)
{
    struct Case {
        const char* name;
        bool windowFails;
        bool viewFails;
    };
    // Each case breaks one of the two creation steps and leaves the other working.
    for (const Case& c : {Case{"native window", true, false}, Case{"engine view", false, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim::setWindowCreationFails(c.windowFails);
        plain::setViewCreationFails(c.viewFails);

        EXPECT_EQ(runHost(), 1);

        EXPECT_FALSE(sim::called("SetWindowsHookExW(13)"));
        EXPECT_FALSE(sim::called("SetWindowDisplayAffinity(17)"));
        EXPECT_FALSE(sim::called("MFShutdown"));
        EXPECT_FALSE(sim::called("CoUninitialize"));
        // The run ends through its return value alone, without a quit message.
        EXPECT_EQ(sim::postedQuitCode(), std::nullopt);
        // Whichever step failed, neither a window nor the registered class may be left over.
        EXPECT_TRUE(sim::liveWindows().empty());
        EXPECT_FALSE(sim::classRegistered(Win32Window::windowClassName()));
    }
}

TEST_F(HostEntryTest, ConsoleOnlyUnderADebuggerWithoutOne)
{
    struct Case {
        const char* name;
        bool parentConsole;
        bool debugger;
        bool reopenFails;
        std::vector<std::string> expectedConsoleCalls;
        int expectedResyncs;
    };
    // The parent's console is tried first, and if attaching works nothing else happens, even under
    // a debugger. Otherwise a new console is opened only when a debugger is present, and stdout
    // and stderr are pointed at it. Where reopening a stream fails, a _dup2 call follows for that
    // stream before the next one is tried. The engine is told to resync its output once, not once
    // per stream.
    const std::vector<Case> cases = {
        {"from a console", true, true, false, {"AttachConsole"}, 0},
        {"no console, no debugger", false, false, false, {"AttachConsole"}, 0},
        {"under a debugger",
         false,
         true,
         false,
         {"AttachConsole", "AllocConsole", "freopen_s(CONOUT$,w,stdout)", "freopen_s(CONOUT$,w,stderr)"},
         1},
        {"reopening fails",
         false,
         true,
         true,
         {"AttachConsole", "AllocConsole", "freopen_s(CONOUT$,w,stdout)", "_dup2(1,1)", "freopen_s(CONOUT$,w,stderr)",
          "_dup2(1,2)"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim::setParentConsole(c.parentConsole);
        sim::setDebuggerPresent(c.debugger);
        sim::setConsoleReopenFails(c.reopenFails);
        sim::setWindowCreationFails(true); // ends the run right after start-up

        EXPECT_EQ(runHost(), 1);

        std::vector<std::string> consoleCalls;
        // Keeps only the console and stream calls, in the order they were made, so the comparison
        // checks order as well as presence.
        for (const auto& call : sim::calls())
            if (call.find("Console") != std::string::npos || call.rfind("freopen_s", 0) == 0 ||
                call.rfind("_dup2", 0) == 0)
                consoleCalls.push_back(call);
        EXPECT_EQ(consoleCalls, c.expectedConsoleCalls);
        EXPECT_EQ(plain::record().outputResyncs, c.expectedResyncs);
    }
}

} // namespace
