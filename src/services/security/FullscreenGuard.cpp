#include "services/security/FullscreenGuard.h"

#include "plugins/window_manager/NullWindowManager.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>

namespace vexa {

FullscreenGuard::FullscreenGuard(WindowManager* windowManager, AltTabControl altTab)
    : _none(windowManager ? nullptr : std::make_unique<NullWindowManager>())
    , _windowManager(windowManager ? windowManager : _none.get())
    , _altTab(std::move(altTab))
{
}

FullscreenGuard::~FullscreenGuard() = default;

WindowManager& FullscreenGuard::windowManager() const
{
    return *_windowManager;
}

namespace {
// What was copied before the exam does not come into it, and nothing of the exam goes out with
// the student.
void emptyClipboard()
{
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    QClipboard* clipboard = gui ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return;
    // Taken over first, then let go: clearing what another program owns would ask that program
    // for its formats and wait on it.
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard->supportsSelection())
            continue;
        clipboard->setMimeData(new QMimeData, mode);
        clipboard->clear(mode);
    }
    qInfo().noquote() << "[FullscreenGuard] clipboard emptied";
}
} // namespace

QCoro::Task<> FullscreenGuard::enterExamMode()
{
    WindowManager& window = *_windowManager;
    emptyClipboard();
    window.setKeepAwake(true);
    window.setFullScreen(true);
    window.setPreventClose(true);
    window.setAlwaysOnTop(true);
    if (_altTab.block) {
        try {
            co_await _altTab.block();
        } catch (...) {
            _altTabRefused = true;
            throw;
        }
    }
}

QCoro::Task<> FullscreenGuard::exitExamMode()
{
    WindowManager& window = *_windowManager;
    emptyClipboard();
    window.setKeepAwake(false);
    window.setPreventClose(false);
    window.setAlwaysOnTop(false);
    if (_altTab.unblock)
        co_await _altTab.unblock();
}

} // namespace vexa
