// What Win32 itself says about the client's window, for the Wine tests: never the client's own log.
// Usage: window_probe check   the client's window: covers its monitor, topmost, in the foreground
//        window_probe steal   a window of another program takes the foreground and keeps it
//        window_probe shrink  the client's window is made smaller than its monitor
//        window_probe ontop <title>  that window is shown, on top at its centre, and not overlapped

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kClientClass[] = L"VEXA_CLIENT_HOST_WINDOW";

HWND clientWindow()
{
    return FindWindowW(kClientClass, nullptr);
}

std::string className(HWND window)
{
    if (!window)
        return "none";
    char name[128]{};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

int check()
{
    HWND client = clientWindow();
    if (!client) {
        say("[probe] no client window\n");
        return 2;
    }
    RECT rect{};
    GetWindowRect(client, &rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(client, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& m = monitor.rcMonitor;
    const bool covers = EqualRect(&rect, &m) != 0;
    const bool topmost = (GetWindowLongW(client, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    const bool foreground =
        GetForegroundWindow() == client || GetAncestor(GetForegroundWindow(), GA_ROOTOWNER) == client;
    std::printf("[probe] covers=%d topmost=%d foreground=%d window=%ld,%ld,%ld,%ld monitor=%ld,%ld,%ld,%ld\n",
                covers ? 1 : 0, topmost ? 1 : 0, foreground ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom,
                m.left, m.top, m.right, m.bottom);
    std::fflush(stdout);
    return 0;
}

LRESULT CALLBACK intruderProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int steal()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = intruderProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VEXA_PROBE_INTRUDER";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"Pesan baru dari teman",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 480, 240, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (!window) {
        say("[probe] no intruder window\n");
        return 2;
    }
    SetForegroundWindow(window);
    SetFocus(window);
    std::printf("[probe] intruder shown, foreground=%d\n", GetForegroundWindow() == window ? 1 : 0);
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Whether the top-level window titled `title` is what the user sees at its own centre: shown,
// and not under another window such as the topmost exam window.
int onTop(const char* title)
{
    wchar_t wide[256]{};
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, 255);
    HWND window = FindWindowW(nullptr, wide);
    if (!window) {
        say("[probe] no such window\n");
        return 2;
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    HWND seen = WindowFromPoint(centre);
    const bool above = seen && GetAncestor(seen, GA_ROOT) == window;
    // The centre alone misses a window over one edge: any shown window above it that overlaps it.
    HWND over = nullptr;
    for (HWND w = GetWindow(window, GW_HWNDPREV); w && !over; w = GetWindow(w, GW_HWNDPREV)) {
        RECT other{};
        RECT common{};
        if (IsWindowVisible(w) && GetWindowRect(w, &other) && IntersectRect(&common, &rect, &other))
            over = w;
    }
    std::printf("[probe] visible=%d above=%d covered=%d owner=%s over=%s\n", IsWindowVisible(window) ? 1 : 0,
                above ? 1 : 0, over ? 1 : 0, className(GetWindow(window, GW_OWNER)).c_str(),
                over ? className(over).c_str() : "none");
    // The shown top-level windows from the top down, so a failure says what stands over the window.
    int listed = 0;
    for (HWND w = GetTopWindow(nullptr); w && listed < 6; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w))
            continue;
        ++listed;
        std::printf("[probe]   %s topmost=%d%s\n", className(w).c_str(),
                    (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 ? 1 : 0, w == window ? " (this one)" : "");
    }
    std::fflush(stdout);
    return 0;
}

int shrink()
{
    HWND client = clientWindow();
    if (!client) {
        say("[probe] no client window\n");
        return 2;
    }
    const BOOL moved = SetWindowPos(client, nullptr, 100, 100, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    std::printf("[probe] shrunk=%d\n", moved ? 1 : 0);
    std::fflush(stdout);
    return moved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "check") == 0)
        return check();
    if (std::strcmp(mode, "steal") == 0)
        return steal();
    if (std::strcmp(mode, "shrink") == 0)
        return shrink();
    if (std::strcmp(mode, "ontop") == 0 && argc > 2)
        return onTop(argv[2]);
    say("usage: window_probe check|steal|shrink|ontop <title>\n");
    return 2;
}
