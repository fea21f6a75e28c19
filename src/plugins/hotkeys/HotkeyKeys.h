#pragma once

#include "plugins/hotkeys/HotkeyService.h"

#include <cstdint>

namespace vexa::hotkeys {

// The platform's code of `key`, or 0 for a key a hot key cannot use.
std::uint32_t x11Keysym(Qt::Key key);
std::uint32_t win32VirtualKey(Qt::Key key);

} // namespace vexa::hotkeys
