#pragma once

// The host window with the UI engine's view as its content: registers the native plug-ins, shows
// itself once the engine has drawn its first frame, and lets the engine see every top-level
// message first.

#include "engine/EngineHost.h"
#include "host/Win32Window.h"

#include <memory>

namespace vexa::host {

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(engine::EngineProject project);
    ~EngineWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    void releaseViewController();

    struct ControllerDeleter {
        void operator()(engine::ViewController* controller) const { engine::destroyViewController(controller); }
    };

    engine::EngineProject _project;
    std::unique_ptr<engine::ViewController, ControllerDeleter> _viewController;
};

// Hands each native plug-in the registrar of its name, in the order the application expects.
void registerPlugins(engine::Engine* engine);

} // namespace vexa::host
