#pragma once

#include "plugins/camera/CameraService.h"

#include <QString>

namespace vexa {

// A camera whose frames are the pictures of a folder, in name order, one after another. It lets
// QR login run end to end without hardware (tests, demos); chosen by VEXA_FAKE_CAMERA_DIR.
class FileCameraService : public CameraService {
public:
    // `frameIntervalMs`: how long each picture stays the current frame.
    explicit FileCameraService(QString folder, int frameIntervalMs = 1000);

    QList<CameraDescription> availableCameras() override;
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;

private:
    QString _folder;
    int _frameIntervalMs;
};

} // namespace vexa
