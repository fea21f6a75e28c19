#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

class QWidget;

namespace vexa {

enum class LensDirection { front, back, external };
enum class ResolutionPreset { low, medium, high, max };

// The names diagnostic reports use. Inline: the application library reads them without linking
// the plug-ins.
inline const char* lensDirectionName(LensDirection direction)
{
    switch (direction) {
    case LensDirection::front:
        return "front";
    case LensDirection::back:
        return "back";
    case LensDirection::external:
        break;
    }
    return "external";
}

inline const char* resolutionPresetName(ResolutionPreset preset)
{
    switch (preset) {
    case ResolutionPreset::low:
        return "low";
    case ResolutionPreset::medium:
        return "medium";
    case ResolutionPreset::high:
        return "high";
    case ResolutionPreset::max:
        break;
    }
    return "max";
}

struct CameraDescription {
    QString id;
    QString name;
    LensDirection lensDirection = LensDirection::external;
    int sensorOrientation = 0; // degrees; 0 where the platform does not say
};

// An opened camera. Destroying it releases the device.
class Camera {
public:
    virtual ~Camera() = default;
    virtual CameraDescription description() const = 0;
    virtual ResolutionPreset preset() const = 0;
    // A live preview of the camera, owned by `parent`.
    virtual QWidget* createPreview(QWidget* parent) = 0;
    // Takes a still picture; its bytes in a format recognisable by content (JPEG or PNG). Raises
    // PluginError when the camera cannot deliver one within a few seconds.
    virtual QCoro::Task<QByteArray> takePicture() = 0;
};

class CameraService {
public:
    static constexpr const char* kPluginName = "camera";

    virtual ~CameraService() = default;
    // The cameras present now; empty on a computer without one.
    virtual QList<CameraDescription> availableCameras() = 0;
    // Opens `camera` at `preset` with audio off. Raises PluginError when it does not open.
    virtual QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) = 0;
};

} // namespace vexa
