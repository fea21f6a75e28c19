#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vexa::test {

// Thrown when a task did not finish within its bound.
struct TaskTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
void runLoopUntil(const bool& done, int timeoutMs);

// Shared with the capturing coroutine, so a task that finishes after runTask gave up on it
// writes into live memory rather than into runTask's gone stack frame.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Runs `task` on an event loop to its end and returns its value, or rethrows its exception.
// QCoro 0.8's waitFor() swallows exceptions, hence this helper. A task still running after
// `timeoutMs` makes it throw TaskTimeout; the task itself is left to finish on later loops.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto out = std::make_shared<detail::Outcome<T>>();
    auto wrapper = detail::capture<T>(std::move(task), out);
    detail::runLoopUntil(out->done, timeoutMs);
    if (!out->done)
        throw TaskTimeout("task did not finish in time");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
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
