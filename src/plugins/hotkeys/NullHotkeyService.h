#pragma once

#include "plugins/hotkeys/HotkeyService.h"

#include <QSet>

namespace vexa {

// For a display without global key grabs (Wayland, off screen): registrations are kept so that
// unregistering stays consistent, and never fire. Said once on the console.
class NullHotkeyService : public HotkeyService {
public:
    void registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) override;
    void unregisterHotKey(const QString& identifier) override { _identifiers.remove(identifier); }
    void unregisterAll() override { _identifiers.clear(); }
    bool isRegistered(const QString& identifier) const override { return _identifiers.contains(identifier); }

private:
    QSet<QString> _identifiers;
    bool _warned = false;
};

} // namespace vexa
