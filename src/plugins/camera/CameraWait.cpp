#include "plugins/camera/CameraWait.h"

#include <QCoroTimer>

namespace vexa {

CameraWait::CameraWait(QObject* watched)
    : _watched(watched)
{
    _wake.setSingleShot(true);
    // Wakes through the event loop: resuming inside the camera's destructor would run the caller
    // while the camera is half gone.
    if (watched)
        QObject::connect(watched, &QObject::destroyed, &_wake, [this] { _wake.start(0); });
}

void CameraWait::finish()
{
    _finished = true;
    _wake.start(0);
}

QCoro::Task<CameraWait::Outcome> CameraWait::wait(std::chrono::milliseconds bound)
{
    if (!_finished && !_watched.isNull()) {
        // The bound is the wake timer's own interval; finish() and the camera's end restart it at
        // zero. (Awaiting QTimer::timeout as a signal trips UBSan: its private argument is null.)
        _wake.start(bound);
        co_await qCoro(_wake).waitForTimeout();
    }
    if (_finished)
        co_return Outcome::finished;
    co_return _watched.isNull() ? Outcome::gone : Outcome::timedOut;
}

} // namespace vexa
