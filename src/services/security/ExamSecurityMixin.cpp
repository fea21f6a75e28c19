#include "services/security/ExamSecurityMixin.h"

#include "plugins/window_manager/WindowManager.h"

#include <QGuiApplication>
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
    if (qGuiApp)
        _lifecycle = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
                                      [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });
    _listenerId = _windowManager.addListener([this](const QString& event) { onWindowEvent(event); });
}

void ExamSecurityMixin::stopMonitoring()
{
    if (!_monitoring)
        return;
    _monitoring = false;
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
        // Our own top-level windows (the violation warning, the submit confirmation) take the
        // focus from the exam window; only a focus that left the program is a switch.
        const QWindow* focused = QGuiApplication::focusWindow();
        if (focused && focused->isVisible())
            return;
        onWindowBlur();
    } else if (event == QLatin1String(WindowManager::kLeaveFullScreen)) {
        onWindowLeaveFullScreen();
    }
}

} // namespace vexa
