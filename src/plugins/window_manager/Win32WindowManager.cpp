#include "plugins/window_manager/Win32WindowManager.h"

#include "plugins/PluginRegistry.h"
#include "plugins/Win32TopLevel.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <windows.h>

namespace vexa {

namespace {

// A refused Win32 call, with the system's reason, as the plug-ins report platform refusals.
[[noreturn]] void refused(const char* call)
{
    throw PluginError(std::string("window manager: ") + call + " failed (error " + std::to_string(GetLastError()) +
                      ")");
}

// Gives the window a style and a frame together; when the frame is refused the window gets its
// previous style back before the refusal is reported.
void restyle(HWND hwnd, LONG style, const RECT& frame)
{
    const LONG previous = GetWindowLongW(hwnd, GWL_STYLE);
    SetWindowLongW(hwnd, GWL_STYLE, style);
    if (!SetWindowPos(hwnd, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                      SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE)) {
        const DWORD error = GetLastError();
        SetWindowLongW(hwnd, GWL_STYLE, previous);
        SetLastError(error);
        refused("SetWindowPos");
    }
}

} // namespace

Win32WindowManager::Win32WindowManager(QWidget* view)
    : _view(view)
{
}

void* Win32WindowManager::window() const
{
    return win32TopLevel(_view);
}

void Win32WindowManager::ensureInitialized()
{
    if (!window())
        throw PluginError("the window manager has no window");
}

void Win32WindowManager::waitUntilReadyToShow(std::function<void()> callback)
{
    QTimer::singleShot(0, this, std::move(callback));
}

void Win32WindowManager::show()
{
    if (HWND hwnd = static_cast<HWND>(window()))
        ShowWindow(hwnd, SW_SHOW);
}

void Win32WindowManager::focus()
{
    HWND hwnd = static_cast<HWND>(window());
    if (!hwnd)
        return;
    // Refused while another program holds the foreground lock: said on the console, not fatal,
    // since the window still gets the focus once the student clicks it.
    if (!SetForegroundWindow(hwnd))
        std::fprintf(stderr, "[Win32WindowManager] SetForegroundWindow refused (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
    if (_view)
        SetFocus(reinterpret_cast<HWND>(_view->winId()));
}

bool Win32WindowManager::isFocused() const
{
    return window() && GetForegroundWindow() == static_cast<HWND>(window());
}

void Win32WindowManager::setFullScreen(bool on)
{
    HWND hwnd = static_cast<HWND>(window());
    if (!hwnd || on == _fullScreen)
        return;
    // Nothing is announced, and the window keeps its style, unless the change took place.
    if (on) {
        RECT rect{};
        if (!GetWindowRect(hwnd, &rect))
            refused("GetWindowRect");
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
            refused("GetMonitorInfoW");
        const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        restyle(hwnd, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP, monitor.rcMonitor);
        _savedStyle = style;
        _savedRect[0] = rect.left;
        _savedRect[1] = rect.top;
        _savedRect[2] = rect.right - rect.left;
        _savedRect[3] = rect.bottom - rect.top;
    } else {
        const RECT saved{_savedRect[0], _savedRect[1], _savedRect[0] + _savedRect[2], _savedRect[1] + _savedRect[3]};
        restyle(hwnd, static_cast<LONG>(_savedStyle), saved);
    }
    _fullScreen = on;
    emitEvent(on ? kEnterFullScreen : kLeaveFullScreen);
}

void Win32WindowManager::setAlwaysOnTop(bool on)
{
    if (HWND hwnd = static_cast<HWND>(window())) {
        if (!SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
            refused("SetWindowPos");
    }
}

bool Win32WindowManager::isAlwaysOnTop() const
{
    HWND hwnd = static_cast<HWND>(window());
    return hwnd && (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void Win32WindowManager::destroy()
{
    // Deferred: the caller (a hot-key handler) is still on the stack, and destroying the window
    // destroys this plug-in with the engine.
    HWND hwnd = static_cast<HWND>(window());
    QTimer::singleShot(0, qApp, [hwnd] {
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
    });
}

std::optional<std::intptr_t> Win32WindowManager::handleTopLevelMessage(unsigned message, std::uintptr_t wparam)
{
    switch (message) {
    case WM_ACTIVATE:
        emitEvent(LOWORD(wparam) == WA_INACTIVE ? kBlur : kFocus);
        break;
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED) {
            _minimized = true;
            emitEvent(kMinimize);
        } else if (_minimized) {
            _minimized = false;
            emitEvent(kRestore);
        } else if (wparam == SIZE_MAXIMIZED) {
            _maximized = true;
            emitEvent(kMaximize);
        } else if (_maximized) {
            _maximized = false;
            emitEvent(kUnmaximize);
        } else {
            emitEvent(kResize);
        }
        break;
    case WM_MOVE:
        emitEvent(kMove);
        break;
    case WM_CLOSE:
        emitEvent(kClose);
        if (_preventClose)
            return 0; // held back: DefWindowProc would destroy the window
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace vexa
