/*
 * Awaits one still picture, then passes its bytes by value to a thread-pool job, so the decoding
 * needs nothing from the camera.
 */
#include "screens/qr_scanner/FrameReader.h"

#include "plugins/camera/CameraService.h"
#include "services/QrDecoderService.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace vexa {

QCoro::Task<std::optional<QString>> readCodeFromCamera(Camera& camera)
{
    const QByteArray picture = co_await camera.takePicture();
    co_return co_await QtConcurrent::run(
        [](const QByteArray& bytes) { return QrDecoderService::instance().decodeFromBytes(bytes); }, picture);
}

} // namespace vexa
