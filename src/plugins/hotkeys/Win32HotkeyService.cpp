/*
 * Registers hot keys with Windows and runs their handlers when WM_HOTKEY arrives. Each
 * registration gets a number, stored under its identifier, and the message brings that number
 * back. Both message entry points hand it to fire(), which looks up the handler and reports
 * whether the message was ours.
 */
#include "plugins/hotkeys/Win32HotkeyService.h"

#include "plugins/PluginRegistry.h"
#include "plugins/Win32TopLevel.h"
#include "plugins/hotkeys/HotkeyKeys.h"

#include <QCoreApplication>
#include <QDebug>
#include <windows.h>

namespace vexa {

namespace {

UINT win32Modifiers(Qt::KeyboardModifiers modifiers)
{
    // Without MOD_NOREPEAT, holding the keys down would fire the handler again at each
    // auto-repeat.
    UINT mask = MOD_NOREPEAT;
    if (modifiers.testFlag(Qt::ShiftModifier))
        mask |= MOD_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        mask |= MOD_CONTROL;
    if (modifiers.testFlag(Qt::AltModifier))
        mask |= MOD_ALT;
    if (modifiers.testFlag(Qt::MetaModifier))
        mask |= MOD_WIN;
    return mask;
}

} // namespace

Win32HotkeyService::Win32HotkeyService(QWidget* view)
    : _view(view)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

Win32HotkeyService::~Win32HotkeyService()
{
    unregisterAll();
    // At shutdown the application object may already be gone.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void* Win32HotkeyService::topLevelWindow() const
{
    return win32TopLevel(_view);
}

void Win32HotkeyService::registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown)
{
    // Comes first, so an identifier whose new registration fails ends up unregistered, not with
    // its old keys.
    unregisterHotKey(hotKey.identifier);
    const UINT virtualKey = hotkeys::win32VirtualKey(hotKey.key);
    if (virtualKey == 0)
        throw PluginError("hot key " + hotKey.identifier.toStdString() + ": unsupported key");
    HWND window = static_cast<HWND>(topLevelWindow());
    // Numbers are not reused, so a WM_HOTKEY still queued for a removed hot key matches nothing in
    // fire().
    const int id = ++_lastId;
    if (!RegisterHotKey(window, id, win32Modifiers(hotKey.modifiers), virtualKey)) {
        throw PluginError("hot key " + hotKey.identifier.toStdString() + ": RegisterHotKey failed (error " +
                          std::to_string(GetLastError()) + "; another program holds the combination)");
    }
    _registeredOn = window;
    _registrations[hotKey.identifier] = Registration{id, std::move(onKeyDown)};
    // For the school's IT staff: the combination is held desktop-wide by this program.
    qInfo().noquote() << QStringLiteral("[hotkeys] RegisterHotKey %1: registered").arg(hotKey.identifier);
}

void Win32HotkeyService::unregisterHotKey(const QString& identifier)
{
    const auto it = _registrations.find(identifier);
    if (it == _registrations.end())
        return;
    UnregisterHotKey(static_cast<HWND>(_registeredOn), it->second.id);
    // unregisterAll passes a reference to this entry's own key, so `identifier` must not be read
    // after the erase.
    _registrations.erase(it);
}

void Win32HotkeyService::unregisterAll()
{
    // Each pass removes the first entry; a range loop would be left with an invalid iterator.
    while (!_registrations.empty())
        unregisterHotKey(_registrations.begin()->first);
}

bool Win32HotkeyService::isRegistered(const QString& identifier) const
{
    return _registrations.count(identifier) != 0;
}

bool Win32HotkeyService::fire(std::uintptr_t id)
{
    for (const auto& [identifier, registration] : _registrations) {
        if (static_cast<std::uintptr_t>(registration.id) == id) {
            // A copy, because the handler may unregister its own hot key and so destroy the stored
            // function while it runs. Returning straight afterwards also keeps the loop off an
            // erased entry.
            std::function<void()> handler = registration.onKeyDown;
            if (handler)
                handler();
            return true;
        }
    }
    return false;
}

bool Win32HotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    // A WM_HOTKEY with an unknown number is not consumed and goes on to Qt.
    if (msg->message != WM_HOTKEY || !fire(static_cast<std::uintptr_t>(msg->wParam)))
        return false;
    if (result)
        *result = 0;
    return true;
}

// A value means the message was handled, with 0 as its result; nullopt leaves it to the caller.
std::optional<std::intptr_t> Win32HotkeyService::handleTopLevelMessage(unsigned message, std::uintptr_t wparam)
{
    if (message == WM_HOTKEY && fire(wparam))
        return 0;
    return std::nullopt;
}

} // namespace vexa
