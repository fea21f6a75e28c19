#pragma once

#include <QVariant>
#include <QWidget>
#include <coroutine>
#include <memory>
#include <vector>

namespace vexa {

class VexaClientApp;

// One page of the navigation history (see VexaClientApp). A screen is "still shown" from the
// moment it is pushed until it leaves the history, whether it is on top or covered by another.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(QWidget* parent = nullptr);
    ~Screen() override;

    // The shell this screen was pushed onto, or null before that.
    VexaClientApp* app() const { return _app; }
    // The "still shown" check a screen makes after every wait.
    bool isShown() const { return _inHistory; }

    // Leaves the history with `result` (whoever pushed it with pushForResult() gets it).
    void finish(QVariant result = {});

Q_SIGNALS:
    // Emitted once, when the screen leaves the history; an empty value when it was removed
    // without a result (replaced, cleared, closed).
    void finished(QVariant result);

protected:
    // Runs once, when the screen enters the history (app() is set from here on): the place to
    // subscribe to the shell's state objects.
    virtual void attached() {}
    // Runs once, after the screen's first frame has been drawn.
    virtual void afterFirstFrame() {}
    void paintEvent(QPaintEvent* event) override;

private:
    friend class VexaClientApp;
    friend class ScreenResult;
    struct Waiter {
        std::coroutine_handle<> handle;
        QVariant result;
    };
    void leave(const QVariant& result);

    std::vector<std::shared_ptr<Waiter>> _waiters;

    VexaClientApp* _app = nullptr;
    bool _inHistory = false;
    bool _firstFramePainted = false;
};

// co_await ScreenResult(screen): the value the screen leaves the history with. The waiter resumes
// from the event loop, never inside the navigation call that made the screen leave, and also
// when the screen is deleted meanwhile.
class ScreenResult {
public:
    explicit ScreenResult(Screen* screen);
    bool await_ready() const noexcept { return _ready; }
    void await_suspend(std::coroutine_handle<> handle);
    QVariant await_resume() const { return _waiter->result; }

private:
    Screen* _screen;
    bool _ready;
    std::shared_ptr<Screen::Waiter> _waiter = std::make_shared<Screen::Waiter>();
};

} // namespace vexa
