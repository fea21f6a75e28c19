/*
 * Creates EngineWindow and Win32Window objects on a simulated Win32 layer and checks what reaches
 * the native window, the engine and the window class. The tests share one path: create a window,
 * act on it through Win32 calls or messages, then read the result back from the simulator and from
 * the record the plain engine keeps. Both hold their state outside the fixture, so it is reset
 * before each test and again in loops that need a fresh start. Window objects are locals, and the
 * scopes around them decide when window, engine and class go away.
 */
#include "host/EngineWindow.h"
#include "host/HostEntry.h"
#include "plain_engine/PlainEngine.h"
#include "support/win32sim/SimControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vexa::host;
namespace sim = vexa::sim;
namespace plain = vexa::plain_engine;

const std::u16string kPersonalizeKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Its sense is the reverse of the DWM attribute below: 0 here asks for dark, which is written as
// 1.
const std::u16string kLightThemeValue = u"AppsUseLightTheme";
constexpr DWORD kDarkModeAttribute = 20;

RECT windowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT clientOf(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The child fills the client area exactly.
void expectViewFillsClient(HWND window)
{
    // A client rectangle starts at (0,0), so equality needs windowRect to give the view's place
    // relative to its parent, not to the screen.
    const RECT client = clientOf(window);
    const RECT view = windowRect(plain::viewWindow());
    EXPECT_TRUE(sameRect(view, client)) << "view " << describe(view) << " client " << describe(client);
}

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        plain::reset();
    }
    // Locals of the test body are gone by now, so a count other than zero means that creation and
    // destruction did not balance, and the failure lands on the test that caused it.
    void TearDown() override { EXPECT_EQ(Win32Window::activeWindowCount(), 0); }

    static vexa::engine::EngineProject project() { return makeEngineProject(u"data"); }
};

TEST_F(HostWindowTest, CreatedAtTheScaledOriginAndSizeOfItsMonitor)
{
    struct Case {
        UINT dpi;
        RECT expected;
    };
    // At 96 DPI the scale is 1, so the right edge is 10 + 1280 = 1290 and the bottom 10 + 720 =
    // 730. At 144 it is 1.5: origin 15, size 1920 by 1080, edges 1935 and 1095. Leaving the origin
    // unscaled would give 1930 and fail.
    for (const Case& c : {Case{96, RECT{10, 10, 1290, 730}}, Case{144, RECT{15, 15, 1935, 1095}}}) {
        SCOPED_TRACE("DPI " + std::to_string(c.dpi));
        // SetUp ran once for the whole test, so the second DPI needs its own reset; the first
        // round's window was destroyed at the end of the loop body.
        sim::reset();
        plain::reset();
        // A second monitor elsewhere must not decide the scale.
        sim::setMonitors({{RECT{0, 0, 2560, 1440}, c.dpi}, {RECT{2560, 0, 4480, 1080}, 120}});
        EngineWindow window(project());
        ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
        const HWND handle = window.nativeHandle();
        EXPECT_TRUE(sameRect(windowRect(handle), c.expected)) << describe(windowRect(handle));
        EXPECT_EQ(sim::windowStyle(handle), static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
        EXPECT_EQ(sim::windowTitle(handle), u"vexa_client");
        EXPECT_FALSE(IsWindowVisible(handle)) << "hidden until the engine's first frame";
        EXPECT_EQ(GetParent(handle), nullptr);
        const auto scaled = sim::nonClientScaledWindows();
        // Comparing the whole list shows that scaling was enabled once, for this window and not
        // for the engine's view.
        EXPECT_EQ(scaled, std::vector<HWND>{handle});
        // The engine's view is sized to the client area and fills it.
        const RECT client = clientOf(handle);
        EXPECT_EQ(plain::record().viewWidth, client.right);
        EXPECT_EQ(plain::record().viewHeight, client.bottom);
        EXPECT_EQ(GetParent(plain::viewWindow()), handle);
        expectViewFillsClient(handle);
        EXPECT_EQ(GetFocus(), plain::viewWindow());
    }
}

TEST_F(HostWindowTest, WindowClassIsTheProgramsOwn)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    const auto cls = sim::registeredClass(Win32Window::windowClassName());
    ASSERT_TRUE(cls.has_value());
    EXPECT_EQ(cls->style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(cls->iconResource, 101);
    EXPECT_EQ(cls->cursorResource, 32512);
    EXPECT_FALSE(cls->hasBackground);
    EXPECT_FALSE(cls->hasMenu);
    EXPECT_EQ(cls->extraBytes, 0);
    // GetModuleHandleW(nullptr) is the running executable, so the class belongs to the program and
    // not to a library.
    EXPECT_EQ(cls->instance, GetModuleHandleW(nullptr));
}

TEST_F(HostWindowTest, MissingNonClientScalingIsNoObstacle)
{
    // Switched off before createWindow, because the scaling is requested during creation.
    sim::setNonClientScalingAvailable(false);
    EngineWindow window(project());
    EXPECT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    EXPECT_TRUE(sim::nonClientScaledWindows().empty());
}

TEST_F(HostWindowTest, PluginsRegisterInOrderWithTheRegistrarOfTheirName)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    const std::vector<std::string> names = {"camera",  "connectivity", "secure_storage",
                                            "hotkeys", "screen_info",  "window_manager"};
    EXPECT_EQ(plain::record().registrarsRequested, names);
    // Equal halves mean that a plugin got the registrar requested under its own name; a mix-up
    // would read like "camera:hotkeys". Vectors compare position by position, so the order counts
    // too.
    const std::vector<std::string> registered = {
        "camera:camera",   "connectivity:connectivity", "secure_storage:secure_storage",
        "hotkeys:hotkeys", "screen_info:screen_info",   "window_manager:window_manager"};
    EXPECT_EQ(plain::record().pluginsRegistered, registered);
}

TEST_F(HostWindowTest, PluginsAreNotHandedAMissingRegistrar)
{
    // Without a running engine there is no registrar to hand out; creation still has to succeed,
    // with registration skipped.
    plain::setEngineNotRunning(true);
    EngineWindow window(project());
    EXPECT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    EXPECT_TRUE(plain::record().pluginsRegistered.empty());
}

TEST_F(HostWindowTest, ShownAndFocusedOnceTheEngineHasDrawnItsFirstFrame)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    // Creation has already put the focus on the view, so it is taken away here; otherwise the
    // later focus check would pass without any activation.
    SetFocus(nullptr);
    EXPECT_FALSE(sim::called("ShowWindow(1)"));

    sim::pumpMessages();

    EXPECT_EQ(plain::record().framesProduced, 1);
    EXPECT_TRUE(IsWindowVisible(window.nativeHandle()));
    EXPECT_TRUE(IsWindowVisible(plain::viewWindow()));
    EXPECT_EQ(GetFocus(), plain::viewWindow()) << "activation hands focus to the engine view";

    // Later frames do not show the window again.
    sim::clearCalls();
    // With the log just emptied, a ShowWindow(1) found below could only come from this second
    // frame.
    PostMessageW(plain::viewWindow(), plain::kFrameMessage, 0, 0);
    sim::pumpMessages();
    EXPECT_FALSE(sim::called("ShowWindow(1)"));
}

TEST_F(HostWindowTest, ActivationGivesTheEngineViewFocus)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    SetFocus(nullptr);
    // Sent directly, with no frame or show involved, so the focus change has to come from the
    // WM_ACTIVATE handling itself.
    SendMessageW(window.nativeHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), plain::viewWindow());
}

TEST_F(HostWindowTest, TitleBarFollowsTheAppTheme)
{
    struct Case {
        const char* name;
        std::optional<DWORD> dword;
        bool asText;
        // Pairs of attribute number and written value; an empty list demands that nothing is
        // written, not that a zero is.
        std::vector<std::pair<DWORD, std::int32_t>> expectedWrites;
    };
    const std::vector<Case> cases = {
        {"dark apps", DWORD{0}, false, {{kDarkModeAttribute, 1}}},
        {"light apps", DWORD{1}, false, {{kDarkModeAttribute, 0}}},
        {"no value", std::nullopt, false, {}},
        {"value of another type", std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        plain::reset();
        if (c.dword)
            sim::setRegistryDword(kPersonalizeKey, kLightThemeValue, *c.dword);
        // The text "0" resembles the dark setting, but its type is wrong; a read that ignored the
        // type would cause a write and fail the empty expectation.
        if (c.asText)
            sim::setRegistryString(kPersonalizeKey, kLightThemeValue, u"0");
        EngineWindow window(project());
        ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
        EXPECT_EQ(sim::dwmAttributeWrites(window.nativeHandle()), c.expectedWrites);
    }
}

TEST_F(HostWindowTest, ColorizationChangeReadsTheThemeAgain)
{
    sim::setRegistryDword(kPersonalizeKey, kLightThemeValue, 1);
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));

    sim::setRegistryDword(kPersonalizeKey, kLightThemeValue, 0);
    EXPECT_EQ(SendMessageW(window.nativeHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    sim::setRegistryDword(kPersonalizeKey, kLightThemeValue, 1);
    SendMessageW(window.nativeHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);

    // Creation writes once for the value 1, then each message writes once: light 0, dark 1, light
    // 0.
    const std::vector<std::pair<DWORD, std::int32_t>> expected = {
        {kDarkModeAttribute, 0}, {kDarkModeAttribute, 1}, {kDarkModeAttribute, 0}};
    EXPECT_EQ(sim::dwmAttributeWrites(window.nativeHandle()), expected);
}

TEST_F(HostWindowTest, EngineViewKeepsFillingTheClientArea)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    const HWND handle = window.nativeHandle();

    MoveWindow(handle, 0, 0, 1920, 1080, TRUE); // full screen
    expectViewFillsClient(handle);
    // The frame takes kFrameSide on the left and again on the right. Vertically the top takes
    // kFrameTop and the bottom one kFrameSide, as the check for a height of 600 below shows.
    EXPECT_EQ(windowRect(plain::viewWindow()).right, 1920 - 2 * sim::kFrameSide);

    SetWindowPos(handle, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    expectViewFillsClient(handle);
    EXPECT_EQ(windowRect(plain::viewWindow()).bottom, 600 - sim::kFrameTop - sim::kFrameSide);
}

TEST_F(HostWindowTest, DpiChangeAppliesTheSuggestedRectangle)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    const HWND handle = window.nativeHandle();
    sim::clearCalls();

    // From (1935,15) to (3855,1095), thus 1920 by 1080, already sized for 144 DPI. The handler
    // must use it as it is: scaling by 1.5 again would make it 2880 wide. SendMessageW returns
    // after the handler has run, so the pointer to this local stays valid.
    RECT suggested{1935, 15, 1935 + 1920, 15 + 1080};
    EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, MAKELPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);

    EXPECT_TRUE(sameRect(windowRect(handle), suggested)) << describe(windowRect(handle));
    // SWP_NOZORDER (4) and SWP_NOACTIVATE (16) make flags=20 in the log, so a DPI change neither
    // raises nor activates the window.
    EXPECT_TRUE(sim::called("SetWindowPos(flags=" + std::to_string(SWP_NOZORDER | SWP_NOACTIVATE) + ")"));
    expectViewFillsClient(handle);
}

TEST_F(HostWindowTest, DestroyingTheWindowPostsQuitOnlyWithQuitOnClose)
{
    for (const bool quitOnClose : {true, false}) {
        SCOPED_TRACE(quitOnClose ? "quitOnClose" : "without quitOnClose");
        sim::reset();
        plain::reset();
        EngineWindow window(project());
        ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
        window.setQuitOnClose(quitOnClose);
        const HWND view = plain::viewWindow();

        // This bypasses the object, which must learn of the end from its window's messages and
        // then drop both its handle and its controller.
        DestroyWindow(window.nativeHandle()); // as the window manager does for the application

        EXPECT_EQ(window.nativeHandle(), nullptr);
        EXPECT_FALSE(IsWindow(view));
        EXPECT_EQ(plain::record().controllersDestroyed, 1);
        // Either exit code 0 or no quit message at all; the reset at the top keeps the first
        // round's quit out of the second.
        EXPECT_EQ(sim::postedQuitCode(), quitOnClose ? std::optional<int>(0) : std::nullopt);
        // The class outlives the window while the object lives.
        EXPECT_TRUE(sim::classRegistered(Win32Window::windowClassName()));
    }
    EXPECT_FALSE(sim::classRegistered(Win32Window::windowClassName()));
}

TEST_F(HostWindowTest, DyingEngineIsOfferedNoMessages)
{
    // The view's end is announced to the top-level window while the engine shuts down.
    for (const bool byObject : {true, false}) {
        SCOPED_TRACE(byObject ? "object destroyed" : "native window destroyed");
        plain::reset();
        {
            EngineWindow window(project());
            ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
            // Two ways lead to the same end: the destructor alone, or DestroyWindow first and the
            // destructor after it. In the second the destructor must find nothing left to destroy,
            // hence exactly one controller below.
            if (!byObject)
                DestroyWindow(window.nativeHandle());
        }
        EXPECT_EQ(plain::record().controllersDestroyed, 1);
        EXPECT_EQ(plain::record().offeredWhileDestroying, 0);
    }
}

TEST_F(HostWindowTest, ClassIsUnregisteredWhenTheLastWindowGoes)
{
    {
        EngineWindow first(project());
        ASSERT_TRUE(first.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
        {
            // A bare Win32Window has no engine but shares class and count with EngineWindow, so
            // the two live objects give 2.
            Win32Window second;
            ASSERT_TRUE(second.createWindow(u"kedua", {20, 20}, {640, 480}));
            EXPECT_EQ(Win32Window::activeWindowCount(), 2);
        }
        // The inner window is gone, but the first still uses the class, so unregistering it now
        // would be too early.
        EXPECT_TRUE(sim::classRegistered(Win32Window::windowClassName()));
        EXPECT_TRUE(Win32Window::windowClassRegistered());
        EXPECT_TRUE(IsWindow(first.nativeHandle()));
    }
    EXPECT_FALSE(sim::classRegistered(Win32Window::windowClassName()));
    EXPECT_FALSE(Win32Window::windowClassRegistered());
    EXPECT_TRUE(sim::liveWindows().empty());

    // A later window registers the class again.
    Win32Window again;
    EXPECT_TRUE(again.createWindow(u"lagi", {10, 10}, {320, 200}));
    EXPECT_TRUE(sim::classRegistered(Win32Window::windowClassName()));
}

TEST_F(HostWindowTest, CreatingAgainReplacesThePreviousWindow)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    const HWND first = window.nativeHandle();
    // The second call tears down the first window with its engine, hence one controller destroyed
    // and two engines created. The object must still count once, or TearDown would not find zero.
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(plain::record().controllersDestroyed, 1);
    EXPECT_EQ(plain::record().enginesCreated, 2);
}

TEST_F(HostWindowTest, EngineSeesTopLevelMessagesFirst)
{
    EngineWindow window(project());
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    const HWND handle = window.nativeHandle();
    sim::setRegistryDword(kPersonalizeKey, kLightThemeValue, 0);
    // 42 marks an answer from the engine, since the window's own handling of the colorization
    // message returns 0. std::nullopt means not handled and lets the window go on.
    plain::setMessageHandler([](UINT message, WPARAM, LPARAM) -> std::optional<std::intptr_t> {
        if (message == WM_DWMCOLORIZATIONCOLORCHANGED || message == WM_SIZE)
            return 42;
        return std::nullopt;
    });
    // Creation reads the theme too, so its calls have to leave the log before RegGetValueW is
    // looked for.
    sim::clearCalls();

    EXPECT_EQ(SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 42);
    EXPECT_FALSE(sim::called("RegGetValueW")) << "a message the engine handled goes no further";

    SetWindowPos(handle, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(windowRect(plain::viewWindow()).right, 1280 - 2 * sim::kFrameSide)
        << "the engine took WM_SIZE, so the window did not resize the view";

    // The handler returns nullopt here, so the message is offered to the engine and then still
    // leads the window to reload the fonts.
    EXPECT_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), 0);
    EXPECT_EQ(plain::record().fontReloads, 1);
    const auto& offered = plain::record().offeredMessages;
    EXPECT_NE(std::find(offered.begin(), offered.end(), static_cast<UINT>(WM_FONTCHANGE)), offered.end());
}

TEST_F(HostWindowTest, CreationFailures)
{
    struct Case {
        const char* name;
        bool classFails;
        bool windowFails;
        bool engineFails;
        bool viewFails;
        // True when the failure comes after the native window exists; the handle then stays with
        // the object until its destructor runs.
        bool nativeWindowRemains;
    };
    // The rows follow the stages of creation: class, native window, engine, view. The first two
    // fail before there is a handle, the last two after.
    for (const Case& c :
         {Case{"class", true, false, false, false, false}, Case{"window", false, true, false, false, false},
          Case{"engine", false, false, true, false, true}, Case{"view", false, false, false, true, true}}) {
        SCOPED_TRACE(c.name);
        sim::reset();
        plain::reset();
        sim::setClassRegistrationFails(c.classFails);
        sim::setWindowCreationFails(c.windowFails);
        plain::setEngineCreationFails(c.engineFails);
        plain::setViewCreationFails(c.viewFails);
        {
            EngineWindow window(project());
            EXPECT_FALSE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
            EXPECT_EQ(window.nativeHandle() != nullptr, c.nativeWindowRemains);
            EXPECT_TRUE(plain::record().pluginsRegistered.empty());
            EXPECT_FALSE(sim::called("ShowWindow(1)"));
        }
        EXPECT_TRUE(sim::liveWindows().empty());
        EXPECT_FALSE(sim::classRegistered(Win32Window::windowClassName()));
        EXPECT_FALSE(Win32Window::windowClassRegistered());
    }
}

TEST_F(HostWindowTest, ShowWindowReportsWhetherTheWindowIsShown)
{
    Win32Window window;
    EXPECT_FALSE(window.showWindow()) << "no native window yet";
    ASSERT_TRUE(window.createWindow(u"vexa_client", {10, 10}, {1280, 720}));
    // The first show finds the window hidden, which is what ShowWindow itself returns.
    EXPECT_TRUE(window.showWindow());
    // ShowWindow returns the previous visibility, so it differs between these two calls, while
    // showWindow must answer true both times.
    EXPECT_TRUE(window.showWindow());
    window.destroyWindow();
    EXPECT_FALSE(window.showWindow());
}

} // namespace
