/*
 * Holds hot keys as key grabs on the X root window and runs their handlers from Qt's native
 * events. Registering turns the Qt key into a keycode and a modifier mask and asks the server for
 * one grab per lock-key variant. An incoming key event is matched on the same two values, with the
 * lock bits masked out. The map of grabs is both the record of what to release and the table
 * events are looked up in.
 */
#include "plugins/hotkeys/X11HotkeyService.h"

#include "plugins/PluginRegistry.h"
#include "plugins/hotkeys/HotkeyKeys.h"

#include <QCoreApplication>
#include <X11/Xlib.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace vexa {

namespace {

// Lock and NumLock change the state a key arrives with; the grab must hold under each.
constexpr std::uint16_t kIgnoredVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Must contain each bit x11Modifiers can set, or a hot key using a missing one would never match
// its event.
constexpr std::uint16_t kRelevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Takes Alt as Mod1 and Meta as Mod4, the usual X assignment; the server's modifier map is not
// consulted.
std::uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.testFlag(Qt::AltModifier))
        mask |= XCB_MOD_MASK_1;
    if (modifiers.testFlag(Qt::MetaModifier))
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11HotkeyService::X11HotkeyService(xcb_connection_t* connection, Display* display)
    : _connection(connection)
    , _display(display)
{
    const xcb_setup_t* setup = xcb_get_setup(_connection);
    int screen = display ? DefaultScreen(display) : 0;
    // Counts down to the display's default screen: for screen 1 the first pass lowers the count to
    // 0 and the second takes the root. Without a display it is screen 0.
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it), --screen) {
        if (screen == 0) {
            _root = it.data->root;
            break;
        }
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotkeyService::~X11HotkeyService()
{
    unregisterAll();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Returns 0 for an unsupported key, a missing display, or a keysym that no key of the current
// layout produces.
std::uint8_t X11HotkeyService::keycodeFor(Qt::Key key) const
{
    const std::uint32_t keysym = hotkeys::x11Keysym(key);
    if (keysym == 0 || !_display)
        return 0;
    // X keycodes lie between 8 and 255, so the value fits a byte and 0 is free to mean none.
    return static_cast<std::uint8_t>(XKeysymToKeycode(_display, keysym));
}

void X11HotkeyService::registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown)
{
    unregisterHotKey(hotKey.identifier);
    Grab grab;
    grab.keycode = keycodeFor(hotKey.key);
    grab.modifiers = x11Modifiers(hotKey.modifiers);
    grab.onKeyDown = std::move(onKeyDown);
    if (grab.keycode == 0)
        throw PluginError("hot key " + hotKey.identifier.toStdString() + ": the key has no code on this keyboard");
    for (std::uint16_t variant : kIgnoredVariants) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(_connection, 1, _root, grab.modifiers | variant,
                                                              grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer, so a refusal is known here and not later as a stray error
        // event.
        if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
            const int code = error->error_code;
            std::free(error);
            // Earlier variants may already be granted. Releasing all four gives them back, and an
            // ungrab without a grab does nothing.
            ungrab(grab);
            throw PluginError("hot key " + hotKey.identifier.toStdString() + ": the X server refused the grab (error " +
                              std::to_string(code) + "; another program holds the combination)");
        }
    }
    _grabs[hotKey.identifier] = std::move(grab);
}

void X11HotkeyService::ungrab(const Grab& grab)
{
    for (std::uint16_t variant : kIgnoredVariants)
        xcb_ungrab_key(_connection, grab.keycode, _root, grab.modifiers | variant);
    // A round trip: when unregistering returns, the server has let go and another program may grab.
    std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

void X11HotkeyService::unregisterHotKey(const QString& identifier)
{
    const auto it = _grabs.find(identifier);
    if (it == _grabs.end())
        return;
    // Copied because the erase destroys the entry, and with it `identifier` when unregisterAll
    // passes the entry's own key. The erase precedes the search so that the entry does not find
    // itself.
    const Grab grab = it->second;
    _grabs.erase(it);
    // Another identifier may hold the same combination; keep its grab.
    for (const auto& [other, held] : _grabs) {
        // X does not count grabs: a single ungrab would end the other identifier's hot key too.
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers)
            return;
    }
    ungrab(grab);
}

void X11HotkeyService::unregisterAll()
{
    while (!_grabs.empty())
        unregisterHotKey(_grabs.begin()->first);
}

bool X11HotkeyService::isRegistered(const QString& identifier) const
{
    return _grabs.count(identifier) != 0;
}

bool X11HotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events made with SendEvent; the type is in the lower seven.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release share one layout in xcb, so this cast suits both.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // The grabs are on the root window; key events reported for other windows are ordinary input.
    if (key->event != _root)
        return false;
    // Ctrl+Shift with NumLock on arrives as 4 + 1 + 16 = 21; the mask leaves 5, the value stored
    // in the grab.
    const std::uint16_t modifiers = key->state & kRelevantModifiers;
    std::function<void()> handler;
    bool ours = false;
    for (const auto& [identifier, grab] : _grabs) {
        if (grab.keycode == key->detail && grab.modifiers == modifiers) {
            ours = true;
            // Copied and called after the loop, since the handler may change _grabs. If
            // identifiers share a combination, the first in map order gets the press.
            handler = grab.onKeyDown;
            break;
        }
    }
    // The release belongs to the grab too; nothing else in the program should see either.
    if (ours && type == XCB_KEY_PRESS && handler)
        handler();
    return ours;
}

} // namespace vexa
