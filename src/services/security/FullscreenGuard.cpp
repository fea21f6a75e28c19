#include "services/security/FullscreenGuard.h"

#include "plugins/window_manager/NullWindowManager.h"

namespace vexa {

FullscreenGuard::FullscreenGuard()
    : _none(std::make_unique<NullWindowManager>())
    , _windowManager(_none.get())
{
}

FullscreenGuard& FullscreenGuard::instance()
{
    static FullscreenGuard guard;
    return guard;
}

void FullscreenGuard::configure(WindowManager* windowManager, AltTabControl altTab)
{
    _windowManager = windowManager ? windowManager : _none.get();
    _altTab = std::move(altTab);
}

WindowManager& FullscreenGuard::windowManager() const
{
    return *_windowManager;
}

QCoro::Task<> FullscreenGuard::enterExamMode()
{
    WindowManager& window = *_windowManager;
    window.setFullScreen(true);
    window.setPreventClose(true);
    window.setAlwaysOnTop(true);
    if (_altTab.block)
        co_await _altTab.block();
}

QCoro::Task<> FullscreenGuard::exitExamMode()
{
    WindowManager& window = *_windowManager;
    window.setPreventClose(false);
    window.setAlwaysOnTop(false);
    if (_altTab.unblock)
        co_await _altTab.unblock();
}

} // namespace vexa
