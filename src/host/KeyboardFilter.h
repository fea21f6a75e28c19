#pragma once

// The kiosk measures of the host: the desktop-wide low-level keyboard filter and the capture
// protection of the top-level window.

#include "host/Win32Api.h"

namespace vexa::host {

// The installed filter's hook handle; null while none is installed.
extern HHOOK keyboardHook;
// Control and the arming key have been seen; the exit key now ends the program.
extern bool exitChordArmed;

LRESULT CALLBACK keyboardFilter(int code, WPARAM message, LPARAM event);

// Excludes the window from screen capture, or limits it to the monitor where exclusion is missing.
void applyCaptureProtection(HWND window);

} // namespace vexa::host
