#pragma once

#include "plugins/hotkeys/HotkeyService.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <map>

struct xcb_connection_t;
typedef struct _XDisplay Display;

namespace vexa {

// System-wide hot keys on X11: a passive key grab on the root window, so the X server hands the
// key to us (and not to the focused window) whoever has the focus.
class X11HotkeyService : public QObject, public HotkeyService, public QAbstractNativeEventFilter {
public:
    X11HotkeyService(xcb_connection_t* connection, Display* display);
    ~X11HotkeyService() override;

    void registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) override;
    void unregisterHotKey(const QString& identifier) override;
    void unregisterAll() override;
    bool isRegistered(const QString& identifier) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        std::function<void()> onKeyDown;
    };

    std::uint8_t keycodeFor(Qt::Key key) const;
    void ungrab(const Grab& grab);

    xcb_connection_t* _connection;
    Display* _display;
    std::uint32_t _root = 0;
    std::map<QString, Grab> _grabs;
};

} // namespace vexa
