#pragma once

// What the host tells the application about its kiosk measures. It goes through the process
// environment, which the host and the application library share without any engine call.

#include <cstdlib>
#include <string_view>

namespace vexa {

inline constexpr char kKeyboardFilterVariable[] = "VEXA_KEYBOARD_FILTER";
inline constexpr char kKeyboardFilterMissing[] = "missing";

// True when the host runs without its desktop-wide keyboard filter: Alt+Tab, the Windows keys and
// Print Screen then reach the desktop, and the exam list should say so.
inline bool keyboardFilterMissing()
{
    const char* value = std::getenv(kKeyboardFilterVariable);
    return value != nullptr && std::string_view(value) == kKeyboardFilterMissing;
}

} // namespace vexa
