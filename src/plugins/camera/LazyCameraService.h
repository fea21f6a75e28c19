#pragma once

#include "plugins/camera/CameraService.h"

#include <QLibrary>
#include <QString>

#include <mutex>

namespace vexa {

// For a platform without camera support, or a camera module that does not load.
class NullCameraService : public CameraService {
public:
    QList<CameraDescription> availableCameras() override { return {}; }
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;
};

// The cameras of the camera module (QtCameraService in data/camera beside the program), loaded when
// they are first asked for: Qt Multimedia and the audio libraries it links are a dozen libraries
// that no screen before the scanner needs. The module stays loaded once in (its cameras' code).
class LazyCameraService : public CameraService {
public:
    // `modulePath`: the module's file without its platform suffix.
    explicit LazyCameraService(QString modulePath);
    ~LazyCameraService() override;

    QList<CameraDescription> availableCameras() override;
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;

private:
    CameraService& loaded();

    // The readiness check may ask for the cameras' names off the UI thread.
    std::mutex _loading;
    QLibrary _module;
    std::unique_ptr<CameraService> _service;
};

// The module's one entry, "vexa_create_camera_service": a new camera service, owned by the caller.
using CreateCameraService = CameraService* (*)();

} // namespace vexa
