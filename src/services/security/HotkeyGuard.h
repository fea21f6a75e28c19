#pragma once

#include "plugins/hotkeys/HotkeyService.h"

#include <QCoroTask>
#include <QObject>

class QKeyEvent;

namespace vexa {

class WindowManager;

// The application's share of the keyboard lockdown: Alt+Tab swallowed as a system-wide hot key
// during an exam, the close-app hot key (Control+Alt+Shift+key) for the whole run, and the exit
// chord (Control held: arming key, then exit key) on every key event the application receives.
// Both the hot key and the chord destroy the window, which ends the program.
class HotkeyGuard : public QObject {
    Q_OBJECT
public:
    // Without a hot-key service hot keys are skipped; without a window manager the chord cannot
    // close.
    HotkeyGuard(HotkeyService* hotkeys, WindowManager* windowManager, QObject* parent = nullptr);

    // Never fails: a hot key the system refuses leaves the program without it.
    QCoro::Task<> registerCloseAppShortcut();
    // Sees every key event of the application before any control does.
    void setupGlobalKeyboardListeners();
    // Errors of the hot-key service reach the caller; the flag is set first either way.
    QCoro::Task<> blockAltTab();
    QCoro::Task<> unblockAltTab();

    // True when the event is consumed.
    bool _handleHardwareKeyEvent(const QKeyEvent& event);

    const HotKey altTabHotKey;
    const HotKey closeAppHotKey;
    bool altTabBlocked() const { return _altTabBlocked; }
    bool exitChordArmed() const { return _exitChordArmed; }

    static Qt::Key armingKey();
    static Qt::Key exitKey();
    static Qt::Key closeAppKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HotkeyService* _hotkeys;
    WindowManager* _windowManager;
    bool _altTabBlocked = false;
    bool _exitChordArmed = false;
    bool _listening = false;
};

} // namespace vexa
