#pragma once

#include "plugins/hotkeys/HotkeyService.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>

namespace vexa {

// System-wide hot keys on Windows: RegisterHotKey on the top-level window. WM_HOTKEY reaches us
// through Qt's native event filter when Qt pumps the message, or through the engine's top-level
// message delegate when the host's own loop dispatches it.
class Win32HotkeyService : public QObject, public HotkeyService, public QAbstractNativeEventFilter {
public:
    explicit Win32HotkeyService(QWidget* view);
    ~Win32HotkeyService() override;

    void registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) override;
    void unregisterHotKey(const QString& identifier) override;
    void unregisterAll() override;
    bool isRegistered(const QString& identifier) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // For the engine's top-level message delegate.
    std::optional<std::intptr_t> handleTopLevelMessage(unsigned message, std::uintptr_t wparam);

private:
    struct Registration {
        int id = 0;
        std::function<void()> onKeyDown;
    };

    void* topLevelWindow() const;
    bool fire(std::uintptr_t id);

    QPointer<QWidget> _view;
    void* _registeredOn = nullptr;
    std::map<QString, Registration> _registrations;
    int _lastId = 0;
};

} // namespace vexa
