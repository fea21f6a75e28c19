#pragma once

#include <QString>
#include <functional>

namespace vexa {

// The application's top-level window, whoever created it. Operations apply at once where the
// platform allows and otherwise when the window is shown; platform refusals raise PluginError.
class WindowManager {
public:
    static constexpr const char* kPluginName = "window_manager";

    // Events delivered to listeners.
    static constexpr const char* kBlur = "blur";
    static constexpr const char* kFocus = "focus";
    static constexpr const char* kEnterFullScreen = "enter-full-screen";
    static constexpr const char* kLeaveFullScreen = "leave-full-screen";
    static constexpr const char* kMinimize = "minimize";
    static constexpr const char* kRestore = "restore";
    static constexpr const char* kMaximize = "maximize";
    static constexpr const char* kUnmaximize = "unmaximize";
    static constexpr const char* kClose = "close";
    static constexpr const char* kResize = "resize";
    static constexpr const char* kMove = "move";
    // The program's login session left the screen (a text console, another user) or came back.
    static constexpr const char* kSessionInactive = "session-inactive";
    static constexpr const char* kSessionActive = "session-active";

    using Listener = std::function<void(const QString& event)>;

    virtual ~WindowManager() = default;

    virtual void ensureInitialized() = 0;
    // Runs `callback` once, on the UI thread, when the window may be shown (at once when it
    // already may).
    virtual void waitUntilReadyToShow(std::function<void()> callback) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual bool isFocused() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isFullScreen() const = 0;
    // While on, a close request from the title bar or the system is held back (listeners still
    // hear "close").
    virtual void setPreventClose(bool on) = 0;
    virtual bool isPreventClose() const = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual bool isAlwaysOnTop() const = 0;
    // Destroys the window, whatever prevent-close says; the host ends the program with it.
    virtual void destroy() = 0;
    // While on, the PC neither sleeps nor locks or blanks its screen for being idle. Best effort:
    // where the desktop offers no way, nothing happens.
    virtual void setKeepAwake(bool on) { (void)on; }

    virtual int addListener(Listener listener) = 0;
    virtual void removeListener(int id) = 0;
};

} // namespace vexa
