#pragma once

// The host's top-level window: created at a DPI-scaled position and size, follows the user's app
// theme in its title bar, keeps one child content window filling its client area and focused, and
// can end the message loop when it is destroyed.

#include "host/Win32Api.h"

#include <string>

namespace vexa::host {

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size are in units of 96 DPI; they are scaled for the monitor nearest the origin.
    bool createWindow(const std::u16string& title, Point origin, Size size);
    void destroyWindow();
    HWND nativeHandle() const { return _windowHandle; }
    void setQuitOnClose(bool value) { _quitOnClose = value; }
    // True when the window is visible afterwards.
    bool showWindow();
    RECT clientRect() const;
    void attachContent(HWND child);

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Dark title bar when the user's app theme is dark; left alone when the setting cannot be read.
    static void applySystemTheme(HWND window);

    static int activeWindowCount();
    static bool windowClassRegistered();
    static const WCHAR* windowClassName();

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onWindowCreated();
    virtual void onWindowDestroyed();

private:
    bool _quitOnClose = false;
    HWND _windowHandle = nullptr;
    HWND _contentHandle = nullptr;
};

} // namespace vexa::host
