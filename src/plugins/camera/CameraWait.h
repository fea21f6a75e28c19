#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace vexa {

// One wait for a camera's answer (started, picture taken, failed). It lives in the waiting
// coroutine, not in the camera: a camera destroyed while someone waits ends the wait at once
// instead of leaving the caller suspended for ever, and every wait has a bound.
class CameraWait {
public:
    enum class Outcome { finished, gone, timedOut };

    // `watched`: the camera part whose destruction ends the wait.
    explicit CameraWait(QObject* watched);
    CameraWait(const CameraWait&) = delete;
    CameraWait& operator=(const CameraWait&) = delete;

    // Context for the connections whose handlers call finish(); they end with the wait.
    QObject* context() { return &_wake; }
    void finish();
    bool watchedGone() const { return _watched.isNull(); }

    QCoro::Task<Outcome> wait(std::chrono::milliseconds bound);

private:
    QTimer _wake;
    QPointer<QObject> _watched;
    bool _finished = false;
};

} // namespace vexa
