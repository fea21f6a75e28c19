/*
 * Presents folders of pictures as cameras. availableCameras describes the configured folders that
 * exist, and open turns such a description back into its folder through the id and builds a camera
 * from the pictures found there. The opened camera steps through them on a timer; the preview and
 * takePicture share the current index, so a still comes from the file the preview was last set to.
 */
#include "plugins/camera/FileCameraService.h"

#include "plugins/PluginRegistry.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace vexa {

namespace {

const QStringList kPictureFilters{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                  QStringLiteral("*.bmp")};

QStringList picturesIn(const QString& folder)
{
    const QDir dir(folder);
    QStringList paths;
    // Sorted by name, which fixes the order in which the frames are played.
    for (const QString& name : dir.entryList(kPictureFilters, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

class FileCamera : public Camera {
public:
    FileCamera(CameraDescription description, ResolutionPreset preset, QStringList frames, int intervalMs)
        : _description(std::move(description))
        , _preset(preset)
        , _frames(std::move(frames))
    {
        _timer.setInterval(intervalMs);
        // The index wraps round to the first frame. The modulo needs a non-empty list, which open
        // makes sure of.
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _current = (_current + 1) % _frames.size();
            showCurrent();
        });
        if (_frames.size() > 1)
            _timer.start();
    }

    CameraDescription description() const override { return _description; }
    ResolutionPreset preset() const override { return _preset; }

    QWidget* createPreview(QWidget* parent) override
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QStringLiteral("fileCameraPreview"));
        label->setAlignment(Qt::AlignCenter);
        // The newest label replaces the one before, so an earlier preview keeps its last picture
        // and no longer advances.
        _preview = label;
        showCurrent();
        return label;
    }

    QCoro::Task<QByteArray> takePicture() override
    {
        // Read now, so a picture replaced in the folder is served as it is now.
        QFile file(_frames.at(_current));
        // Thrown inside a coroutine, so the error reaches the caller when the task is awaited.
        if (!file.open(QIODevice::ReadOnly))
            throw PluginError("cannot read the picture " + file.fileName().toStdString());
        co_return file.readAll();
    }

private:
    void showCurrent()
    {
        // The label belongs to its parent widget and may be deleted before the camera; the
        // QPointer is then null and the timer goes on without drawing.
        if (_preview)
            _preview->setPixmap(QPixmap(_frames.at(_current)));
    }

    CameraDescription _description;
    ResolutionPreset _preset;
    QStringList _frames;
    qsizetype _current = 0;
    QTimer _timer;
    QPointer<QLabel> _preview;
};

} // namespace

FileCameraService::FileCameraService(QString folder, int frameIntervalMs)
    : FileCameraService(QStringList{std::move(folder)}, frameIntervalMs)
{
}

FileCameraService::FileCameraService(QStringList folders, int frameIntervalMs)
    : _folders(std::move(folders))
    , _frameIntervalMs(frameIntervalMs)
{
}

QList<CameraDescription> FileCameraService::availableCameras()
{
    QList<CameraDescription> cameras;
    for (const QString& folder : std::as_const(_folders)) {
        // A folder that exists but holds no pictures is still listed; open is where it fails.
        if (!QDir(folder).exists())
            continue;
        CameraDescription description;
        description.id = QStringLiteral("file:") + folder;
        description.name = QStringLiteral("File camera (%1)").arg(QDir(folder).dirName());
        description.lensDirection = LensDirection::external;
        cameras.append(description);
    }
    return cameras;
}

QCoro::Task<std::unique_ptr<Camera>> FileCameraService::open(CameraDescription camera, ResolutionPreset preset)
{
    // Undoes the id built in availableCameras: "file:/a/b" gives "/a/b". The prefix itself is
    // checked on the next line.
    const QString folder = camera.id.mid(int(qstrlen("file:")));
    if (!camera.id.startsWith(QStringLiteral("file:")) || !_folders.contains(folder) || !QDir(folder).exists())
        throw PluginError("camera " + camera.name.toStdString() + " is no longer present");
    // The list of paths is fixed here, so pictures added to the folder later do not appear until
    // the camera is opened again.
    QStringList frames = picturesIn(folder);
    if (frames.isEmpty())
        throw PluginError("the folder " + folder.toStdString() + " holds no pictures");
    co_return std::make_unique<FileCamera>(std::move(camera), preset, std::move(frames), _frameIntervalMs);
}

} // namespace vexa
