/*
 * Carries out window operations on the top-level widget the view currently sits in, and turns that
 * widget's Qt events into named events for the listeners. The view can move to another top level,
 * so show(), focus() and the setters call watch() first, which takes the event filter and the
 * remembered state along. eventFilter() and the login-session callback both end in emitEvent().
 * Without a window the queries about it answer false, while ensureInitialized() throws.
 */
#include "plugins/window_manager/QtWindowManager.h"

#include "plugins/PluginRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace vexa {

QtWindowManager::QtWindowManager(QWidget* view)
    : _view(view)
    , _session([this](bool active) { emitEvent(active ? kSessionActive : kSessionInactive); })
{
    watch();
    _session.start();
}

QtWindowManager::~QtWindowManager()
{
    if (_watched)
        _watched->removeEventFilter(this);
}

QWidget* QtWindowManager::window() const
{
    return _view ? _view->window() : nullptr;
}

// The host may embed the view after the plug-ins were registered; follow it to its top level.
void QtWindowManager::watch()
{
    QWidget* top = window();
    if (top == _watched)
        return;
    if (_watched)
        _watched->removeEventFilter(this);
    _watched = top;
    if (top) {
        top->installEventFilter(this);
        // The baseline for the next WindowStateChange: without it, a window taken over while
        // already maximized would be announced as maximizing at its first unrelated change.
        _lastState = top->windowState();
    }
}

void QtWindowManager::ensureInitialized()
{
    watch();
    // QWidget::window() gives the view itself while it is not embedded, so this is reached once
    // the view is null or deleted.
    if (!window())
        throw PluginError("the window manager has no window");
}

void QtWindowManager::waitUntilReadyToShow(std::function<void()> callback)
{
    // Ready once the application's first events have run, like a native window after creation.
    QTimer::singleShot(0, this, [this, callback = std::move(callback)] {
        // The view may have been embedded between the request and this turn of the event loop.
        watch();
        callback();
    });
}

void QtWindowManager::show()
{
    watch();
    if (QWidget* top = window())
        top->show();
}

void QtWindowManager::focus()
{
    watch();
    QWidget* top = window();
    if (!top)
        return;
    top->raise();
    top->activateWindow();
    if (_view)
        _view->setFocus(Qt::ActiveWindowFocusReason);
}

bool QtWindowManager::isFocused() const
{
    const QWidget* top = window();
    return top && top->isActiveWindow();
}

void QtWindowManager::setFullScreen(bool on)
{
    watch();
    QWidget* top = window();
    if (!top)
        return;
    // Changes just the full-screen bit: a maximized window goes to Maximized|FullScreen and comes
    // back to Maximized.
    const Qt::WindowStates state = top->windowState();
    top->setWindowState(on ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
}

bool QtWindowManager::isFullScreen() const
{
    const QWidget* top = window();
    return top && top->windowState().testFlag(Qt::WindowFullScreen);
}

void QtWindowManager::setPreventClose(bool on)
{
    watch();
    _preventClose = on;
}

void QtWindowManager::setAlwaysOnTop(bool on)
{
    watch();
    QWidget* top = window();
    if (!top)
        return;
    Qt::WindowFlags flags = top->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (QWindow* handle = top->windowHandle()) {
        // Changing the native window's flags keeps it mapped; QWidget::setWindowFlags would hide it.
        top->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        top->setWindowFlags(flags);
    }
}

bool QtWindowManager::isAlwaysOnTop() const
{
    const QWidget* top = window();
    return top && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// With qApp as context the deletion still runs if this object goes first. If the window goes first
// the QPointer is null, and deleting null does nothing.
void QtWindowManager::destroy()
{
    // Deferred: the caller (a hot-key handler, a key event) is still on the stack.
    QTimer::singleShot(0, qApp, [top = QPointer<QWidget>(window())] { delete top.data(); });
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _watched)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        emitEvent(kFocus);
        break;
    case QEvent::WindowDeactivate:
        emitEvent(kBlur);
        break;
    case QEvent::Resize:
        emitEvent(kResize);
        break;
    case QEvent::Move:
        emitEvent(kMove);
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates now = _watched->windowState();
        const Qt::WindowStates before = _lastState;
        // Stored before the listeners run, so that a listener changing the state again is compared
        // with this state and not the older one.
        _lastState = now;
        const auto changed = [&](Qt::WindowState flag, const char* on, const char* off) {
            if (now.testFlag(flag) != before.testFlag(flag))
                emitEvent(now.testFlag(flag) ? on : off);
        };
        changed(Qt::WindowFullScreen, kEnterFullScreen, kLeaveFullScreen);
        changed(Qt::WindowMinimized, kMinimize, kRestore);
        changed(Qt::WindowMaximized, kMaximize, kUnmaximize);
        break;
    }
    case QEvent::Close:
        // Listeners run before _preventClose is read, so one of them can still decide whether this
        // close goes through.
        emitEvent(kClose);
        if (_preventClose) {
            // Ignoring the event refuses the close; returning true keeps it from the widget's own
            // handler, which could accept it again.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void QtWindowManager::emitEvent(const char* name)
{
    _listeners.notify(QString::fromLatin1(name));
}

} // namespace vexa
