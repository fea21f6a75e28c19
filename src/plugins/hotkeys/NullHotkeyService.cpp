/*
 * Keeps the identifiers of hot keys without grabbing a key and drops their handlers, warning on
 * the first registration only.
 */
#include "plugins/hotkeys/NullHotkeyService.h"

#include <QDebug>
#include <QGuiApplication>

namespace vexa {

void NullHotkeyService::registerHotKey(const HotKey& hotKey, std::function<void()>)
{
    if (!_warned) {
        _warned = true;
        qWarning().noquote() << "[hotkeys] system-wide hot keys are not available on the"
                             << QGuiApplication::platformName() << "platform";
    }
    _identifiers.insert(hotKey.identifier);
}

} // namespace vexa
