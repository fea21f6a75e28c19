#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vexa {

// The thread that owns the local database: its connection and the record cipher are used on it
// alone, and everything that touches the file runs there in the order it was handed over. The
// thread that hands work over (the UI thread) takes a short lock to queue it and never waits for
// the disk or for SQLite's lock; results come back to it through its event loop.
//
// Answer writes are kept apart from other work so that they coalesce: a question's write goes
// at once when that question was last written at least `interval` ago, otherwise when the interval
// is over, with whatever the question holds by then. All writes that are due together share one
// transaction (one commit, one sync). Work handed over after a write runs after it.
class StorageWorker {
public:
    using Clock = std::chrono::steady_clock;

    struct AnswerKey {
        qint64 studentId = 0;
        qint64 quizId = 0;
        qint64 questionId = 0;
        auto operator<=>(const AnswerKey&) const = default;
    };
    struct AnswerWrite {
        AnswerKey key;
        QString answer;
        QByteArray cipherKey; // the cache key the record is encrypted with
        QString createdAt;    // the time of the change, as the database writes times
    };
    // Runs on the handing thread once the write committed (null) or failed (its error).
    using Settled = std::function<void(std::exception_ptr)>;
    // Writes a batch of answers in one transaction, on the storage thread; throws to fail them all.
    using AnswerCommit = std::function<void(const std::vector<AnswerWrite>&)>;

    StorageWorker(std::chrono::milliseconds interval, AnswerCommit commit);
    // Writes what waits, runs what is queued, then ends the thread.
    ~StorageWorker();
    StorageWorker(const StorageWorker&) = delete;
    StorageWorker& operator=(const StorageWorker&) = delete;

    std::chrono::milliseconds interval() const { return _interval; }

    // Runs `job` on the storage thread after every answer write handed over before it.
    void post(std::function<void()> job);
    // Hands one answer over without waiting. `settled` runs once this answer, or a later one of
    // the same question that replaced it before its turn, committed or failed. `urgent`: due now,
    // whatever the interval says (a submission's resend).
    void writeAnswer(AnswerWrite write, Settled settled, bool urgent = false);
    // Makes every waiting answer due now and blocks the caller until the thread is idle, or for
    // `timeout` at most. For the end of the program only. False on time-out.
    bool drain(std::chrono::milliseconds timeout);
    // Drains (bounded by `timeout`) and ends the thread; later work is refused with an error.
    // False when the drain timed out (the thread is then left to finish on its own).
    bool stop(std::chrono::milliseconds timeout);

    // Where results are delivered (lives on the thread that built the worker).
    QObject* home() const { return _home.get(); }
    // Answer transactions committed so far (tests, benchmarks).
    int answerCommits() const;

    // Runs `fn` on the handing thread's event loop (from the storage thread).
    void deliver(std::function<void()> fn) const;
    // Nothing queued, nothing running and no result waiting to be delivered: whatever awaited this
    // thread has resumed (teardown of tests, which must not end a coroutine mid-way).
    bool quiet() const;

private:
    struct Waiting {
        AnswerWrite write;
        std::vector<Settled> settled;
        Clock::time_point due;
        bool forced = false;
    };

    void run();
    void forceAllLocked();

    const std::chrono::milliseconds _interval;
    const AnswerCommit _commit;
    std::unique_ptr<QObject> _home;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<std::function<void()>> _jobs;
    std::map<AnswerKey, Waiting> _answers;
    std::map<AnswerKey, Clock::time_point> _lastStart;
    bool _busy = false;
    bool _stopping = false;
    int _answerCommits = 0;
    mutable std::atomic<int> _undelivered{0};
    std::thread _thread;
};

// Thrown for work handed to a storage thread that has ended (the program is closing).
class StorageStoppedError : public std::runtime_error {
public:
    StorageStoppedError();
};

// co_await StorageCall<T>(worker, fn): runs `fn` on the storage thread and resumes the awaiting
// coroutine on the handing thread with its value or its exception. Keep it in a named local and
// co_await that: GCC 12 destroys the captures of a temporary awaitable made inside the co_await
// expression twice (a corrupted heap in the exam-flow tests).
template <typename T>
class StorageCall {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::coroutine_handle<> handle;
    };

public:
    StorageCall(StorageWorker& worker, std::function<T()> fn)
        : _worker(worker)
        , _fn(std::move(fn))
        , _state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        _state->handle = handle;
        std::shared_ptr<State> state = _state;
        StorageWorker* worker = &_worker;
        try {
            _worker.post([state, worker, fn = std::move(_fn)] {
                try {
                    if constexpr (std::is_void_v<T>) {
                        fn();
                        state->value.emplace();
                    } else {
                        state->value.emplace(fn());
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
                worker->deliver([state] { state->handle.resume(); });
            });
        } catch (...) {
            _state->error = std::current_exception(); // the thread has ended: resume with the error
            return false;
        }
        return true;
    }
    T await_resume()
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*_state->value);
    }

private:
    StorageWorker& _worker;
    std::function<T()> _fn;
    std::shared_ptr<State> _state;
};

// A one-shot outcome a coroutine can co_await: hand callback() to whoever reports it (for example
// StorageWorker::writeAnswer), then co_await the completion. Resumes with the error, if any.
class Completion {
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::coroutine_handle<> handle;
    };

public:
    Completion()
        : _state(std::make_shared<State>())
    {
    }
    std::function<void(std::exception_ptr)> callback() const
    {
        return [state = _state](std::exception_ptr error) {
            if (state->done)
                return;
            state->done = true;
            state->error = std::move(error);
            if (state->handle)
                std::exchange(state->handle, nullptr).resume();
        };
    }
    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> handle) { _state->handle = handle; }
    void await_resume() const
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
    }

private:
    std::shared_ptr<State> _state;
};

} // namespace vexa
