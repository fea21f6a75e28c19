/*
 * Simulates the Win32 calls a client makes, so that its code can run in a test process without
 * Windows. The API functions and the vexa::sim controls meet in one shared State: a test sets
 * inputs and failures through the controls, the API functions act on them, and the test reads back
 * the results and the call log. Window messages go through deliver to the registered class
 * procedure, so creating, resizing or destroying a window re-enters the code under test. Injected
 * keys pass the hook chain before they reach the key state and the message queue. Call reset
 * before a test, because it also installs the default monitor.
 */
#include "SimWin32.h"
#include "SimControl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unistd.h>
#include <utility>

namespace {

using vexa::sim::ClassInfo;
using vexa::sim::DeliveredKey;
using vexa::sim::Monitor;

// Handles of things that are not windows: fixed, recognisable values.
constexpr std::uintptr_t kInstance = 0x400000;
// LoadLibraryA hands out this value for user32.dll; GetProcAddress and FreeLibrary recognise the
// library by comparing with it.
constexpr std::uintptr_t kUser32Module = 0x7ff10000;
// Icon and cursor handles are a base plus the resource id. Ids stay below 0x10000, so the two
// ranges cannot overlap and RegisterClassW can subtract the base to get the id back: cursor id
// 32512 becomes 0x20007F00.
constexpr std::uintptr_t kIconBase = 0x10000000;
constexpr std::uintptr_t kCursorBase = 0x20000000;
constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorMoreData = 234;

constexpr DWORD kErrorClassDoesNotExist = 1411;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorInvalidWindowHandle = 1400;
// The value does not fit a positive 32-bit integer, hence the unsigned literal and the cast; the
// result is negative, which is what marks an HRESULT as a failure.
constexpr std::int32_t kErrorHandle = static_cast<std::int32_t>(0x80070006u);

// Lives in State::windows under its handle value. The map keeps addresses stable, so a pointer to
// a Window survives the creation or end of other windows, but not its own erasure.
struct Window {
    std::u16string className;
    std::u16string title;
    DWORD style = 0;
    // Kept as the caller gave it, with right and bottom exclusive. A child's frame is not
    // converted to screen coordinates.
    RECT frame{};
    HWND parent = nullptr;
    LONG_PTR userData = 0;
    bool visible = false;
    // Set when DestroyWindow begins. The window can still be found and still receives messages,
    // but a second DestroyWindow from one of its handlers is refused.
    bool destroying = false;
    DWORD affinity = WDA_NONE;
    // Successful attribute writes in call order; a repeated attribute is added again, not
    // replaced.
    std::vector<std::pair<DWORD, std::int32_t>> dwm;
};

// A null procedure is allowed: deliver then falls back to DefWindowProcW.
struct WindowClass {
    WNDPROC procedure = nullptr;
    ClassInfo info{};
};

// The type decides which member counts: number for REG_DWORD, text for REG_SZ.
struct RegistryValue {
    DWORD type = REG_DWORD;
    DWORD number = 0;
    std::u16string text;
};

// The initial values here are the behaviour a test gets after reset, which assigns a fresh State.
// A new field therefore needs a default that means normal operation.
struct State {
    std::map<std::uintptr_t, Window> windows;
    // Starts above zero and grows by 0x10 per window. Values are not reused before reset, so a
    // stale handle stays invalid instead of naming a newer window.
    std::uintptr_t nextWindow = 0x10010;
    std::map<std::u16string, WindowClass> classes;
    std::vector<Monitor> monitors;
    // Keyed by subkey and value name, compared exactly, case included.
    std::map<std::pair<std::u16string, std::u16string>, RegistryValue> registry;

    bool captureExclusion = true;
    bool affinityFails = false;
    bool creationFails = false;
    bool hookFails = false;
    bool clipboardLocked = false;
    bool nonClientScaling = true;
    bool parentConsole = false;
    bool debugger = false;
    bool consoleAttached = false;
    bool reopenFails = false;
    bool splitFails = false;
    bool classRegistrationFails = false;
    HRESULT comStartup = S_OK;
    HRESULT mediaFoundationStartup = S_OK;
    // Variables set through _putenv_s, perhaps with repeats. They change the real process
    // environment, so reset has to remove them before this list is lost.
    std::vector<std::string> environmentNames;

    std::u16string commandLine = u"C:\\vexa\\vexa_client.exe";
    // No value means an emptied clipboard, which differs from a clipboard holding an empty text.
    std::optional<std::u16string> clipboard;
    bool clipboardOpen = false;
    int clipboardOpens = 0;

    std::vector<HWND> scaled;
    std::vector<std::string> calls;

    // Called by GetMessageW when it has nothing to return. True asks it to look at the queue
    // again; false, or no handler, ends the wait.
    std::function<bool()> idle;
    bool stalled = false;
    std::deque<MSG> queue;
    bool quitPending = false;
    int quitCode = 0;
    // Keeps the exit code after GetMessageW has consumed the pending quit, so a test can read it
    // once the loop has ended.
    std::optional<int> lastQuit;

    // Holds a key at most once, because setKeyHeld removes it before adding it.
    std::vector<DWORD> keysHeld;
    int keyStateQueries = 0;
    std::vector<DeliveredKey> delivered;
    std::vector<std::pair<std::uintptr_t, HOOKPROC>> hooks; // in installation order
    std::uintptr_t nextHook = 1;
    std::vector<HOOKPROC> hookOrder; // the chain of the event being delivered, newest first
    // Index in hookOrder of the hook now running; CallNextHookEx continues one place after it.
    std::size_t hookPosition = 0;

    HWND focus = nullptr;
    DWORD lastError = 0;
};

// Built on first use, so it is ready even for a call made during static initialisation. The
// reference stays good across reset, which assigns to the same object.
State& state()
{
    static State s;
    return s;
}

// called compares whole strings, so the way a caller formats the arguments is something tests
// depend on.
void record(std::string call)
{
    state().calls.push_back(std::move(call));
}

std::uintptr_t idOf(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}
HWND handleOf(std::uintptr_t id)
{
    return reinterpret_cast<HWND>(id);
}

// Gives null for a null, unknown or already erased handle. The pointer dies with the window, so
// look it up again after delivering a message whose handler may have destroyed it.
Window* find(HWND window)
{
    auto it = state().windows.find(idOf(window));
    return it == state().windows.end() ? nullptr : &it->second;
}

// Runs the class procedure synchronously, before returning. The handler may create, move or
// destroy windows, so callers must not rely on earlier lookups afterwards. An unknown window
// yields 0.
LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    Window* target = find(window);
    if (target == nullptr)
        return 0;
    auto cls = state().classes.find(target->className);
    if (cls == state().classes.end() || cls->second.procedure == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    return cls->second.procedure(window, message, wparam, lparam);
}

// All bits of WS_OVERLAPPEDWINDOW must be set; a style with only some of them counts as having no
// frame.
bool isOverlapped(const Window& w)
{
    return (w.style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW;
}

// A framed top-level window loses a side border left, right and bottom and the taller strip on
// top. Other windows have a client area as large as their frame. A frame smaller than its borders
// gives 0, never a negative size.
RECT clientOf(const Window& w)
{
    LONG width = w.frame.right - w.frame.left;
    LONG height = w.frame.bottom - w.frame.top;
    if (!(w.style & WS_CHILD) && isOverlapped(w)) {
        width = std::max<LONG>(0, width - 2 * vexa::sim::kFrameSide);
        height = std::max<LONG>(0, height - vexa::sim::kFrameTop - vexa::sim::kFrameSide);
    }
    return RECT{0, 0, width, height};
}

// Moves or sizes a window; WM_SIZE follows a change of size, as the default processing of
// WM_WINDOWPOSCHANGED does.
void place(HWND window, const RECT& frame)
{
    Window* w = find(window);
    if (w == nullptr)
        return;
    // Compared before the frame is overwritten. A pure move changes neither width nor height and
    // so sends no WM_SIZE.
    const bool resized = (frame.right - frame.left) != (w->frame.right - w->frame.left) ||
                         (frame.bottom - frame.top) != (w->frame.bottom - w->frame.top);
    // Stored before WM_SIZE goes out, so a handler that asks for the client rectangle gets the new
    // size.
    w->frame = frame;
    if (resized) {
        // Taken before the delivery, because the handler may destroy the window and leave w
        // dangling.
        const RECT client = clientOf(*w);
        deliver(window, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    }
}

// Climbs the parent links until it meets the ancestor, a null parent or a handle that is no longer
// live. The links must not form a cycle, or the climb would not end.
bool isDescendantOrSelf(HWND window, HWND ancestor)
{
    for (HWND current = window; current != nullptr;) {
        if (current == ancestor)
            return true;
        const Window* w = find(current);
        current = w == nullptr ? nullptr : w->parent;
    }
    return false;
}

// Matches the exact key code. Callers that treat left, right and generic modifier keys alike pass
// all three to heldAny.
bool held(DWORD key)
{
    const auto& keys = state().keysHeld;
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool heldAny(std::initializer_list<DWORD> keys)
{
    return std::any_of(keys.begin(), keys.end(), [](DWORD k) { return held(k); });
}

// Runs one hook of the current chain. A position past the end returns 0, meaning that nobody
// swallowed the event. With A installed before B the order is B, A: B runs at 0, its
// CallNextHookEx runs A at 1, and A's own call asks for 2 and gets 0.
LRESULT callHookAt(std::size_t position, int code, WPARAM wparam, LPARAM lparam)
{
    State& s = state();
    if (position >= s.hookOrder.size())
        return 0;
    // Put back afterwards so that a hook which calls CallNextHookEx twice continues from its own
    // place both times, not from where the inner call stopped.
    const std::size_t saved = s.hookPosition;
    s.hookPosition = position;
    const LRESULT result = s.hookOrder[position](code, wparam, lparam);
    s.hookPosition = saved;
    return result;
}

// Despite its name this tests equality without regard to case. "USER32.DLL" matches "user32.dll";
// "user32" does not, because the loop stops at its terminator and the last line then compares that
// with the dot.
bool lessInsensitive(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        // The detour through unsigned char is needed because tolower is undefined for negative
        // values other than EOF.
        const char ca = static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
        const char cb = static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

// Reached through the pointer that GetProcAddress returns. It notes the handle without checking
// it, in call order and with repeats.
BOOL simEnableNonClientDpiScaling(HWND window)
{
    state().scaled.push_back(window);
    return TRUE;
}

// One UTF-16 text to UTF-8; false when it holds a lone surrogate and `strict` is set.
bool toUtf8(const WCHAR* text, std::size_t length, bool strict, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits. For D83D DE00 the high half gives 0x3D << 10 = 0xF400
            // and the low half 0x200; with 0x10000 added the result is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            // Steps over the low half, which the next turn would otherwise take for a lone
            // surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Leaves the text converted so far in out, so a caller must not use it after a false
            // result.
            if (strict)
                return false;
            // A lone surrogate has no UTF-8 form; the replacement character takes its place and
            // comes out as EF BF BD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two bytes hold five and six bits: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

// Only space and tab separate arguments; a line break is an ordinary character here.
bool isBlank(WCHAR c)
{
    return c == u' ' || c == u'\t';
}

// The splitting rules of the shell: the program path ends at its closing quote or the first blank;
// later arguments follow the backslash-and-quote rules.
std::vector<std::u16string> splitCommandLine(const std::u16string& line)
{
    std::vector<std::u16string> args;
    std::size_t i = 0;
    std::u16string program;
    // Backslashes have no special meaning in the program path, so a quoted path ending in a
    // backslash still closes at its quote. Text directly after that quote starts the next
    // argument: "a"b gives a and b.
    if (i < line.size() && line[i] == u'"') {
        for (++i; i < line.size() && line[i] != u'"'; ++i)
            program.push_back(line[i]);
        if (i < line.size())
            ++i;
    } else {
        for (; i < line.size() && !isBlank(line[i]); ++i)
            program.push_back(line[i]);
    }
    // Added even when empty, so the result has at least one element.
    args.push_back(program);
    while (true) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::u16string arg;
        bool quoted = false;
        // Blanks end an argument only outside quotes. A quote that is never closed makes the
        // argument run to the end of the line. A pair of quotes with nothing inside still yields
        // an empty argument.
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t slashes = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes are special only in front of a quote, where each pair becomes one.
                // An odd one left over makes the quote literal: three backslashes and a quote give
                // one backslash and a quote. After an even number the quote stays unread, and the
                // next turn treats it as a delimiter.
                if (i < line.size() && line[i] == u'"') {
                    arg.append(slashes / 2, u'\\');
                    if (slashes % 2 == 1) {
                        arg.push_back(u'"');
                        ++i;
                    }
                } else {
                    arg.append(slashes, u'\\');
                }
            } else if (line[i] == u'"') {
                ++i;
                // A doubled quote inside quotes adds one literal quote and also ends the quoted
                // part. So "a""b c" splits into a"b and c: the blank is already outside quotes,
                // and the last quote opens an empty part.
                if (quoted && i < line.size() && line[i] == u'"') {
                    arg.push_back(u'"');
                    ++i;
                }
                quoted = !quoted;
            } else {
                arg.push_back(line[i]);
                ++i;
            }
        }
        args.push_back(arg);
    }
    return args;
}

} // namespace

// ---- user32: classes and windows

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    record("RegisterClassW");
    State& s = state();
    if (s.classRegistrationFails) {
        s.lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr) {
        s.lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const std::u16string name = windowClass->lpszClassName;
    if (s.classes.count(name) != 0) {
        s.lastError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    WindowClass entry;
    entry.procedure = windowClass->lpfnWndProc;
    // Recovers the resource id from a handle made by LoadIconW or LoadCursorW. Null or a handle
    // from elsewhere falls outside the range and gives 0.
    const auto resourceOf = [](const void* handle, std::uintptr_t base) {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        return value >= base && value < base + 0x10000 ? static_cast<int>(value - base) : 0;
    };
    // Positional, so the order must match ClassInfo. Brush and menu are kept only as present or
    // absent, and the two kinds of extra bytes are summed.
    entry.info = ClassInfo{windowClass->style,
                           resourceOf(windowClass->hIcon, kIconBase),
                           resourceOf(windowClass->hCursor, kCursorBase),
                           windowClass->hbrBackground != nullptr,
                           windowClass->lpszMenuName != nullptr,
                           windowClass->cbClsExtra + windowClass->cbWndExtra,
                           windowClass->hInstance};
    s.classes.emplace(name, entry);
    // Nonzero, as success requires: the first class gets 0xC001. The atom serves only as a result,
    // since classes are looked up by name.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    record("UnregisterClassW");
    State& s = state();
    auto it = s.classes.find(className);
    if (it == s.classes.end()) {
        s.lastError = kErrorClassDoesNotExist;
        return FALSE;
    }
    // A window counts as using its class until DestroyWindow erases it, so unregistering from its
    // WM_NCDESTROY handler still fails.
    for (const auto& [id, w] : s.windows) {
        if (w.className == it->first) {
            s.lastError = kErrorClassHasWindows;
            return FALSE;
        }
    }
    s.classes.erase(it);
    return TRUE;
}

// Stores the window first and then asks its procedure twice whether it may exist. The class name
// must be a text, because it is looked up by value and not as an atom. No WM_SIZE is sent on
// creation.
HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    record("CreateWindowExW");
    State& s = state();
    // The forced failure, a null name and an unknown class all report the same error code.
    if (s.creationFails || className == nullptr || s.classes.count(className) == 0) {
        s.lastError = kErrorClassDoesNotExist;
        return nullptr;
    }
    const std::uintptr_t id = s.nextWindow;
    // Advanced before any message goes out, so a window created inside a WM_CREATE handler gets a
    // handle of its own.
    s.nextWindow += 0x10;
    Window w;
    w.className = className;
    w.title = windowName != nullptr ? windowName : u"";
    w.style = style;
    w.frame = RECT{x, y, x + width, y + height};
    // Message-only windows have no visible parent in the simulation.
    w.parent = parent == HWND_MESSAGE ? nullptr : parent;
    w.visible = (style & WS_VISIBLE) != 0;
    // Must come before WM_NCCREATE: deliver finds the procedure through this entry, and the
    // handler may already store user data in it.
    s.windows.emplace(id, w);
    const HWND window = handleOf(id);

    // Follows the field order of CREATESTRUCTW, with height before width and y before x. It lives
    // on the stack, so a handler may use the pointer only while it handles the message.
    CREATESTRUCTW create{param,      instance,  menu, parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, 0};
    // The two refusals differ: 0 from WM_NCCREATE, but -1 from WM_CREATE, where 0 means success. A
    // refused WM_NCCREATE skips WM_CREATE.
    if (deliver(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
        deliver(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        // The full teardown runs even for a refused window, so its procedure still sees WM_DESTROY
        // and WM_NCDESTROY.
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

// The window gets WM_DESTROY before its children go and WM_NCDESTROY after them, and it can be
// found until both are done. Windows that merely name it as parent, without WS_CHILD, are
// destroyed along with it.
BOOL DestroyWindow(HWND window)
{
    Window* w = find(window);
    if (w == nullptr || w->destroying) {
        state().lastError = kErrorInvalidWindowHandle;
        return FALSE;
    }
    // Logged after the check, so a refused call leaves no entry, while each destroyed child adds
    // one.
    record("DestroyWindow");
    w->destroying = true;
    State& s = state();
    // Done before WM_DESTROY, so handlers no longer see the focus inside the dying tree. No focus
    // message is sent.
    if (s.focus != nullptr && isDescendantOrSelf(s.focus, window))
        s.focus = nullptr;
    deliver(window, WM_DESTROY, 0, 0);
    // Handles are collected first because each nested DestroyWindow erases from the map being
    // walked.
    std::vector<HWND> children;
    for (const auto& [id, child] : s.windows)
        if (child.parent == window)
            children.push_back(handleOf(id));
    for (HWND child : children)
        DestroyWindow(child);
    deliver(window, WM_NCDESTROY, 0, 0);
    // Parent and style are read before the erase, because the notification after it still needs
    // them.
    const HWND parent = find(window)->parent;
    const bool child = (find(window)->style & WS_CHILD) != 0;
    s.windows.erase(idOf(window));
    // A child's end is announced to a parent that is not itself going.
    if (child && parent != nullptr && find(parent) != nullptr && !find(parent)->destroying)
        deliver(parent, WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<LPARAM>(window));
    // Comes last so that messages posted to the window during its own teardown go too and are not
    // dispatched to a dead handle.
    std::erase_if(s.queue, [window](const MSG& m) { return m.hwnd == window; });
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return find(window) != nullptr ? TRUE : FALSE;
}

// A child is visible only if its ancestors are as well; the climb stops at the first window
// without WS_CHILD, so a hidden owner does not hide an owned window.
BOOL IsWindowVisible(HWND window)
{
    for (HWND current = window; current != nullptr;) {
        const Window* w = find(current);
        if (w == nullptr || !w->visible)
            return FALSE;
        current = (w->style & WS_CHILD) ? w->parent : nullptr;
    }
    return window != nullptr ? TRUE : FALSE;
}

// WM_NCCREATE must answer TRUE, or CreateWindowExW would take the 0 for a refusal and destroy each
// window that relies on the default.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

// Returns the previous value. A result of 0 is ambiguous: it may be an error or an earlier value
// of 0, and success does not clear the last error.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    Window* w = find(window);
    if (w == nullptr || index != GWLP_USERDATA) {
        state().lastError = w == nullptr ? kErrorInvalidWindowHandle : ERROR_INVALID_PARAMETER;
        return 0;
    }
    return std::exchange(w->userData, value);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    const Window* w = find(window);
    return w != nullptr && index == GWLP_USERDATA ? w->userData : 0;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    const Window* w = find(window);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = clientOf(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    const Window* w = find(window);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = w->frame;
    return TRUE;
}

// The repaint flag changes only the name in the log, so a test can tell the two forms apart.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    record(repaint ? "MoveWindow(repaint)" : "MoveWindow");
    if (find(window) == nullptr)
        return FALSE;
    place(window, RECT{x, y, x + width, y + height});
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    record("SetWindowPos(flags=" + std::to_string(flags) + ")");
    const Window* w = find(window);
    if (w == nullptr)
        return FALSE;
    RECT frame = w->frame;
    // Position first, then size, each leaving the other alone. With a frame of (10, 20, 110, 70),
    // SWP_NOMOVE and a size of 300 by 200 give (10, 20, 310, 220). With both flags the frame stays
    // equal and no WM_SIZE follows.
    if (!(flags & SWP_NOMOVE))
        frame = RECT{x, y, x + (frame.right - frame.left), y + (frame.bottom - frame.top)};
    if (!(flags & SWP_NOSIZE))
        frame = RECT{frame.left, frame.top, frame.left + width, frame.top + height};
    place(window, frame);
    return TRUE;
}

// Null means either failure or that there was no parent before. The style is left alone, so
// WS_CHILD has to be changed separately.
HWND SetParent(HWND child, HWND newParent)
{
    Window* w = find(child);
    if (w == nullptr || (newParent != nullptr && find(newParent) == nullptr))
        return nullptr;
    return std::exchange(w->parent, newParent);
}

HWND GetParent(HWND window)
{
    const Window* w = find(window);
    return w == nullptr ? nullptr : w->parent;
}

// Returns the window that had the focus before. No focus messages are sent; the value decides
// where injectRaw posts keys.
HWND SetFocus(HWND window)
{
    record("SetFocus");
    State& s = state();
    if (window != nullptr && find(window) == nullptr) {
        s.lastError = kErrorInvalidWindowHandle;
        return nullptr;
    }
    return std::exchange(s.focus, window);
}

HWND GetFocus()
{
    return state().focus;
}

BOOL ShowWindow(HWND window, int command)
{
    record("ShowWindow(" + std::to_string(command) + ")");
    Window* w = find(window);
    if (w == nullptr)
        return FALSE;
    // Read before the change, since the result reports the earlier visibility and not success.
    const bool wasVisible = w->visible;
    w->visible = command != SW_HIDE;
    // Showing a top-level window normally also activates it.
    if (command == SW_SHOWNORMAL && !(w->style & WS_CHILD))
        deliver(window, WM_ACTIVATE, WA_ACTIVE, 0);
    return wasVisible ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
    return find(window) != nullptr ? TRUE : FALSE;
}

// An id is passed as a pointer value below 0x10000; a real text pointer lies above that and gets
// null.
HICON LoadIconW(HINSTANCE, LPCWSTR name)
{
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    return id < 0x10000 ? reinterpret_cast<HICON>(kIconBase + id) : nullptr;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    return id < 0x10000 ? reinterpret_cast<HCURSOR>(kCursorBase + id) : nullptr;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    const auto& monitors = state().monitors;
    if (monitors.empty())
        return nullptr;
    // Position plus one, so that the first monitor does not get a null handle. GetDpiForMonitor
    // subtracts the one again.
    const auto handle = [](std::size_t index) {
        return reinterpret_cast<HMONITOR>(index + 1);
    };
    std::size_t nearest = 0;
    long long nearestDistance = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const RECT& a = monitors[i].area;
        // Right and bottom are exclusive, hence the + 1: on a monitor from 0 to 1920, x = 1919
        // gives 0 and x = 1920 gives 1. Without it a point just past the edge would count as
        // inside.
        const long long dx = point.x < a.left ? a.left - point.x : (point.x >= a.right ? point.x - a.right + 1 : 0);
        const long long dy = point.y < a.top ? a.top - point.y : (point.y >= a.bottom ? point.y - a.bottom + 1 : 0);
        const long long distance = dx * dx + dy * dy;
        if (distance == 0)
            return handle(i);
        // A negative nearestDistance means no monitor has been measured yet. On a tie the earlier
        // monitor wins.
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (flags == MONITOR_DEFAULTTONEAREST)
        return handle(nearest);
    // The first monitor in the list is the primary one.
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return handle(0);
    return nullptr;
}

// ---- user32: messages

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT)
{
    State& s = state();
    while (true) {
        // Queued messages come before a pending quit, so whatever was posted before or after
        // PostQuitMessage is still handled.
        if (!s.queue.empty()) {
            *msg = s.queue.front();
            s.queue.pop_front();
            return TRUE;
        }
        if (s.quitPending) {
            s.quitPending = false;
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, 0, {0, 0}};
            return FALSE;
        }
        // A real call would block here. The value -1 is nonzero, so a message loop that tests only
        // for FALSE would keep running. A handler that returns true without posting anything is
        // simply called again.
        if (!s.idle || !s.idle()) {
            s.stalled = true;
            return -1;
        }
    }
}

// No character messages are produced from key messages.
BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    return deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A null window is accepted and queues a message that DispatchMessageW later drops.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window != nullptr && find(window) == nullptr)
        return FALSE;
    state().queue.push_back(MSG{window, message, wparam, lparam, 0, {0, 0}});
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return deliver(window, message, wparam, lparam);
}

void PostQuitMessage(int exitCode)
{
    record("PostQuitMessage(" + std::to_string(exitCode) + ")");
    State& s = state();
    // Only sets a flag; WM_QUIT is made by GetMessageW once the queue is empty. A second call
    // replaces the exit code.
    s.quitPending = true;
    s.quitCode = exitCode;
    s.lastQuit = exitCode;
}

// ---- user32: keyboard, hooks, clipboard, display affinity

SHORT GetAsyncKeyState(int key)
{
    ++state().keyStateQueries;
    const auto k = static_cast<DWORD>(key);
    bool down = false;
    switch (k) {
    case VK_CONTROL:
        // The generic code is down when either side is held. The reverse does not hold: with only
        // VK_CONTROL held, VK_LCONTROL reads as up.
        down = heldAny({VK_CONTROL, VK_LCONTROL, VK_RCONTROL});
        break;
    case VK_MENU:
        down = heldAny({VK_MENU, VK_LMENU, VK_RMENU});
        break;
    case VK_SHIFT:
        down = heldAny({VK_SHIFT, VK_LSHIFT, VK_RSHIFT});
        break;
    default:
        down = held(k);
    }
    // The high bit is the sign bit of a SHORT, so a held key reads as negative. The low bit is
    // never set.
    return down ? static_cast<SHORT>(0x8000) : SHORT{0};
}

HHOOK SetWindowsHookExW(int hookId, HOOKPROC procedure, HINSTANCE, DWORD)
{
    record("SetWindowsHookExW(" + std::to_string(hookId) + ")");
    State& s = state();
    if (s.hookFails || hookId != WH_KEYBOARD_LL || procedure == nullptr)
        return nullptr;
    const std::uintptr_t id = s.nextHook++;
    s.hooks.emplace_back(id, procedure);
    return reinterpret_cast<HHOOK>(id);
}

// Removing a hook does not touch hookOrder, so an event already on its way still runs it.
BOOL UnhookWindowsHookEx(HHOOK hook)
{
    record("UnhookWindowsHookEx");
    auto& hooks = state().hooks;
    const auto id = reinterpret_cast<std::uintptr_t>(hook);
    const auto removed = std::erase_if(hooks, [id](const auto& h) { return h.first == id; });
    return removed != 0 ? TRUE : FALSE;
}

// The system ignores the handle and goes on along the chain of the event being delivered.
LRESULT CallNextHookEx(HHOOK, int code, WPARAM wparam, LPARAM lparam)
{
    // Outside an event the chain is empty and the result is 0.
    return callHookAt(state().hookPosition + 1, code, wparam, lparam);
}

BOOL OpenClipboard(HWND)
{
    record("OpenClipboard");
    State& s = state();
    // Counts attempts, including those that fail, so a test can observe retries.
    ++s.clipboardOpens;
    if (s.clipboardLocked || s.clipboardOpen)
        return FALSE;
    s.clipboardOpen = true;
    return TRUE;
}

BOOL EmptyClipboard()
{
    record("EmptyClipboard");
    State& s = state();
    if (!s.clipboardOpen)
        return FALSE;
    s.clipboard.reset();
    return TRUE;
}

BOOL CloseClipboard()
{
    record("CloseClipboard");
    return std::exchange(state().clipboardOpen, false) ? TRUE : FALSE;
}

BOOL SetWindowDisplayAffinity(HWND window, DWORD affinity)
{
    record("SetWindowDisplayAffinity(" + std::to_string(affinity) + ")");
    State& s = state();
    Window* w = find(window);
    // Missing support affects only WDA_EXCLUDEFROMCAPTURE; other values still succeed. On failure
    // the window keeps its earlier affinity.
    if (w == nullptr || s.affinityFails || (affinity == WDA_EXCLUDEFROMCAPTURE && !s.captureExclusion)) {
        s.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    w->affinity = affinity;
    return TRUE;
}

BOOL GetWindowDisplayAffinity(HWND window, DWORD* affinity)
{
    const Window* w = find(window);
    if (w == nullptr || affinity == nullptr)
        return FALSE;
    *affinity = w->affinity;
    return TRUE;
}

// ---- kernel32

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(kInstance) : nullptr;
}

HMODULE LoadLibraryA(LPCSTR fileName)
{
    record("LoadLibraryA");
    return fileName != nullptr && lessInsensitive(fileName, "user32.dll") ? reinterpret_cast<HMODULE>(kUser32Module)
                                                                          : nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (reinterpret_cast<std::uintptr_t>(module) != kUser32Module || procName == nullptr)
        return nullptr;
    // When scaling is switched off the lookup fails as it does for an unknown name. The caller has
    // to cast the result back to a function taking an HWND and returning BOOL.
    if (std::strcmp(procName, "EnableNonClientDpiScaling") == 0 && state().nonClientScaling)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&simEnableNonClientDpiScaling));
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    record("FreeLibrary");
    return reinterpret_cast<std::uintptr_t>(module) == kUser32Module ? TRUE : FALSE;
}

BOOL AttachConsole(DWORD processId)
{
    record("AttachConsole");
    State& s = state();
    if (processId != ATTACH_PARENT_PROCESS || !s.parentConsole || s.consoleAttached)
        return FALSE;
    s.consoleAttached = true;
    return TRUE;
}

// Succeeds only when no console was attached, whether by AttachConsole or by an earlier call.
BOOL AllocConsole()
{
    record("AllocConsole");
    return std::exchange(state().consoleAttached, true) ? FALSE : TRUE;
}

BOOL IsDebuggerPresent()
{
    return state().debugger ? TRUE : FALSE;
}

// Points into the State's own string, so setCommandLine or reset can invalidate it.
LPWSTR GetCommandLineW()
{
    return state().commandLine.data();
}

// Fits blocks from malloc, such as the one CommandLineToArgvW returns. Null is harmless, and a
// null result means success.
HLOCAL LocalFree(HLOCAL memory)
{
    record("LocalFree");
    std::free(memory);
    return nullptr;
}

DWORD GetLastError()
{
    return state().lastError;
}
void SetLastError(DWORD error)
{
    state().lastError = error;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteLength,
                        LPCSTR, LPBOOL)
{
    State& s = state();
    // An empty length is an error, not an empty result, so callers have to handle empty text
    // themselves.
    if (codePage != CP_UTF8 || wide == nullptr || wideLength == 0 || wideLength < -1 || multiByteLength < 0) {
        s.lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // With -1 the terminator is counted and converted too: the single character U+00E9 then gives
    // 3 bytes, but only 2 when its length of 1 is passed.
    const std::size_t length =
        wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<std::size_t>(wideLength);
    std::string utf8;
    if (!toUtf8(wide, length, (flags & WC_ERR_INVALID_CHARS) != 0, utf8)) {
        s.lastError = ERROR_NO_UNICODE_TRANSLATION;
        return 0;
    }
    // A buffer length of 0 asks for the size needed; multiByte is not touched.
    if (multiByteLength == 0)
        return static_cast<int>(utf8.size());
    if (static_cast<std::size_t>(multiByteLength) < utf8.size()) {
        s.lastError = kErrorInsufficientBuffer;
        return 0;
    }
    // No terminator is added beyond what the input length covered.
    std::memcpy(multiByte, utf8.data(), utf8.size());
    return static_cast<int>(utf8.size());
}

// Does not read past maxLength, so the text may lack a terminator; the result is then maxLength.
std::size_t wcsnlen(const WCHAR* text, std::size_t maxLength)
{
    std::size_t n = 0;
    while (n < maxLength && text[n] != u'\0')
        ++n;
    return n;
}

int _putenv_s(const char* name, const char* value)
{
    record(std::string("_putenv_s(") + name + "," + value + ")");
    // Noted whatever setenv returns; removing a name that was never set does no harm.
    state().environmentNames.emplace_back(name);
    return ::setenv(name, value, 1) == 0 ? 0 : EINVAL;
}

int freopen_s(std::FILE** result, const char* path, const char* mode, std::FILE* stream)
{
    const char* name = stream == stdout ? "stdout" : (stream == stderr ? "stderr" : "other");
    record(std::string("freopen_s(") + path + "," + mode + "," + name + ")");
    if (state().reopenFails) {
        *result = nullptr;
        return ENOENT;
    }
    // The simulation keeps the test's own streams; reopening is only recorded.
    *result = stream;
    return 0;
}

int _fileno(std::FILE* stream)
{
    return ::fileno(stream);
}

// Only recorded: the process keeps its real descriptors, and 0 reports success.
int _dup2(int from, int to)
{
    record("_dup2(" + std::to_string(from) + "," + std::to_string(to) + ")");
    return 0;
}

// ---- shell32

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count)
{
    record("CommandLineToArgvW");
    if (state().splitFails || count == nullptr)
        return nullptr;
    std::vector<std::u16string> args = commandLine == nullptr || *commandLine == u'\0'
                                           ? std::vector<std::u16string>{u"C:\\vexa\\vexa_client.exe"}
                                           : splitCommandLine(commandLine);
    // One block, freed with LocalFree: the pointer table, then the texts.
    std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    // Each text needs its terminator. For "a" and "bc" with 8-byte pointers the table takes 3 * 8
    // = 24 bytes and the texts 4 + 6, so 34 in all.
    for (const auto& a : args)
        bytes += (a.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block == nullptr)
        return nullptr;
    auto** table = reinterpret_cast<LPWSTR*>(block);
    // The table comes first because pointers need the stricter alignment; the texts can start
    // right behind it.
    auto* text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
    for (std::size_t i = 0; i < args.size(); ++i) {
        table[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
        text += args[i].size() + 1;
    }
    // Closes the table with a null entry that count does not include.
    table[args.size()] = nullptr;
    *count = static_cast<int>(args.size());
    return table;
}

// ---- advapi32

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD dataSize)
{
    record("RegGetValueW");
    const State& s = state();
    if (key != HKEY_CURRENT_USER || subKey == nullptr || value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    auto it = s.registry.find({subKey, value});
    if (it == s.registry.end())
        return ERROR_FILE_NOT_FOUND;
    const RegistryValue& v = it->second;
    // The caller's flags must admit the stored type, or the value is refused even though it
    // exists.
    const bool allowed =
        (v.type == REG_DWORD && (flags & RRF_RT_REG_DWORD)) || (v.type == REG_SZ && (flags & RRF_RT_REG_SZ));
    if (!allowed)
        return ERROR_UNSUPPORTED_TYPE;
    if (type != nullptr)
        *type = v.type;
    // Size in bytes, with the terminator for a text: "on" takes (2 + 1) * 2 = 6.
    const DWORD size = v.type == REG_DWORD ? sizeof(DWORD) : static_cast<DWORD>((v.text.size() + 1) * sizeof(WCHAR));
    // Without a data pointer the call succeeds and reports only type and size. A buffer that is
    // too small is left untouched, while dataSize receives the size needed for a second call.
    if (data != nullptr) {
        if (dataSize == nullptr || *dataSize < size) {
            if (dataSize != nullptr)
                *dataSize = size;
            return kErrorMoreData;
        }
        if (v.type == REG_DWORD)
            std::memcpy(data, &v.number, sizeof(DWORD));
        else
            std::memcpy(data, v.text.c_str(), size);
    }
    if (dataSize != nullptr)
        *dataSize = size;
    return ERROR_SUCCESS;
}

// ---- dwmapi, shcore

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size)
{
    record("DwmSetWindowAttribute(" + std::to_string(attribute) + ")");
    Window* w = find(window);
    if (w == nullptr)
        return kErrorHandle;
    // Only four-byte values are accepted, since the log keeps each one as a 32-bit integer.
    if (value == nullptr || size != 4)
        return E_FAIL;
    std::int32_t data = 0;
    std::memcpy(&data, value, 4);
    w->dwm.emplace_back(attribute, data);
    return S_OK;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE, UINT* dpiX, UINT* dpiY)
{
    const auto index = reinterpret_cast<std::uintptr_t>(monitor);
    const auto& monitors = state().monitors;
    if (index == 0 || index > monitors.size() || dpiX == nullptr || dpiY == nullptr)
        return E_FAIL;
    *dpiX = *dpiY = monitors[index - 1].dpi;
    return S_OK;
}

// ---- ole32, mfplat

HRESULT CoInitializeEx(LPVOID, DWORD flags)
{
    record("CoInitializeEx(" + std::to_string(flags) + ")");
    return state().comStartup;
}

// Balance with CoInitializeEx is not tracked; a test has to judge it from the call log.
void CoUninitialize()
{
    record("CoUninitialize");
}

HRESULT MFStartup(DWORD version, DWORD flags)
{
    record("MFStartup(" + std::to_string(version) + "," + std::to_string(flags) + ")");
    return state().mediaFoundationStartup;
}

HRESULT MFShutdown()
{
    record("MFShutdown");
    return S_OK;
}

// ---- controls

namespace vexa::sim {

// The environment is cleaned first, because assigning the new State discards the list of names.
// Handles, hooks and references taken earlier must not be used afterwards.
void reset()
{
    for (const std::string& name : state().environmentNames)
        ::unsetenv(name.c_str());
    state() = State{};
    // A default State has no monitors, and MonitorFromPoint would return null for it.
    state().monitors = {Monitor{RECT{0, 0, 1920, 1080}, USER_DEFAULT_SCREEN_DPI}};
}

// Handles are list positions, so one obtained earlier now refers to whatever stands at that place
// in the new list.
void setMonitors(std::vector<Monitor> monitors)
{
    state().monitors = std::move(monitors);
}

// Replaces an existing value of the same name, its type included.
void setRegistryDword(const std::u16string& subKey, const std::u16string& value, DWORD data)
{
    state().registry[{subKey, value}] = RegistryValue{REG_DWORD, data, {}};
}

void setRegistryString(const std::u16string& subKey, const std::u16string& value, const std::u16string& data)
{
    state().registry[{subKey, value}] = RegistryValue{REG_SZ, 0, data};
}

void removeRegistryValue(const std::u16string& subKey, const std::u16string& value)
{
    state().registry.erase({subKey, value});
}

// Empty once the window is gone, so read it before the window is destroyed.
std::vector<std::pair<DWORD, std::int32_t>> dwmAttributeWrites(HWND window)
{
    const Window* w = find(window);
    return w == nullptr ? std::vector<std::pair<DWORD, std::int32_t>>{} : w->dwm;
}

void setCaptureExclusionSupported(bool supported)
{
    state().captureExclusion = supported;
}
void setClassRegistrationFails(bool fails)
{
    state().classRegistrationFails = fails;
}
void setComStartupResult(HRESULT result)
{
    state().comStartup = result;
}
void setMediaFoundationStartupResult(HRESULT result)
{
    state().mediaFoundationStartup = result;
}
void setDisplayAffinityFails(bool fails)
{
    state().affinityFails = fails;
}
void setWindowCreationFails(bool fails)
{
    state().creationFails = fails;
}
void setHookInstallationFails(bool fails)
{
    state().hookFails = fails;
}
void setClipboardLockedByOtherProcess(bool locked)
{
    state().clipboardLocked = locked;
}
void setNonClientScalingAvailable(bool available)
{
    state().nonClientScaling = available;
}
void setParentConsole(bool present)
{
    state().parentConsole = present;
}
void setDebuggerPresent(bool present)
{
    state().debugger = present;
}
void setConsoleReopenFails(bool fails)
{
    state().reopenFails = fails;
}
void setCommandLine(const std::u16string& commandLine)
{
    state().commandLine = commandLine;
}
void setCommandLineSplitFails(bool fails)
{
    state().splitFails = fails;
}

// Sets the content directly: it needs no open clipboard, ignores the lock and is not counted as an
// opening.
void setClipboardText(const std::u16string& text)
{
    state().clipboard = text;
}
std::optional<std::u16string> clipboardText()
{
    return state().clipboard;
}
int clipboardOpenCount()
{
    return state().clipboardOpens;
}

// Ascending handle values, which is creation order. A window still in the middle of its
// destruction is included.
std::vector<HWND> liveWindows()
{
    std::vector<HWND> out;
    for (const auto& [id, w] : state().windows)
        out.push_back(handleOf(id));
    return out;
}

std::u16string windowClassName(HWND window)
{
    const Window* w = find(window);
    return w == nullptr ? std::u16string{} : w->className;
}

std::u16string windowTitle(HWND window)
{
    const Window* w = find(window);
    return w == nullptr ? std::u16string{} : w->title;
}

DWORD windowStyle(HWND window)
{
    const Window* w = find(window);
    return w == nullptr ? 0 : w->style;
}

bool classRegistered(const std::u16string& className)
{
    return state().classes.count(className) != 0;
}

std::optional<ClassInfo> registeredClass(const std::u16string& className)
{
    auto it = state().classes.find(className);
    if (it == state().classes.end())
        return std::nullopt;
    return it->second.info;
}

std::vector<HWND> nonClientScaledWindows()
{
    return state().scaled;
}

// Refers to the live log, so it changes with further simulated calls; copy it to compare before
// and after.
const std::vector<std::string>& calls()
{
    return state().calls;
}
void clearCalls()
{
    state().calls.clear();
}
// Needs the whole entry, arguments included: "ShowWindow(0)" can match, "ShowWindow" alone does
// not.
bool called(const std::string& name)
{
    const auto& c = state().calls;
    return std::find(c.begin(), c.end(), name) != c.end();
}

// Not to be called from within the handler itself, since the assignment would destroy the function
// that is still running.
void setIdleHandler(std::function<bool()> handler)
{
    state().idle = std::move(handler);
}
bool stalled()
{
    return state().stalled;
}

// Also handles messages that handlers post meanwhile, so a handler that always posts another would
// keep it going. It neither consumes a pending quit nor calls the idle handler.
void pumpMessages()
{
    State& s = state();
    while (!s.queue.empty()) {
        // Copied and removed before the dispatch, because the handler may post messages or,
        // through DestroyWindow, erase from the queue.
        const MSG msg = s.queue.front();
        s.queue.pop_front();
        DispatchMessageW(&msg);
    }
}

std::optional<int> postedQuitCode()
{
    return state().lastQuit;
}

void setKeyHeld(DWORD virtualKey, bool isHeld)
{
    auto& keys = state().keysHeld;
    std::erase(keys, virtualKey);
    if (isHeld)
        keys.push_back(virtualKey);
}

Injected injectKey(DWORD virtualKey, bool down)
{
    const bool isAlt = virtualKey == VK_MENU || virtualKey == VK_LMENU || virtualKey == VK_RMENU;
    // A press of Alt counts itself, because the held keys are updated only after the hooks have
    // let it pass.
    const bool altHeld = heldAny({VK_MENU, VK_LMENU, VK_RMENU}) || (isAlt && down);
    const bool controlHeld = heldAny({VK_CONTROL, VK_LCONTROL, VK_RCONTROL});
    // Alt turns a key into a system key unless Control is held too. F4 with Alt held gives
    // WM_SYSKEYDOWN; with Control added it gives WM_KEYDOWN, yet the flags still carry
    // LLKHF_ALTDOWN.
    const bool system = (altHeld || isAlt) && !controlHeld;
    const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    const DWORD flags = (altHeld ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP) | LLKHF_INJECTED;
    return injectRaw(message, virtualKey, flags);
}

Injected injectRaw(UINT message, DWORD virtualKey, DWORD flags)
{
    State& s = state();
    // Lives on the stack, so hooks may use the pointer only during the call.
    KBDLLHOOKSTRUCT event{virtualKey, 0, flags, 0, 0};
    // The chain is copied, newest first, so hooks that are installed or removed while the event
    // runs do not shift the positions.
    s.hookOrder.clear();
    for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it)
        s.hookOrder.push_back(it->second);
    // Runs only the newest hook; older ones get the event if it calls CallNextHookEx. With no
    // hooks the result is 0 and the key passes.
    const LRESULT result = callHookAt(0, HC_ACTION, message, reinterpret_cast<LPARAM>(&event));
    s.hookOrder.clear();
    if (result != 0)
        return Injected::swallowed;
    // Only an event that passed reaches the key state and the focused window.
    setKeyHeld(virtualKey, message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
    // Noted even when nothing has the focus; the window is then null.
    s.delivered.push_back(DeliveredKey{s.focus, message, virtualKey});
    // Posted, not sent: the window sees the key once the queue is read.
    if (s.focus != nullptr)
        PostMessageW(s.focus, message, virtualKey, 0);
    return Injected::passed;
}

const std::vector<DeliveredKey>& deliveredKeys()
{
    return state().delivered;
}
int installedHookCount()
{
    return static_cast<int>(state().hooks.size());
}
int keyStateQueries()
{
    return state().keyStateQueries;
}

} // namespace vexa::sim
