#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

namespace vexa {

class WindowManager;

// Exam mode of the application window: full screen, close held back, always on top, and Alt+Tab
// swallowed. Leaving exam mode keeps full screen: the program runs full screen throughout.
class FullscreenGuard {
public:
    // The Alt+Tab block, supplied by the hot-key guard.
    struct AltTabControl {
        std::function<QCoro::Task<>()> block;
        std::function<QCoro::Task<>()> unblock;
    };

    // Over `windowManager` (null: no window, nothing happens to one) with the Alt+Tab block of
    // `altTab` (empty: nothing blocked).
    explicit FullscreenGuard(WindowManager* windowManager = nullptr, AltTabControl altTab = {});
    FullscreenGuard(const FullscreenGuard&) = delete;
    FullscreenGuard& operator=(const FullscreenGuard&) = delete;
    ~FullscreenGuard();

    WindowManager& windowManager() const;

    // Each step completes before the next; an error of the window manager or the hot-key
    // service ends the sequence and reaches the caller.
    QCoro::Task<> enterExamMode();
    QCoro::Task<> exitExamMode();

    // The Alt+Tab block was refused once in this run (another program holds the combination): the
    // proctor has to know.
    bool altTabRefused() const { return _altTabRefused; }

private:
    std::unique_ptr<WindowManager> _none;
    WindowManager* _windowManager;
    AltTabControl _altTab;
    bool _altTabRefused = false;
};

} // namespace vexa
