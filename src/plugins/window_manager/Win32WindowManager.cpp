#include "plugins/window_manager/Win32WindowManager.h"

#include "plugins/PluginRegistry.h"
#include "plugins/Win32TopLevel.h"

#include <QApplication>
#include <QEvent>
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
    if (qApp)
        qApp->installEventFilter(this);
}

bool Win32WindowManager::eventFilter(QObject* watched, QEvent* event)
{
    // The toolkit leaves our dialogs unowned, since the view they belong to is embedded, and sets
    // that again while it shows them: they are given the exam window as owner once shown. Win32
    // keeps an owned window above its owner, so whatever later raises the topmost exam window (its
    // full screen restored, an activation) cannot bury a warning or a confirmation under it.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowType() == Qt::Dialog)
            QTimer::singleShot(0, widget, [this, widget] { own(widget); });
    }
    return QObject::eventFilter(watched, event);
}

void Win32WindowManager::own(QWidget* dialogWidget)
{
    HWND owner = static_cast<HWND>(window());
    if (!owner || !dialogWidget->isVisible())
        return;
    const auto dialog = reinterpret_cast<HWND>(dialogWidget->winId());
    if (dialog == owner || GetWindow(dialog, GW_OWNER) == owner)
        return;
    SetWindowLongPtrW(dialog, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    // Wine passes an owner set on a shown window on to the X window manager only once the window's
    // disabled bit changes; unannounced, the focused full-screen exam window is stacked over the
    // dialog. Flipping the bit and back is no change to Windows itself.
    const auto style = static_cast<LONG>(GetWindowLongPtrW(dialog, GWL_STYLE));
    SetWindowLongPtrW(dialog, GWL_STYLE, style ^ WS_DISABLED);
    SetWindowLongPtrW(dialog, GWL_STYLE, style);
    // A new owner does not restack a shown window.
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::fprintf(stderr, "[Win32WindowManager] dialog owned by the exam window: %d\n",
                 GetWindow(dialog, GW_OWNER) == owner ? 1 : 0);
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
    // Nothing is announced, and the window keeps its style, unless the change took place. The
    // window's own move is no loss of coverage.
    struct Changing {
        bool& flag;
        bool before;
        ~Changing() { flag = before; }
    } changing{_restoring, _restoring};
    _restoring = true;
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

void Win32WindowManager::setKeepAwake(bool on)
{
    // Held by this (the UI) thread until it clears it; the display counts too, since a locked
    // screen ends the exam's view as surely as sleep does.
    const EXECUTION_STATE state = on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS;
    if (SetThreadExecutionState(state) == 0)
        std::fprintf(stderr, "[Win32WindowManager] SetThreadExecutionState refused\n");
    else
        std::fprintf(stderr, "[Win32WindowManager] keep awake %s\n", on ? "on" : "off");
}

void Win32WindowManager::keepDialogsAbove()
{
    // An open warning or confirmation keeps the student's eyes and keys: it goes back on top and
    // takes the activation the exam window was given (under Wine, after full screen is restored).
    HWND owner = static_cast<HWND>(window());
    if (!owner || GetForegroundWindow() != owner)
        return;
    for (HWND shown = GetTopWindow(nullptr); shown; shown = GetWindow(shown, GW_HWNDNEXT)) {
        if (IsWindowVisible(shown) && GetWindow(shown, GW_OWNER) == owner) {
            SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetForegroundWindow(shown);
            std::fprintf(stderr, "[Win32WindowManager] an open dialog takes the activation back\n");
            return;
        }
    }
}

void Win32WindowManager::checkCoverage()
{
    HWND hwnd = static_cast<HWND>(window());
    if (!hwnd || !_fullScreen || _restoring)
        return;
    RECT rect{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    const bool iconic = IsIconic(hwnd) != 0;
    if (!iconic && GetWindowRect(hwnd, &rect) &&
        GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor) &&
        EqualRect(&rect, &monitor.rcMonitor))
        return;
    std::fprintf(stderr, "[Win32WindowManager] the window no longer covers its display\n");
    emitEvent(kLeaveFullScreen);
    // After the message that told of the change, not inside it.
    _restoring = true;
    QTimer::singleShot(0, this, [this] {
        HWND hwnd = static_cast<HWND>(window());
        if (hwnd && _fullScreen) {
            if (IsIconic(hwnd))
                ShowWindow(hwnd, SW_RESTORE);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof(monitor);
            if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
                const RECT& m = monitor.rcMonitor;
                SetWindowPos(hwnd, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            }
            std::fprintf(stderr, "[Win32WindowManager] full screen restored\n");
            emitEvent(kEnterFullScreen);
        }
        _restoring = false;
    });
}

std::optional<std::intptr_t> Win32WindowManager::handleTopLevelMessage(unsigned message, std::uintptr_t wparam)
{
    switch (message) {
    case WM_WINDOWPOSCHANGED:
        checkCoverage();
        break;
    case WM_DISPLAYCHANGE:
        checkCoverage();
        break;
    case WM_ACTIVATE:
        // After the activation has run its course.
        if (LOWORD(wparam) != WA_INACTIVE)
            QTimer::singleShot(0, this, [this] { keepDialogsAbove(); });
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
