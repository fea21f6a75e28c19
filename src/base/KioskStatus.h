#pragma once

// What the host tells the application about its kiosk measures. It goes through the process
// environment, which the host and the application library share without any engine call.

#include <cstdlib>
#include <string_view>

namespace vexa {

inline constexpr char kKeyboardFilterVariable[] = "VEXA_KEYBOARD_FILTER";
inline constexpr char kKeyboardFilterMissing[] = "missing";
inline constexpr char kCaptureExclusionVariable[] = "VEXA_CAPTURE_EXCLUSION";
inline constexpr char kCaptureExclusionMissing[] = "missing";
// Set by whichever part ends the program by the proctor's keys, to the way out ("exit_chord",
// "close_key"): a running exam records it.
inline constexpr char kLeftByVariable[] = "VEXA_LEFT_BY";
// Set by the application when the school set a proctor code: the host's exit chord then leaves the
// asking to the application instead of ending the program itself.
inline constexpr char kProctorCodeVariable[] = "VEXA_PROCTOR_CODE";

// True when the host runs without its desktop-wide keyboard filter: Alt+Tab, the Windows keys and
// Print Screen then reach the desktop, and the exam list should say so.
inline bool keyboardFilterMissing()
{
    const char* value = std::getenv(kKeyboardFilterVariable);
    return value != nullptr && std::string_view(value) == kKeyboardFilterMissing;
}

// True when the host's window could not be excluded from screen capture: a recording or a screen
// share can show the exam.
inline bool captureExclusionMissing()
{
    const char* value = std::getenv(kCaptureExclusionVariable);
    return value != nullptr && std::string_view(value) == kCaptureExclusionMissing;
}

// True when leaving asks for the proctor code.
inline bool proctorCodeSet()
{
    return std::getenv(kProctorCodeVariable) != nullptr;
}

// The way the proctor's keys ended the program; empty when they did not.
inline std::string_view kioskLeftBy()
{
    const char* value = std::getenv(kLeftByVariable);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

} // namespace vexa
