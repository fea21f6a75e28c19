#include "plugins/camera/QtCameraService.h"

#include "plugins/PluginRegistry.h"

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QCoroSignal>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoWidget>
#include <chrono>
#include <cstdlib>

namespace vexa {

const char* lensDirectionName(LensDirection direction)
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

const char* resolutionPresetName(ResolutionPreset preset)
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

namespace {

using namespace std::chrono_literals;

constexpr auto kOpenTimeout = 10s;
constexpr auto kCaptureTimeout = 5s;

// Frame heights of the presets; max takes the largest the camera offers.
int presetHeight(ResolutionPreset preset)
{
    switch (preset) {
    case ResolutionPreset::low:
        return 240;
    case ResolutionPreset::medium:
        return 480;
    case ResolutionPreset::high:
        return 720;
    case ResolutionPreset::max:
        break;
    }
    return 0;
}

QCameraFormat pickFormat(const QCameraDevice& device, ResolutionPreset preset)
{
    QCameraFormat best;
    const int target = presetHeight(preset);
    for (const QCameraFormat& format : device.videoFormats()) {
        const QSize size = format.resolution();
        if (best.isNull()) {
            best = format;
            continue;
        }
        const QSize bestSize = best.resolution();
        const bool better = target == 0 ? size.width() * size.height() > bestSize.width() * bestSize.height()
                                        : std::abs(size.height() - target) < std::abs(bestSize.height() - target);
        if (better)
            best = format;
    }
    return best;
}

LensDirection lensOf(const QCameraDevice& device)
{
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return LensDirection::front;
    case QCameraDevice::BackFace:
        return LensDirection::back;
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return LensDirection::external;
}

// Resolves when any of the connected signals fired (it starts `done`), or after `timeout`.
QCoro::Task<bool> settle(QTimer& done, std::chrono::milliseconds timeout)
{
    const auto fired = co_await qCoro(&done, &QTimer::timeout, timeout);
    co_return fired.has_value();
}

class QtCamera : public Camera {
public:
    QtCamera(const QCameraDevice& device, CameraDescription description, ResolutionPreset preset)
        : _description(std::move(description))
        , _preset(preset)
        , _camera(device)
    {
        _done.setSingleShot(true);
        const QCameraFormat format = pickFormat(device, preset);
        if (!format.isNull())
            _camera.setCameraFormat(format);
        // Audio stays off: the session gets no audio input.
        _session.setCamera(&_camera);
        _session.setImageCapture(&_capture);
    }

    QCoro::Task<> start()
    {
        QString error;
        auto active = QObject::connect(&_camera, &QCamera::activeChanged, &_done, [this](bool on) {
            if (on)
                _done.start(0);
        });
        auto failed = QObject::connect(&_camera, &QCamera::errorOccurred, &_done,
                                       [this, &error](QCamera::Error, const QString& text) {
                                           error = text;
                                           _done.start(0);
                                       });
        _camera.start();
        const bool settled = _camera.isActive() || co_await settle(_done, kOpenTimeout);
        QObject::disconnect(active);
        QObject::disconnect(failed);
        if (!_camera.isActive()) {
            throw PluginError(error.isEmpty()
                                  ? (settled ? "the camera did not start" : "the camera did not start in time")
                                  : error.toStdString());
        }
    }

    CameraDescription description() const override { return _description; }
    ResolutionPreset preset() const override { return _preset; }

    QWidget* createPreview(QWidget* parent) override
    {
        auto* preview = new QVideoWidget(parent);
        _session.setVideoOutput(preview);
        return preview;
    }

    QCoro::Task<QByteArray> takePicture() override
    {
        if (!_capture.isReadyForCapture()) {
            co_await qCoro(&_capture, &QImageCapture::readyForCaptureChanged, kCaptureTimeout);
            if (!_capture.isReadyForCapture())
                throw PluginError("the camera is not ready to take a picture");
        }
        QImage image;
        QString error;
        const int id = _capture.capture();
        auto captured = QObject::connect(&_capture, &QImageCapture::imageCaptured, &_done,
                                         [&, id](int requestId, const QImage& picture) {
                                             if (requestId == id) {
                                                 image = picture;
                                                 _done.start(0);
                                             }
                                         });
        auto failed = QObject::connect(&_capture, &QImageCapture::errorOccurred, &_done,
                                       [&, id](int requestId, QImageCapture::Error, const QString& text) {
                                           if (requestId == id || requestId == -1) {
                                               error = text.isEmpty() ? QStringLiteral("capture failed") : text;
                                               _done.start(0);
                                           }
                                       });
        co_await settle(_done, kCaptureTimeout);
        QObject::disconnect(captured);
        QObject::disconnect(failed);
        if (image.isNull())
            throw PluginError(error.isEmpty() ? std::string("no picture from the camera in time")
                                              : error.toStdString());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
        co_return bytes;
    }

private:
    CameraDescription _description;
    ResolutionPreset _preset;
    QCamera _camera;
    QImageCapture _capture;
    QMediaCaptureSession _session;
    QTimer _done;
};

} // namespace

QList<CameraDescription> QtCameraService::availableCameras()
{
    QList<CameraDescription> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        CameraDescription description;
        description.id = QString::fromUtf8(device.id());
        description.name = device.description();
        description.lensDirection = lensOf(device);
        cameras.append(description);
    }
    return cameras;
}

QCoro::Task<std::unique_ptr<Camera>> QtCameraService::open(CameraDescription camera, ResolutionPreset preset)
{
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(device.id()) != camera.id)
            continue;
        auto opened = std::make_unique<QtCamera>(device, camera, preset);
        co_await opened->start();
        co_return opened;
    }
    throw PluginError("camera " + camera.name.toStdString() + " is no longer present");
}

QCoro::Task<std::unique_ptr<Camera>> NullCameraService::open(CameraDescription camera, ResolutionPreset)
{
    throw PluginError("no camera support on this platform (" + camera.name.toStdString() + ")");
    co_return std::unique_ptr<Camera>();
}

} // namespace vexa
