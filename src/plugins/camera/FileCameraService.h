#pragma once

#include "plugins/camera/CameraService.h"

#include <QString>
#include <QStringList>

namespace vexa {

// Cameras whose frames are the pictures of a folder, in name order, one after another: one camera
// per folder that exists. They let QR login run end to end without hardware (tests, demos); chosen
// by VEXA_FAKE_CAMERA_DIR (several folders separated like PATH).
class FileCameraService : public CameraService {
public:
    // `frameIntervalMs`: how long each picture stays the current frame.
    explicit FileCameraService(QString folder, int frameIntervalMs = 1000);
    explicit FileCameraService(QStringList folders, int frameIntervalMs = 1000);

    QList<CameraDescription> availableCameras() override;
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override;

private:
    QStringList _folders;
    int _frameIntervalMs;
};

} // namespace vexa
