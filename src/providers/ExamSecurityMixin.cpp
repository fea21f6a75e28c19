#include "providers/ExamSecurityMixin.h"

#include "plugins/window_manager/WindowManager.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace vexa {

ExamSecurityMixin::ExamSecurityMixin(WindowManager& windowManager)
    : _windowManager(windowManager)
{
}

ExamSecurityMixin::~ExamSecurityMixin()
{
    stopMonitoring();
}

void ExamSecurityMixin::startMonitoring()
{
    if (_monitoring)
        return;
    _monitoring = true;
    _switchPending = false;
    _away = false;
    _watching = std::make_shared<int>(0);
    if (qGuiApp)
        _lifecycle = QObject::connect(
            qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationInactive || state == Qt::ApplicationSuspended)
                    unlessOurWindowTakesOver([this, state] { didChangeAppLifecycleState(state); });
                else if (state == Qt::ApplicationActive)
                    _away = false;
            });
    _listenerId = _windowManager.addListener([this](const QString& event) { onWindowEvent(event); });
}

void ExamSecurityMixin::stopMonitoring()
{
    if (!_monitoring)
        return;
    _monitoring = false;
    _watching.reset();
    QObject::disconnect(_lifecycle);
    _windowManager.removeListener(_listenerId);
    _listenerId = 0;
}

void ExamSecurityMixin::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // Suspended is the toolkit's "paused"; hidden and active raise nothing.
    if (state == Qt::ApplicationInactive || state == Qt::ApplicationSuspended)
        onViolationDetected(QString::fromLatin1(kAppSwitch));
}

void ExamSecurityMixin::onWindowBlur()
{
    onViolationDetected(QString::fromLatin1(kAppSwitch));
}

void ExamSecurityMixin::onWindowLeaveFullScreen()
{
    onViolationDetected(QString::fromLatin1(kFullscreenExit));
}

void ExamSecurityMixin::onWindowEvent(const QString& event)
{
    if (event == QLatin1String(WindowManager::kBlur)) {
        unlessOurWindowTakesOver([this] { onWindowBlur(); });
    } else if (event == QLatin1String(WindowManager::kFocus)) {
        _away = false;
    } else if (event == QLatin1String(WindowManager::kLeaveFullScreen)) {
        onWindowLeaveFullScreen();
    } else if (event == QLatin1String(WindowManager::kSessionInactive)) {
        // Another console or user session is on screen: our window keeps its focus meanwhile, so
        // nothing settles; it counts at once, once.
        if (!_away) {
            _away = true;
            onWindowBlur();
        }
    } else if (event == QLatin1String(WindowManager::kSessionActive)) {
        _away = false;
    }
}

} // namespace vexa

namespace vexa {

// Our own top-level windows (the violation warning, the submit confirmation) take the focus from
// the exam window, and on X11 the toolkit reports the program inactive until the new window's
// focus arrives. Only a focus that has not come back to one of our windows once that has settled
// is a switch to another program.
void ExamSecurityMixin::unlessOurWindowTakesOver(std::function<void()> raise)
{
    if (_switchPending || _away)
        return; // the same switch, seen by another source
    _switchPending = true;
    const std::weak_ptr<int> watching = _watching;
    QTimer::singleShot(kSettleMs, qGuiApp, [this, watching, raise = std::move(raise)] {
        if (watching.expired())
            return;
        _switchPending = false;
        const QWindow* focused = QGuiApplication::focusWindow();
        if (focused && focused->isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive)
            return;
        _away = true;
        raise();
    });
}

} // namespace vexa
