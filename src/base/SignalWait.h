#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexa {

namespace detail {

template <typename... Args>
struct SignalValue {
    using type = std::tuple<std::remove_cvref_t<Args>...>;
};
template <typename Arg>
struct SignalValue<Arg> {
    using type = std::remove_cvref_t<Arg>;
};

template <typename Signal>
struct SignalTraits;
template <typename Sender, typename... Args>
struct SignalTraits<void (Sender::*)(Args...)> {
    using Value = typename SignalValue<Args...>::type;
};

// The part of a wait that may outlive the wait itself. It is the context object of every
// connection the wait makes, so a delivery that was queued before the wait ended reaches this
// object (or is dropped with it), never the awaiter's frame, which may be gone by then; and it
// takes the first of them only.
template <typename Value>
class SignalWaitState final : public QObject {
public:
    explicit SignalWaitState(std::coroutine_handle<> waiter)
        : _waiter(waiter)
    {
    }

    void end(std::optional<Value> value)
    {
        if (_ended)
            return;
        _ended = true;
        _value = std::move(value);
        release();
        // Resuming may end the coroutine and free the awaiter; nothing of it is touched after.
        if (auto waiter = std::exchange(_waiter, {}))
            waiter.resume();
    }

    // The coroutine went away while waiting: whatever is still queued finds no one to resume.
    void abandon()
    {
        _ended = true;
        _waiter = {};
        release();
    }

    void hold(QMetaObject::Connection connection) { _connections.push_back(std::move(connection)); }
    bool ended() const { return _ended; }
    std::optional<Value> take() { return std::exchange(_value, std::nullopt); }

private:
    void release()
    {
        for (const auto& connection : _connections)
            QObject::disconnect(connection);
        _connections.clear();
        for (QObject* child : children())
            if (auto* timer = qobject_cast<QTimer*>(child))
                timer->stop();
        deleteLater();
    }

    std::coroutine_handle<> _waiter;
    std::optional<Value> _value;
    std::vector<QMetaObject::Connection> _connections;
    bool _ended = false;
};

} // namespace detail

// co_await on the next emission of `signal` by `sender`: the value it carried (a tuple for several
// arguments, an empty tuple for none), or nothing when the time-out passed first or `sender` was
// destroyed while waiting (or before). The coroutine is resumed from the event loop, never inside
// the emit. Unlike QCoro's signal awaiter, a signal emitted twice before the loop runs, a time-out
// racing the signal or the sender's death cannot reach a finished wait.
template <typename Sender, typename Signal>
class SignalWait {
public:
    using Value = typename detail::SignalTraits<Signal>::Value;
    using State = detail::SignalWaitState<Value>;

    SignalWait(Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> timeout)
        : _sender(sender)
        , _signal(signal)
        , _timeout(timeout)
    {
    }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    SignalWait(SignalWait&& other) noexcept = default;
    SignalWait& operator=(SignalWait&&) = delete;
    ~SignalWait()
    {
        if (_state && !_state->ended())
            _state->abandon();
    }

    bool await_ready() const noexcept { return _sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto* state = new State(waiter);
        _state = state;
        connectTo(state, std::make_index_sequence<std::tuple_size_v<ArgsTuple>>{});
        state->hold(QObject::connect(
            _sender.data(), &QObject::destroyed, state, [state] { state->end(std::nullopt); }, Qt::QueuedConnection));
        if (_timeout) {
            auto* timer = new QTimer(state);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, state, [state] { state->end(std::nullopt); });
            timer->start(*_timeout);
        }
    }

    std::optional<Value> await_resume() { return _state ? _state->take() : std::nullopt; }

private:
    template <typename S>
    struct ArgsOf;
    template <typename C, typename... Args>
    struct ArgsOf<void (C::*)(Args...)> {
        using type = std::tuple<std::remove_cvref_t<Args>...>;
    };
    using ArgsTuple = typename ArgsOf<Signal>::type;

    template <std::size_t... I>
    void connectTo(State* state, std::index_sequence<I...>)
    {
        state->hold(QObject::connect(
            _sender.data(), _signal, state,
            [state](const std::tuple_element_t<I, ArgsTuple>&... args) {
                if constexpr (sizeof...(I) == 1)
                    state->end(std::optional<Value>(std::in_place, args...));
                else
                    state->end(std::optional<Value>(std::in_place, Value(args...)));
            },
            Qt::QueuedConnection));
    }

    QPointer<Sender> _sender;
    Signal _signal;
    std::optional<std::chrono::milliseconds> _timeout;
    QPointer<State> _state;
};

template <typename Sender, typename Signal>
SignalWait<Sender, Signal> waitForSignal(Sender* sender, Signal signal)
{
    return {sender, signal, std::nullopt};
}

template <typename Sender, typename Signal>
SignalWait<Sender, Signal> waitForSignal(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
{
    return {sender, signal, timeout};
}

} // namespace vexa
