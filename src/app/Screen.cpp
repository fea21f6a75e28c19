/*
 * Ends a screen's stay in the history and runs its first-frame hook. finish() asks the shell to
 * remove the screen, while destruction calls leave() directly; leave() stores the result in each
 * waiter and queues its coroutine on the event loop.
 */
#include "app/Screen.h"

#include "app/VexaClientApp.h"

#include <QCoreApplication>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace vexa {

Screen::Screen(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
}

Screen::~Screen()
{
    leave({});
}

void Screen::finish(QVariant result)
{
    if (_app && _inHistory)
        _app->remove(this, std::move(result));
}

void Screen::leave(const QVariant& result)
{
    if (!_inHistory)
        return;
    // Cleared first, so a repeated call, such as the destructor's after an ordinary exit, returns
    // above and finished() is not emitted twice.
    _inHistory = false;
    for (const auto& waiter : std::exchange(_waiters, {})) {
        // The queued lambda shares ownership of the waiter, so the result outlives the screen.
        waiter->result = result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter->handle.resume(); }, Qt::QueuedConnection);
    }
    Q_EMIT finished(result);
}

ScreenResult::ScreenResult(Screen* screen)
    : _screen(screen)
    , _ready(!screen || !screen->isShown())
{
}

void ScreenResult::await_suspend(std::coroutine_handle<> handle)
{
    _waiter->handle = handle;
    _screen->_waiters.push_back(_waiter);
}

void Screen::paintEvent(QPaintEvent* event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
    if (!_firstFramePainted) {
        _firstFramePainted = true;
        // After this paint has reached the screen, not inside it.
        QTimer::singleShot(0, this, [this] {
            if (_inHistory)
                afterFirstFrame();
        });
    }
}

} // namespace vexa
