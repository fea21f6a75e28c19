#include "services/security/HotkeyGuard.h"

#include "services/security/ExamLeaveLog.h"
#include "services/security/KioskExit.h"

#include "plugins/window_manager/WindowManager.h"
#include "vexa/BuildSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QWindow>

namespace vexa {

namespace {

Qt::Key letterKey(char letter)
{
    // Qt's codes for the letter keys equal upper-case ASCII, so 'q' becomes 'Q' (0x51), which is
    // Qt::Key_Q. Other characters pass through unchanged.
    const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
    return static_cast<Qt::Key>(upper);
}

} // namespace

Qt::Key HotkeyGuard::armingKey()
{
    return letterKey(build::kExitChordArmKey);
}

Qt::Key HotkeyGuard::exitKey()
{
    return letterKey(build::kExitChordExitKey);
}

Qt::Key HotkeyGuard::closeAppKey()
{
    return letterKey(build::kCloseAppKey);
}

HotkeyGuard::HotkeyGuard(HotkeyService* hotkeys, WindowManager* windowManager, QObject* parent)
    : QObject(parent)
    , altTabHotKey{Qt::Key_Tab, Qt::AltModifier, QStringLiteral("vexa_alt_tab")}
    , closeAppHotKey{closeAppKey(), Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
                     QStringLiteral("vexa_close_app")}
    , _hotkeys(hotkeys)
    , _windowManager(windowManager)
{
}

QCoro::Task<> HotkeyGuard::registerCloseAppShortcut()
{
    setupGlobalKeyboardListeners();
    if (!_hotkeys)
        co_return;
    try {
        WindowManager* windowManager = _windowManager;
        _hotkeys->registerHotKey(closeAppHotKey, [windowManager] {
            if (windowManager)
                KioskExit::leave(QString::fromLatin1(ExamLeaveLog::kCloseKey),
                                 [windowManager] { windowManager->destroy(); });
        });
    } catch (...) {
        // The program runs on without the hot key; the host's keyboard filter still has the chord.
    }
    co_return;
}

void HotkeyGuard::setupGlobalKeyboardListeners()
{
    if (_listening || !QCoreApplication::instance())
        return;
    // Set only once an application object exists, so a call made too early can be repeated; later
    // calls do not install the filter twice.
    _listening = true;
    QCoreApplication::instance()->installEventFilter(this);
}

QCoro::Task<> HotkeyGuard::blockAltTab()
{
    if (_altTabBlocked)
        co_return;
    _altTabBlocked = true;
    // The empty handler is enough: holding the combination is what keeps it from acting.
    if (_hotkeys)
        _hotkeys->registerHotKey(altTabHotKey, [] {});
}

QCoro::Task<> HotkeyGuard::unblockAltTab()
{
    if (!_altTabBlocked)
        co_return;
    _altTabBlocked = false;
    if (_hotkeys)
        _hotkeys->unregisterHotKey(altTabHotKey.identifier);
}

bool HotkeyGuard::_handleHardwareKeyEvent(const QKeyEvent& event)
{
    if (event.type() == QEvent::KeyRelease) {
        if (!event.isAutoRepeat() && event.key() == Qt::Key_Control)
            _exitChordArmed = false;
        return false;
    }
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    if (!event.modifiers().testFlag(Qt::ControlModifier)) {
        _exitChordArmed = false;
        return false;
    }
    if (event.key() == armingKey()) {
        _exitChordArmed = true;
        return false;
    }
    if (event.key() == exitKey() && _exitChordArmed) {
        if (WindowManager* windowManager = _windowManager)
            KioskExit::leave(QString::fromLatin1(ExamLeaveLog::kExitChord),
                             [windowManager] { windowManager->destroy(); });
        return true;
    }
    return false;
}

bool HotkeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    // A key event reaches the window first and then each widget on its way up; the window sees
    // each one exactly once.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType())
        return _handleHardwareKeyEvent(*static_cast<QKeyEvent*>(event));
    return false;
}

} // namespace vexa
