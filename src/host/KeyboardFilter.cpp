#include "host/KeyboardFilter.h"

#include "base/KioskStatus.h"
#include "vexa/BuildSettings.h"

#include <cstdio>

#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

namespace vexa::host {

HHOOK keyboardHook = nullptr;
bool exitChordArmed = false;

namespace {

// Letters' virtual-key codes are their upper-case ASCII codes.
constexpr DWORD kArmKey = static_cast<unsigned char>(build::kExitChordArmKey);
constexpr DWORD kExitKey = static_cast<unsigned char>(build::kExitChordExitKey);
// Lower-case settings must not compile: 'q' is 0x71, which as a virtual-key code means F2.
static_assert(kArmKey >= 'A' && kArmKey <= 'Z' && kExitKey >= 'A' && kExitKey <= 'Z');
static_assert(kArmKey != kExitKey, "the exit chord needs two different letters");

constexpr DWORD kKeyS = 0x53;
constexpr DWORD kKeyG = 0x47;

bool held(int virtualKey)
{
    // The high bit means the key is down now; the low bit, about earlier presses, is masked out.
    return (static_cast<unsigned short>(GetAsyncKeyState(virtualKey)) & 0x8000u) != 0;
}

void wipeClipboard()
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// Tab alone passes but Alt+Tab does not; Ctrl+Shift+Escape is caught because Control is enough for
// Escape. The Windows keys are swallowed by themselves, whatever else is held.
bool swallows(DWORD key, bool control, bool alt, bool shift, bool windows)
{
    switch (key) {
    case VK_TAB:
    case VK_F4:
        return alt;
    case VK_LWIN:
    case VK_RWIN:
        return true;
    case VK_ESCAPE:
        return alt || control;
    case kKeyS:
        return windows && shift;
    case kKeyG:
        return windows;
    default:
        return false;
    }
}

} // namespace

// Runs for every key event of the desktop while the host waits for messages: a few key-state
// reads, no allocation, no waiting.
LRESULT CALLBACK keyboardFilter(int code, WPARAM message, LPARAM event)
{
    if (code != HC_ACTION)
        return CallNextHookEx(keyboardHook, code, message, event);

    const auto* keyEvent = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
    const DWORD key = keyEvent->vkCode;
    const bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool keyUp = message == WM_KEYUP || message == WM_SYSKEYUP;
    const bool control = held(VK_CONTROL);
    const bool alt = (keyEvent->flags & LLKHF_ALTDOWN) != 0 || held(VK_MENU);

    if (!control) {
        exitChordArmed = false;
    } else if (keyDown) {
        if (key == kArmKey) {
            exitChordArmed = true;
        } else if (key == kExitKey && exitChordArmed && !proctorCodeSet()) {
            // A running exam records how it was left as the program ends.
            _putenv_s(kLeftByVariable, "exit_chord");
            PostQuitMessage(0);
            return 1;
        }
        // With a proctor code the exit key goes on to the application, which asks for the code.
    }
    // The key-up of Control disarms whatever the key state reports at this moment.
    if (keyUp && (key == VK_CONTROL || key == VK_LCONTROL || key == VK_RCONTROL))
        exitChordArmed = false;

    const bool shift = held(VK_SHIFT);
    const bool windows = held(VK_LWIN) || held(VK_RWIN);

    if (key == VK_SNAPSHOT) {
        wipeClipboard();
        return 1;
    }
    if (swallows(key, control, alt, shift, windows))
        return 1;
    return CallNextHookEx(keyboardHook, code, message, event);
}

void applyCaptureProtection(HWND window)
{
    if (SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE))
        return;
    // The exam list tells the proctor.
    _putenv_s(kCaptureExclusionVariable, kCaptureExclusionMissing);
    // For the school's IT staff: which protection this machine really has.
    const bool monitorOnly = SetWindowDisplayAffinity(window, WDA_MONITOR) != 0;
    std::fputs(monitorOnly ? "[vexa_client] Capture exclusion is not available on this system; "
                             "falling back to WDA_MONITOR (captures show the window black).\n"
                           : "[vexa_client] Capture exclusion is not available on this system; "
                             "falling back to WDA_MONITOR was refused too: the window can be captured.\n",
               stdout);
    std::fflush(stdout);
}

} // namespace vexa::host
