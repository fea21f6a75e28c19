#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vexa::test {

// Thrown when a task did not finish within its bound.
struct TaskTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
void runLoopUntil(const bool& done, int timeoutMs);

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error, bool& done)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
} // namespace detail

// Runs `task` on an event loop to its end and returns its value, or rethrows its exception.
// QCoro 0.8's waitFor() swallows exceptions, hence this helper.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::capture<T>(std::move(task), value, error, done);
    detail::runLoopUntil(done, timeoutMs);
    if (!done)
        throw TaskTimeout("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 30000)
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::captureVoid(std::move(task), error, done);
    detail::runLoopUntil(done, timeoutMs);
    if (!done)
        throw TaskTimeout("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
}

// Spins the event loop for `ms` milliseconds (lets timers and replies run).
void spinFor(int ms);

// Spins the event loop until `predicate` holds or `timeoutMs` passes; returns the last value.
template <typename Pred>
bool spinUntil(Pred predicate, int timeoutMs = 10000)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!predicate()) {
        if (!deadline.isActive())
            return predicate();
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace vexa::test
