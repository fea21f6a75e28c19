#include "plugins/camera/LazyCameraService.h"

#include "plugins/PluginRegistry.h"

#include <QDebug>

namespace vexa {

QCoro::Task<std::unique_ptr<Camera>> NullCameraService::open(CameraDescription camera, ResolutionPreset)
{
    throw PluginError("no camera support on this platform (" + camera.name.toStdString() + ")");
    co_return std::unique_ptr<Camera>();
}

LazyCameraService::LazyCameraService(QString modulePath)
    : _module(std::move(modulePath))
{
}

// The module is not unloaded: a camera or a wait of its code may still be about.
LazyCameraService::~LazyCameraService() = default;

CameraService& LazyCameraService::loaded()
{
    const std::lock_guard lock(_loading);
    if (_service)
        return *_service;
    auto create = reinterpret_cast<CreateCameraService>(_module.resolve("vexa_create_camera_service"));
    if (create)
        _service.reset(create());
    if (!_service) {
        qWarning().noquote() << "[camera] the camera module did not load, so no camera is offered:"
                             << _module.errorString();
        _service = std::make_unique<NullCameraService>();
    }
    return *_service;
}

QList<CameraDescription> LazyCameraService::availableCameras()
{
    return loaded().availableCameras();
}

QCoro::Task<std::unique_ptr<Camera>> LazyCameraService::open(CameraDescription camera, ResolutionPreset preset)
{
    return loaded().open(std::move(camera), preset);
}

} // namespace vexa
