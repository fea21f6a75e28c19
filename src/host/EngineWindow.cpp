/*
 * Puts the engine's view into a Win32 window and ties the life of the engine to that window. Once
 * the native window exists, onWindowCreated builds the engine and its controller, registers the
 * plug-ins, attaches the view and asks for a frame; the callback for that frame makes the window
 * visible. While the controller exists, messages go to the engine first and reach the base window
 * only when it gives no answer.
 */
#include "host/EngineWindow.h"

#include "host/PluginRegistrations.h"

#include <utility>

namespace vexa::host {

EngineWindow::EngineWindow(engine::EngineProject project)
    : _project(std::move(project))
{
}

// When the base destructor calls destroyWindow(), virtual calls no longer reach this class, so the
// controller has to be released here.
EngineWindow::~EngineWindow()
{
    releaseViewController();
}

bool EngineWindow::onWindowCreated()
{
    if (!Win32Window::onWindowCreated())
        return false;

    const RECT frame = clientRect();
    _viewController.reset(engine::createViewController(frame.right - frame.left, frame.bottom - frame.top,
                                                       engine::createEngine(_project)));
    engine::Engine* engine = _viewController ? engine::controllerEngine(_viewController.get()) : nullptr;
    if (engine == nullptr || engine::viewNativeWindow(_viewController.get()) == nullptr)
        return false;

    registerPlugins(engine);
    attachContent(static_cast<HWND>(engine::viewNativeWindow(_viewController.get())));
    // Set before forceRedraw() so that the requested frame cannot be drawn without showing the
    // window.
    engine::setNextFrameCallback(
        engine, [](void* self) { static_cast<EngineWindow*>(self)->showWindow(); }, this);
    engine::forceRedraw(_viewController.get());
    return true;
}

void EngineWindow::onWindowDestroyed()
{
    releaseViewController();
}

void EngineWindow::releaseViewController()
{
    // The field is cleared first: messages sent while the engine shuts down (the view's end is
    // announced to this window) must not reach the dying engine.
    if (_viewController)
        std::exchange(_viewController, nullptr).reset();
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // An answer of 0 is still an answer: only an empty optional lets the message continue.
    if (_viewController) {
        if (const auto result = engine::offerTopLevelMessage(_viewController.get(), window, message, wparam, lparam))
            return static_cast<LRESULT>(*result);
    }
    if (message == WM_FONTCHANGE && _viewController)
        engine::reloadSystemFonts(engine::controllerEngine(_viewController.get()));
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

void registerPlugins(engine::Engine* engine)
{
    plugins::registerNativePlugins(engine);
}

} // namespace vexa::host
