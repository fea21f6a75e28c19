/*
 * Fills the window manager interface where no window exists: ensureInitialized throws, the other
 * overrides do nothing, and the state queries answer false.
 */
#pragma once

#include "plugins/PluginRegistry.h"
#include "plugins/window_manager/WindowManager.h"

namespace vexa {

// For an engine without a view: there is no window to manage.
class NullWindowManager : public WindowManager {
public:
    void ensureInitialized() override { throw PluginError("the window manager has no window"); }
    // The callback is dropped without being run.
    void waitUntilReadyToShow(std::function<void()>) override {}
    void show() override {}
    void focus() override {}
    bool isFocused() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void setAlwaysOnTop(bool) override {}
    bool isAlwaysOnTop() const override { return false; }
    void destroy() override {}
    // The listener is discarded, so 0 identifies no registration and removeListener has nothing to
    // undo.
    int addListener(Listener) override { return 0; }
    void removeListener(int) override {}
};

} // namespace vexa
