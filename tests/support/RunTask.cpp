/*
 * Spins nested Qt event loops, either until a caller's flag turns true or for a fixed time.
 */
#include "support/RunTask.h"

namespace vexa::test::detail {

void runLoopUntil(const bool& done, int timeoutMs)
{
    if (done)
        return;
    QEventLoop loop;
    QTimer poll;
    // Nothing signals when `done` changes, so the loop re-reads it every millisecond.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vexa::test::detail

namespace vexa::test {

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vexa::test
