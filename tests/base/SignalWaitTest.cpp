#include "base/SignalWait.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vexa;
using namespace std::chrono_literals;

namespace {

class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ping(int value);
    void bare();
    void pair(int number, QString text);
};

// What a waiting coroutine saw; shared, so the test can read it after the coroutine's frame,
// and with it the awaiter, is gone.
struct Seen {
    int resumed = 0;
    std::optional<int> value;
    bool finished = false;
};

// Waits once and ends: its frame (and the awaiter in it) is freed as soon as it has resumed.
QCoro::Task<> waitOnce(Emitter* emitter, std::shared_ptr<Seen> seen, std::optional<std::chrono::milliseconds> timeout)
{
    std::optional<int> value = timeout ? co_await waitForSignal(emitter, &Emitter::ping, *timeout)
                                       : co_await waitForSignal(emitter, &Emitter::ping);
    ++seen->resumed;
    seen->value = value;
    seen->finished = true;
}

// Whatever is still queued arrives, and what was to be deleted later goes, then what that left.
void deliverQueued()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
}

void start(QCoro::Task<> task)
{
    // Dropped at once: a finished coroutine then frees its own frame.
    auto dropped = std::move(task);
}

} // namespace

// Deliveries queued before the loop runs: the first ends the wait, its coroutine runs to its end and
// frees the awaiter, and the second must find nothing of it (ASan reads the freed frame otherwise).
TEST(SignalWait, ASignalEmittedTwiceBeforeTheLoopRunsResumesOnceWithTheFirstValue)
{
    for (const std::optional<std::chrono::milliseconds> timeout : {std::optional<std::chrono::milliseconds>{}, {5s}}) {
        SCOPED_TRACE(timeout ? "with a time-out" : "without a time-out");
        Emitter emitter;
        auto seen = std::make_shared<Seen>();
        start(waitOnce(&emitter, seen, timeout));
        Q_EMIT emitter.ping(1);
        Q_EMIT emitter.ping(2);
        EXPECT_FALSE(seen->finished) << "resumed inside the emit";
        ASSERT_TRUE(test::spinUntil([&] { return seen->finished; }));
        // The second delivery is still on its way; let it arrive.
        Q_EMIT emitter.ping(3);
        deliverQueued();
        EXPECT_EQ(seen->resumed, 1);
        EXPECT_EQ(seen->value, 1);
    }
}

// The sender is destroyed while a coroutine waits on it, with and without a delivery still queued:
// the coroutine is resumed once, with nothing when the signal never came.
TEST(SignalWait, TheSenderGoingFirstResumesTheWaitOnce)
{
    const struct {
        const char* name;
        bool emitBeforeDeath;
        std::optional<std::chrono::milliseconds> timeout;
        std::optional<int> expected;
    } cases[] = {
        {"no signal, no time-out", false, {}, std::nullopt},
        {"no signal, a time-out", false, 30s, std::nullopt},
        {"a signal queued, then the death", true, {}, 7},
        {"a signal queued, then the death, a time-out", true, 30s, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto emitter = std::make_unique<Emitter>();
        auto seen = std::make_shared<Seen>();
        start(waitOnce(emitter.get(), seen, c.timeout));
        if (c.emitBeforeDeath)
            Q_EMIT emitter->ping(7);
        emitter.reset();
        ASSERT_TRUE(test::spinUntil([&] { return seen->finished; }, 10000)) << "the wait never ended";
        deliverQueued();
        EXPECT_EQ(seen->resumed, 1);
        EXPECT_EQ(seen->value, c.expected);
    }
}

TEST(SignalWait, AGoneSenderDoesNotSuspend)
{
    auto seen = std::make_shared<Seen>();
    start(waitOnce(nullptr, seen, std::nullopt));
    EXPECT_TRUE(seen->finished);
    EXPECT_EQ(seen->value, std::nullopt);
}

// The time-out ends the wait; the signal that comes after it, queued or not, reaches no one.
TEST(SignalWait, ATimeOutEndsTheWaitAndALaterSignalFindsNothing)
{
    Emitter emitter;
    auto seen = std::make_shared<Seen>();
    start(waitOnce(&emitter, seen, 1ms));
    ASSERT_TRUE(test::spinUntil([&] { return seen->finished; }));
    Q_EMIT emitter.ping(4);
    deliverQueued();
    EXPECT_EQ(seen->resumed, 1);
    EXPECT_EQ(seen->value, std::nullopt);
}

// Signals of no and of several arguments: the wait yields an empty tuple or all of them.
TEST(SignalWait, CarriesEveryArgument)
{
    Emitter emitter;
    const auto both = [](Emitter* e) -> QCoro::Task<std::optional<std::tuple<int, QString>>> {
        co_return co_await waitForSignal(e, &Emitter::pair);
    };
    const auto none = [](Emitter* e) -> QCoro::Task<bool> {
        const std::optional<std::tuple<>> got = co_await waitForSignal(e, &Emitter::bare);
        co_return got.has_value();
    };
    auto pairTask = both(&emitter);
    auto bareTask = none(&emitter);
    Q_EMIT emitter.pair(2, QStringLiteral("dua"));
    Q_EMIT emitter.bare();
    const auto pair = test::runTask(std::move(pairTask));
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(std::get<0>(*pair), 2);
    EXPECT_EQ(std::get<1>(*pair), QStringLiteral("dua"));
    EXPECT_TRUE(test::runTask(std::move(bareTask)));
}

#include "SignalWaitTest.moc"
