/*
 * Wraps one native top-level window and the child window that fills it. createWindow passes the
 * object through CreateWindowExW; windowProcedure stores it with the window at WM_NCCREATE and
 * sends later messages to the virtual handleMessage. Destruction can start in destroyWindow() or
 * from the system, and both paths call onWindowDestroyed(), so overrides must tolerate repeated
 * calls. The window count and class flag are shared by all objects without locking, so keep
 * windows on one thread.
 */
#include "host/Win32Window.h"

#include "engine/EngineHost.h"

#include <cstdint>
#include <cstdio>

namespace vexa::host {

namespace {

constexpr int kIconResource = 101;
constexpr DWORD kImmersiveDarkModeAttribute = 20;
const WCHAR* const kWindowClassName = VEXA_WIDE("VEXA_CLIENT_HOST_WINDOW");

// Counts Win32Window objects from constructor to destructor, whether or not they have a native
// window.
std::int32_t activeWindows = 0;
bool classRegistered = false;

bool registerWindowClass()
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::windowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // With no brush the system does not paint the background; covering the client area is left to
    // the content.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    // A class left registered by an earlier run in this process is as good as a new one.
    if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        std::fprintf(stderr, "[vexa_client] RegisterClassW failed (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    classRegistered = true;
    return true;
}

void unregisterWindowClass()
{
    // While a window of the class still exists the system refuses; the flag then stays set so
    // the class is neither registered twice nor forgotten.
    if (UnregisterClassW(kWindowClassName, nullptr))
        classRegistered = false;
}

// Per-monitor scaling of the title bar and frame where the system offers it (Windows 10 1607 on).
void enableNonClientScaling(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (user32 == nullptr)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    // Looked up at run time because a direct import would keep the program from starting on
    // systems without the function.
    if (FARPROC address = GetProcAddress(user32, "EnableNonClientDpiScaling")) {
        auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(reinterpret_cast<void (*)()>(address));
        enable(window);
    }
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window()
{
    ++activeWindows;
}

Win32Window::~Win32Window()
{
    // Comes before destroyWindow() so that the last object sees a count of 0 there and unregisters
    // the class.
    --activeWindows;
    destroyWindow();
}

int Win32Window::activeWindowCount()
{
    return activeWindows;
}
bool Win32Window::windowClassRegistered()
{
    return classRegistered;
}
const WCHAR* Win32Window::windowClassName()
{
    return kWindowClassName;
}

bool Win32Window::createWindow(const std::u16string& title, Point origin, Size size)
{
    // Lets one object be used again: an earlier native window is closed before the new one is
    // made.
    destroyWindow();
    if (!classRegistered && !registerWindowClass())
        return false;

    const POINT target{origin.x, origin.y};
    // The nearest monitor is taken, so an origin outside every screen still yields a scale.
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // Origin and size are given for 96 DPI. At 144 DPI the scale is 1.5, so {10, 10} becomes {15,
    // 15} and 1280 x 720 becomes 1920 x 1080. Fractions are cut off: 10 at 1.25 gives 12.
    const double scale = engine::monitorDpi(monitor) / 96.0;

    // The style has no WS_VISIBLE, so the window stays hidden until showWindow().
    HWND window = CreateWindowExW(
        0, kWindowClassName, reinterpret_cast<const WCHAR*>(title.c_str()), WS_OVERLAPPEDWINDOW,
        static_cast<int>(origin.x * scale), static_cast<int>(origin.y * scale), static_cast<int>(size.width * scale),
        static_cast<int>(size.height * scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window == nullptr)
        return false;
    applySystemTheme(window);
    // A false result leaves the native window in place; destroyWindow() or the destructor removes
    // it.
    return onWindowCreated();
}

void Win32Window::destroyWindow()
{
    // Runs while the native window still exists, so an override can release its content before the
    // parent goes. DestroyWindow then sends WM_DESTROY at once, and its handler calls
    // onWindowDestroyed() a second time.
    onWindowDestroyed();
    if (_windowHandle != nullptr) {
        DestroyWindow(_windowHandle);
        _windowHandle = nullptr;
    }
    if (activeWindows == 0)
        unregisterWindowClass();
}

bool Win32Window::showWindow()
{
    if (_windowHandle == nullptr)
        return false;
    // ShowWindow's result is the previous visibility, not success: ask the window itself.
    ShowWindow(_windowHandle, SW_SHOWNORMAL);
    return IsWindowVisible(_windowHandle) != FALSE;
}

RECT Win32Window::clientRect() const
{
    RECT rect{};
    GetClientRect(_windowHandle, &rect);
    return rect;
}

void Win32Window::attachContent(HWND child)
{
    _contentHandle = child;
    // Must precede MoveWindow, whose coordinates are relative to the parent's client area.
    SetParent(child, _windowHandle);
    const RECT frame = clientRect();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientScaling(window);
        // Set here and not after CreateWindowExW returns, because the messages sent during
        // creation already reach handleMessage and may need the handle.
        if (auto* that = static_cast<Win32Window*>(create->lpCreateParams))
            that->_windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages that arrive before WM_NCCREATE find no stored object and get the default handling.
    if (auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return that->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so a destroyWindow() call made from here on does not destroy the same
        // window again.
        _windowHandle = nullptr;
        onWindowDestroyed();
        // The count is 0 here only while the last object's destructor runs. This window still uses
        // the class, so the attempt that succeeds is the later one in destroyWindow().
        if (activeWindows == 0)
            unregisterWindowClass();
        if (_quitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (_contentHandle != nullptr) {
            const RECT frame = clientRect();
            MoveWindow(_contentHandle, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Activation would otherwise leave the keyboard focus on the frame instead of the content.
        if (_contentHandle != nullptr)
            SetFocus(_contentHandle);
        return 0;
    case WM_DPICHANGED: {
        // The system supplies a rectangle already scaled for the new DPI. Applying it leads to
        // WM_SIZE, which resizes the content.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::onWindowCreated()
{
    return true;
}

void Win32Window::onWindowDestroyed() {}

void Win32Window::applySystemTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, VEXA_WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                     VEXA_WIDE("AppsUseLightTheme"), RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    // A missing value or one of another type leaves the title bar as it is.
    if (status != ERROR_SUCCESS)
        return;
    // The stored value has the opposite sense: 0 asks for dark, so it becomes TRUE, and 1 becomes
    // FALSE.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

} // namespace vexa::host
