/*
 * Lets code that names Win32 types, constants and functions build on another platform. LONG, DWORD
 * and HRESULT are tied to 32-bit types because plain long is 64 bits wide on many non-Windows
 * systems, while WPARAM, LPARAM and LRESULT follow the pointer width, so a pointer can travel
 * inside a message. A window class carries a WNDPROC, windows are created from the class by name,
 * and messages reach that procedure through the GetMessageW and DispatchMessageW loop or directly
 * through SendMessageW.
 */
#pragma once

// Our simulated desktop: the part of the Win32 API the host calls, with the same names, values and
// calling rules, so the host source compiles unchanged off Windows. Wide text is UTF-16
// (char16_t), as on Windows. The controls the tests use live in SimControl.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define WINAPI
#define CALLBACK

using BOOL = int;
using BYTE = unsigned char;
using WORD = unsigned short;
using SHORT = short;
using UINT = unsigned int;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using HRESULT = std::int32_t;
using LSTATUS = LONG;
using ATOM = WORD;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using PWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using PVOID = void*;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// The handle structs are declared but not defined here, so a handle can be passed around but not
// dereferenced. Each struct is a distinct type, so passing an HKEY where an HWND is expected does
// not compile; HCURSOR and HMODULE are plain aliases and do mix with HICON and HINSTANCE.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HHOOK__;
using HHOOK = HHOOK__*;
struct HKEY__;
using HKEY = HKEY__*;
using HLOCAL = void*;
using FARPROC = INT_PTR (*)();

#define TRUE 1
#define FALSE 0
#define S_OK 0
#define S_FALSE 1
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)
// The sign bit decides: 0x80004005 becomes negative as a 32-bit HRESULT and counts as failed,
// while S_FALSE (1) counts as success. Code that must tell S_OK from S_FALSE has to compare the
// value itself.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_UNSUPPORTED_TYPE 1630L

// A marker value, not a real window. The cast through LONG_PTR widens -3 with its sign to full
// pointer width, so comparisons must use this same macro.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
// Carries a 16-bit number in a pointer. The result is not text, so a function taking such a name
// must check for a small value before reading characters through it.
#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))))
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define LOWORD(value) (static_cast<WORD>(static_cast<ULONG_PTR>(value) & 0xffff))
#define HIWORD(value) (static_cast<WORD>((static_cast<ULONG_PTR>(value) >> 16) & 0xffff))
// Packs two 16-bit halves and undoes with LOWORD and HIWORD: MAKELPARAM(800, 600) is 0x02580320,
// which splits back into 800 and 600. The halves come back unsigned, so a negative coordinate such
// as -8 reads as 65528 until it is cast to a signed 16-bit type.
#define MAKELPARAM(low, high)                                                                                          \
    (static_cast<LPARAM>(                                                                                              \
        static_cast<DWORD>((static_cast<WORD>(low)) | (static_cast<DWORD>(static_cast<WORD>(high)) << 16))))

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_FONTCHANGE 0x001D
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_TIMER 0x0113
#define WM_PARENTNOTIFY 0x0210
#define WM_DPICHANGED 0x02E0
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#define WM_APP 0x8000

#define WA_INACTIVE 0
#define WA_ACTIVE 1

// Window and class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define CW_USEDEFAULT static_cast<int>(0x80000000u)

#define GWLP_USERDATA (-21)
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002

// Keyboard
#define HC_ACTION 0
#define WH_KEYBOARD_LL 13
// These are bits of KBDLLHOOKSTRUCT::flags and can be combined, so test them with a mask: 0x90
// means an injected key that is being released.
#define LLKHF_EXTENDED 0x01
#define LLKHF_INJECTED 0x10
#define LLKHF_ALTDOWN 0x20
#define LLKHF_UP 0x80
#define VK_TAB 0x09
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SNAPSHOT 0x2C
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_F4 0x73
// Low-level keyboard hooks on Windows report the left and right codes, not the neutral VK_SHIFT,
// VK_CONTROL or VK_MENU, so a hook that tests for modifiers must look for both sides.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

// Registry
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define REG_SZ 1
#define REG_DWORD 4
// The filter bits are not the REG_ type numbers but 1 shifted by them: REG_SZ is 1 and gives 0x2,
// REG_DWORD is 4 and gives 0x10. RegGetValueW takes these in flags and reports the plain REG_
// number through type.
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_DWORD 0x00000010

// Display affinity
#define WDA_NONE 0x00000000
#define WDA_MONITOR 0x00000001
// Contains the WDA_MONITOR bit (0x11 & 0x01 is 1), so affinities must be compared for equality,
// not tested with a mask.
#define WDA_EXCLUDEFROMCAPTURE 0x00000011

// Console, COM, Media Foundation
#define ATTACH_PARENT_PROCESS (static_cast<DWORD>(-1))
#define COINIT_APARTMENTTHREADED 0x2
#define MF_VERSION 0x00020070
#define MFSTARTUP_LITE 0x1

// Text conversion
#define CP_UTF8 65001
#define WC_ERR_INVALID_CHARS 0x00000080

// DPI
#define USER_DEFAULT_SCREEN_DPI 96
// MDT_DEFAULT shares the value 0 with MDT_EFFECTIVE_DPI, so a switch cannot have a case for both.
enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2, MDT_DEFAULT = 0 };

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// By the Win32 rules GetMessageW returns 0 once it takes WM_QUIT, whose wParam is the code given
// to PostQuitMessage, and -1 on error. A loop must therefore test for a result above 0, not merely
// non-zero.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using HOOKPROC = LRESULT (*)(int, WPARAM, LPARAM);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// The lParam of WM_NCCREATE and WM_CREATE points to this. lpCreateParams is the last argument of
// CreateWindowExW, the usual way to hand an object pointer to a window procedure. The height comes
// before the width and y before x, so positional initialisers are easy to swap.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct KBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

// user32: classes and windows
ATOM RegisterClassW(const WNDCLASSW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Returns the previous value, so 0 can mean either failure or an earlier value of 0; callers who
// care clear the last error first and read it afterwards.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
HWND SetParent(HWND child, HWND newParent);
HWND GetParent(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
BOOL ShowWindow(HWND window, int command);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);

// user32: messages
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exitCode);

// user32: keyboard, hooks, clipboard, display affinity
SHORT GetAsyncKeyState(int key);
HHOOK SetWindowsHookExW(int hookId, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// A hook procedure passes on what it does not handle by returning this call's result; a non-zero
// result from a low-level keyboard hook swallows the key.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
BOOL CloseClipboard();
BOOL SetWindowDisplayAffinity(HWND window, DWORD affinity);
BOOL GetWindowDisplayAffinity(HWND window, DWORD* affinity);

// kernel32
HMODULE GetModuleHandleW(LPCWSTR moduleName);
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
BOOL AttachConsole(DWORD processId);
BOOL AllocConsole();
BOOL IsDebuggerPresent();
LPWSTR GetCommandLineW();
HLOCAL LocalFree(HLOCAL memory);
DWORD GetLastError();
void SetLastError(DWORD error);
// Returns 0 on failure. With multiByteLength 0 it writes nothing and returns the size needed, so
// callers usually call twice. A wideLength of -1 means the text is zero-terminated, and the
// terminator is then part of the count. For CP_UTF8 both trailing pointers must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteLength,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// C runtime pieces of the Windows CRT
std::size_t wcsnlen(const WCHAR* text, std::size_t maxLength);
int freopen_s(std::FILE** result, const char* path, const char* mode, std::FILE* stream);
int _fileno(std::FILE* stream);
int _dup2(int from, int to);
int _putenv_s(const char* name, const char* value);

// shell32
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

// advapi32
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD dataSize);

// dwmapi, shcore
HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);

// ole32, mfplat
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Balances each CoInitializeEx that succeeded, S_FALSE included. After RPC_E_CHANGED_MODE it must
// not be called, since that call initialised nothing.
void CoUninitialize();
HRESULT MFStartup(DWORD version, DWORD flags);
HRESULT MFShutdown();
