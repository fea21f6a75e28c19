#pragma once

#include <QMetaObject>
#include <QString>
#include <Qt>
#include <functional>
#include <memory>

namespace vexa {

class WindowManager;

// The lockdown watch of a running exam: the application's lifecycle and the window manager's
// events (the login session leaving the screen among them), turned into violations "app_switch"
// and "fullscreen_exit" delivered to onViolationDetected. One switch to another program is one "app_switch", however
// many of the window's blur and the lifecycle changes it brings; the next counts once our window had the focus again.
class ExamSecurityMixin {
public:
    static constexpr const char* kAppSwitch = "app_switch";
    static constexpr const char* kFullscreenExit = "fullscreen_exit";
    // How long a focus loss may take to land in one of our own windows before it counts.
    static constexpr int kSettleMs = 450;

    explicit ExamSecurityMixin(WindowManager& windowManager);
    virtual ~ExamSecurityMixin();
    ExamSecurityMixin(const ExamSecurityMixin&) = delete;
    ExamSecurityMixin& operator=(const ExamSecurityMixin&) = delete;

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return _monitoring; }

    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void onWindowBlur();
    void onWindowLeaveFullScreen();

protected:
    virtual void onViolationDetected(const QString& type) = 0;

private:
    void onWindowEvent(const QString& event);
    void unlessOurWindowTakesOver(std::function<void()> raise);

    WindowManager& _windowManager;
    bool _monitoring = false;
    bool _switchPending = false; // a focus loss is settling
    bool _away = false;          // raised for this switch; cleared when the focus is back
    QMetaObject::Connection _lifecycle;
    int _listenerId = 0;
    std::shared_ptr<int> _watching; // pending checks of a stopped watch see it expired
};

} // namespace vexa
