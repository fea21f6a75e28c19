#pragma once

// Controls of the simulated desktop for the tests: set up monitors, registry, clipboard and
// system switches, inject keys through the low-level hook chain, and read back what the host did.

#include "SimWin32.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexa::sim {

struct Monitor {
    RECT area;
    UINT dpi;
};

// Everything back to a fresh desktop: one 1920x1080 monitor at 96 DPI, no windows, no hooks, an
// empty registry and clipboard, every switch at its working default, empty call log.
void reset();

void setMonitors(std::vector<Monitor> monitors);

void setRegistryDword(const std::u16string& subKey, const std::u16string& value, DWORD data);
void setRegistryString(const std::u16string& subKey, const std::u16string& value, const std::u16string& data);
void removeRegistryValue(const std::u16string& subKey, const std::u16string& value);

// DWM attributes written to a window, in order: (attribute, 4-byte value).
std::vector<std::pair<DWORD, std::int32_t>> dwmAttributeWrites(HWND window);

// Switches for systems and situations that differ from the default.
void setCaptureExclusionSupported(bool supported);
void setDisplayAffinityFails(bool fails);
void setWindowCreationFails(bool fails);
void setHookInstallationFails(bool fails);
void setClassRegistrationFails(bool fails);
void setComStartupResult(HRESULT result);
void setMediaFoundationStartupResult(HRESULT result);
void setClipboardLockedByOtherProcess(bool locked);
void setNonClientScalingAvailable(bool available);
void setParentConsole(bool present);
void setDebuggerPresent(bool present);
void setConsoleReopenFails(bool fails);
void setCommandLine(const std::u16string& commandLine);
void setCommandLineSplitFails(bool fails);

void setClipboardText(const std::u16string& text);
std::optional<std::u16string> clipboardText();
int clipboardOpenCount();

// Windows known to the desktop.
std::vector<HWND> liveWindows();
std::u16string windowClassName(HWND window);
std::u16string windowTitle(HWND window);
DWORD windowStyle(HWND window);
bool classRegistered(const std::u16string& className);
struct ClassInfo {
    UINT style;
    int iconResource;
    int cursorResource;
    bool hasBackground;
    bool hasMenu;
    int extraBytes;
    HINSTANCE instance;
};
std::optional<ClassInfo> registeredClass(const std::u16string& className);
std::vector<HWND> nonClientScaledWindows();
// Sizes of the frame around the client area of a top-level overlapped window.
inline constexpr LONG kFrameSide = 8;
inline constexpr LONG kFrameTop = 31;

// Notable system calls in order ("MFStartup", "SetWindowsHookExW", "UnhookWindowsHookEx", ...),
// with the window procedure's view of the same run.
const std::vector<std::string>& calls();
void clearCalls();
bool called(const std::string& name);

// Message loop: when the queue is empty GetMessageW runs the idle handler, which may inject keys or
// post messages; when it returns false (or there is none) the loop would wait forever, which the
// simulation reports as a stall (GetMessageW returns -1 and stalled() becomes true).
void setIdleHandler(std::function<bool()> handler);
bool stalled();
// Dispatches every queued message without waiting (for tests that do not run the loop).
void pumpMessages();
std::optional<int> postedQuitCode();

// Keyboard. The async key state is what GetAsyncKeyState reports; an injected event that passes
// the hook chain updates it and reaches the focused window, as on the real desktop.
void setKeyHeld(DWORD virtualKey, bool held);
enum class Injected { passed, swallowed };
// The message is WM_SYSKEY* while Alt is held (or for Alt itself) and Control is not, as the
// system chooses it; LLKHF_ALTDOWN is set while Alt is held.
Injected injectKey(DWORD virtualKey, bool down);
Injected injectRaw(UINT message, DWORD virtualKey, DWORD flags);
struct DeliveredKey {
    HWND window;
    UINT message;
    DWORD virtualKey;
};
const std::vector<DeliveredKey>& deliveredKeys();
int installedHookCount();
// GetAsyncKeyState calls so far.
int keyStateQueries();

} // namespace vexa::sim
