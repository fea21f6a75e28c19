#include "plugins/camera/QtCameraService.h"

#include "plugins/PluginRegistry.h"
#include "plugins/camera/CameraWait.h"

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QCoroFuture>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cstdlib>

namespace vexa {

namespace {

using namespace std::chrono_literals;

constexpr auto kOpenTimeout = 10s;
// Counts for each wait separately: takePicture may wait once for readiness and once for the
// picture, so it can take about 10 s before it throws.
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
    // Reached for max: 0 tells pickFormat that there is no target height and the largest area
    // wins.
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
        // Only a strictly better format replaces the current one, so among equals the first listed
        // stays.
        if (better)
            best = format;
    }
    return best;
}

// Runs on a worker thread for takePicture, so it must touch nothing but its argument and its
// locals. 90 is the quality on Qt's scale of 0 to 100.
QByteArray encodeJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

LensDirection lensOf(const QCameraDevice& device)
{
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return LensDirection::front;
    case QCameraDevice::BackFace:
        return LensDirection::back;
    // A device that does not report where it sits counts as external.
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return LensDirection::external;
}

// The live picture, painted by us rather than by QVideoWidget: QVideoWidget is a native window
// that covers whatever the screen draws over it (the viewfinder). Frames are turned into images
// only when painted, so frames that arrive faster than the screen draws cost nothing.
class VideoFramePreview : public QWidget {
public:
    explicit VideoFramePreview(QWidget* parent)
        : QWidget(parent)
    {
        // Promises Qt that paintEvent covers the whole widget, so the background is not cleared
        // first. Each path there has to keep that promise, or stale pixels would show.
        setAttribute(Qt::WA_OpaquePaintEvent);
        QObject::connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            _frame = frame;
            // Only schedules a paint; requests merge, and a frame replaced before the paint is
            // never converted.
            update();
        });
    }

    // The sink belongs to the widget and goes with it; the capture session only borrows it.
    QVideoSink* sink() { return &_sink; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QImage image = _frame.isValid() ? _frame.toImage() : QImage();
        // Black until the first frame arrives, and for a frame that cannot be converted.
        if (image.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // Fills the view, cropping the overflow, like a camera app's preview.
        const QSize scaled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // The scaled picture is at least as large as the view both ways, so the offsets are zero
        // or negative and centre it. A 1280x720 picture in a 400x400 view becomes 711x400 and
        // starts at x = (400 - 711) / 2 = -155.
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }

private:
    QVideoSink _sink;
    QVideoFrame _frame;
};

// One device with its capture session. The constructor only wires the parts together; the device
// runs after start() has been awaited.
class QtCamera : public Camera {
public:
    QtCamera(const QCameraDevice& device, CameraDescription description, ResolutionPreset preset)
        : _description(std::move(description))
        , _preset(preset)
        , _camera(device)
    {
        const QCameraFormat format = pickFormat(device, preset);
        // Without a listed format the camera keeps Qt's default.
        if (!format.isNull())
            _camera.setCameraFormat(format);
        // Audio stays off: the session gets no audio input.
        _session.setCamera(&_camera);
        _session.setImageCapture(&_capture);
    }

    QCoro::Task<> start()
    {
        QString error;
        CameraWait started(&_camera);
        // Both handlers are connected before start(), because a signal sent from within that call
        // would otherwise be missed.
        QObject::connect(&_camera, &QCamera::activeChanged, started.context(), [&started](bool on) {
            if (on)
                started.finish();
        });
        QObject::connect(&_camera, &QCamera::errorOccurred, started.context(),
                         [&](QCamera::Error, const QString& text) {
                             error = text;
                             started.finish();
                         });
        _camera.start();
        // If the call itself made the camera active, there is nothing left to wait for.
        if (_camera.isActive())
            co_return;
        // The camera belongs to the opening coroutine until it returns, so it cannot go mid wait.
        const auto outcome = co_await started.wait(kOpenTimeout);
        // The camera's state decides, not the way the wait ended: a start that completes right at
        // the timeout still counts. On failure Qt's own text takes precedence over the general
        // messages.
        if (!_camera.isActive()) {
            throw PluginError(error.isEmpty()
                                  ? (outcome == CameraWait::Outcome::timedOut ? "the camera did not start in time"
                                                                              : "the camera did not start")
                                  : error.toStdString());
        }
    }

    CameraDescription description() const override { return _description; }
    ResolutionPreset preset() const override { return _preset; }

    // The session feeds one video output, so a new preview takes the picture away from an earlier
    // one. The widget belongs to `parent`, or to the caller if that is null.
    QWidget* createPreview(QWidget* parent) override
    {
        auto* preview = new VideoFramePreview(parent);
        _session.setVideoOutput(preview->sink());
        return preview;
    }

    // Waits until the capture object is ready, requests a picture, waits for the signal that
    // carries the request's id, then encodes the image on a worker thread.
    QCoro::Task<QByteArray> takePicture() override
    {
        // Whoever owns this camera may destroy it while a picture is awaited (the scanner closes):
        // after each wait nothing of `this` is touched unless the capture object is still there.
        QImageCapture* capture = &_capture;
        if (!capture->isReadyForCapture()) {
            CameraWait ready(capture);
            QObject::connect(capture, &QImageCapture::readyForCaptureChanged, ready.context(), [&ready](bool on) {
                if (on)
                    ready.finish();
            });
            co_await ready.wait(kCaptureTimeout);
            // `capture` is a plain pointer that dangles once the camera is destroyed, so this test
            // must come before the next call on it.
            if (ready.watchedGone())
                throw PluginError("the camera was released");
            // The wait may also have ended by timeout, so readiness is asked again.
            if (!capture->isReadyForCapture())
                throw PluginError("the camera is not ready to take a picture");
        }
        QImage image;
        QString error;
        CameraWait taken(capture);
        const int id = capture->capture();
        QObject::connect(capture, &QImageCapture::imageCaptured, taken.context(),
                         [&, id](int requestId, const QImage& picture) {
                             // Pictures of other requests are ignored; the id ties the signal to
                             // this call.
                             if (requestId == id) {
                                 image = picture;
                                 taken.finish();
                             }
                         });
        QObject::connect(capture, &QImageCapture::errorOccurred, taken.context(),
                         [&, id](int requestId, QImageCapture::Error, const QString& text) {
                             // An error that belongs to no particular request carries -1 and ends
                             // this wait as well.
                             if (requestId == id || requestId == -1) {
                                 // The text must not stay empty, since an empty error is reported
                                 // below as a timeout.
                                 error = text.isEmpty() ? QStringLiteral("capture failed") : text;
                                 taken.finish();
                             }
                         });
        const auto outcome = co_await taken.wait(kCaptureTimeout);
        // `image` and `error` live in this coroutine, not in the camera, so they can be read even
        // when the camera is gone.
        if (image.isNull()) {
            if (outcome == CameraWait::Outcome::gone)
                throw PluginError("the camera was released");
            throw PluginError(error.isEmpty() ? std::string("no picture from the camera in time")
                                              : error.toStdString());
        }
        // Encoding a 720p frame takes several milliseconds: off the UI thread.
        co_return co_await QtConcurrent::run(encodeJpeg, std::move(image));
    }

private:
    CameraDescription _description;
    ResolutionPreset _preset;
    QCamera _camera;
    QImageCapture _capture;
    // Declared last and so destroyed first, while the camera and the capture object it points to
    // still exist.
    QMediaCaptureSession _session;
};

} // namespace

QList<CameraDescription> QtCameraService::availableCameras()
{
    QList<CameraDescription> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        CameraDescription description;
        // open() finds the device by this same conversion of the id; change both together.
        description.id = QString::fromUtf8(device.id());
        description.name = device.description();
        description.lensDirection = lensOf(device);
        cameras.append(description);
    }
    return cameras;
}

// Lists the devices afresh, since the chosen one may have been unplugged in the meantime.
QCoro::Task<std::unique_ptr<Camera>> QtCameraService::open(CameraDescription camera, ResolutionPreset preset)
{
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(device.id()) != camera.id)
            continue;
        auto opened = std::make_unique<QtCamera>(device, camera, preset);
        // If this throws, `opened` is destroyed on the way out and takes the half-started camera
        // with it.
        co_await opened->start();
        co_return opened;
    }
    throw PluginError("camera " + camera.name.toStdString() + " is no longer present");
}

} // namespace vexa
