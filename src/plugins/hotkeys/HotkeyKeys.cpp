/*
 * Translates a Qt key into the code under which X11 or Windows knows it. Both functions take the
 * same path: letters and digits by value, function keys by offset, the rest from one shared table,
 * and 0 for a key found nowhere.
 */
#include "plugins/hotkeys/HotkeyKeys.h"

namespace vexa::hotkeys {

namespace {

struct KeyCodes {
    Qt::Key key;
    std::uint32_t keysym;
    std::uint32_t virtualKey;
};

// A new named key needs both codes, because each platform's function reads its own column of the
// row.
constexpr KeyCodes kNamedKeys[] = {
    {Qt::Key_Tab, 0xff09, 0x09},    {Qt::Key_Space, 0x0020, 0x20}, {Qt::Key_Escape, 0xff1b, 0x1b},
    {Qt::Key_Return, 0xff0d, 0x0d}, {Qt::Key_Print, 0xff61, 0x2c}, {Qt::Key_Delete, 0xffff, 0x2e},
};

const KeyCodes* named(Qt::Key key)
{
    for (const KeyCodes& entry : kNamedKeys) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

bool isLetterOrDigit(Qt::Key key)
{
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

} // namespace

// Letters and digits share their ASCII code with both systems' codes.
std::uint32_t x11Keysym(Qt::Key key)
{
    if (isLetterOrDigit(key))
        return static_cast<std::uint32_t>(key);
    // Function keys are numbered consecutively: F5 gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0xffbe + static_cast<std::uint32_t>(key - Qt::Key_F1);
    const KeyCodes* entry = named(key);
    return entry ? entry->keysym : 0;
}

std::uint32_t win32VirtualKey(Qt::Key key)
{
    if (isLetterOrDigit(key))
        return static_cast<std::uint32_t>(key);
    // The same offset from another base: F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + static_cast<std::uint32_t>(key - Qt::Key_F1);
    const KeyCodes* entry = named(key);
    return entry ? entry->virtualKey : 0;
}

} // namespace vexa::hotkeys
