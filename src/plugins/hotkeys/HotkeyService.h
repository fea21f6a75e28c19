#pragma once

#include <QString>
#include <Qt>
#include <functional>

namespace vexa {

// A system-wide hot key: registered with the operating system, so it fires (and is consumed) even
// while another program's window has the focus.
struct HotKey {
    Qt::Key key = Qt::Key_unknown; // letters, digits, F1-F12, Tab, Space, Escape, Return
    Qt::KeyboardModifiers modifiers;
    QString identifier; // unique per hot key; unregistering names it
};

class HotkeyService {
public:
    static constexpr const char* kPluginName = "hotkeys";

    virtual ~HotkeyService() = default;

    // Registers `hotKey`; `onKeyDown` runs on the UI thread at every press. Registering an
    // identifier again replaces the earlier registration. Raises PluginError when the system
    // refuses (another program holds the combination, a key that cannot be grabbed).
    virtual void registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) = 0;
    // Unknown identifiers are ignored.
    virtual void unregisterHotKey(const QString& identifier) = 0;
    virtual void unregisterAll() = 0;
    virtual bool isRegistered(const QString& identifier) const = 0;
};

} // namespace vexa
