#pragma once

#include "plugins/camera/CameraService.h"

namespace vexa {

// Cameras through Qt Multimedia (Media Foundation on Windows, GStreamer or FFmpeg elsewhere).
class QtCameraService : public CameraService {
public:
    QList<CameraDescription> availableCameras() override;
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;
};

// For a platform without camera support.
class NullCameraService : public CameraService {
public:
    QList<CameraDescription> availableCameras() override { return {}; }
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;
};

} // namespace vexa
