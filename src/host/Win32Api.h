#pragma once

// The one place that picks the desktop the host talks to: the real Win32 API on Windows, the tests'
// simulated desktop elsewhere, so the host's logic runs in the tests here unchanged. Off Windows only
// the tests build the host; their vexa_host_sim target puts SimWin32.h on the include path.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dwmapi.h>
#include <io.h>
#include <mfapi.h>
#include <objbase.h>
#include <shellapi.h>

// UTF-16 literal of the platform's wide character type.
#define VEXA_WIDE(text) L##text
#else
#include "SimWin32.h"

#define VEXA_WIDE(text) u##text
#endif
