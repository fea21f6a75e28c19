#pragma once

#include "plugins/camera/CameraService.h"

namespace vexa {

// Cameras through Qt Multimedia (Media Foundation on Windows, GStreamer or FFmpeg elsewhere). Built
// into the camera module (data/camera), which the program loads when a camera is first asked for
// (LazyCameraService), so Qt Multimedia and its audio libraries stay out of every start.
class QtCameraService : public CameraService {
public:
    QList<CameraDescription> availableCameras() override;
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;
};

} // namespace vexa
