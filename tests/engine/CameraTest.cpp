#include "plugins/PluginRegistry.h"
#include "plugins/camera/CameraWait.h"
#include "plugins/camera/FileCameraService.h"
#include "plugins/camera/LazyCameraService.h"
#include "plugins/camera/QtCameraService.h"
#include "services/QrDecoderService.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLibrary>
#include <QTimer>
#include <QWidget>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vexa;
using vexa::test::runTask;
using vexa::test::spinUntil;

namespace {

// The fatal assertion below needs a void function, and it leaves only this helper: after a failed
// save the calling test still runs on.
void writeQrPicture(const QString& path, const std::string& text)
{
    // The margin keeps a light quiet zone round the code, which QR readers rely on to find its
    // edges.
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 300, 300);
    QImage image(bits.width(), bits.height(), QImage::Format_Grayscale8);
    // A set bit is a dark module and becomes black.
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    ASSERT_TRUE(image.save(path));
}

} // namespace

TEST(FileCamera, ServesTheFolderPicturesAsFramesThatDecodeAsQrCodes)
{
    QrDecoderService decoder;
    test::TempDataDir folder;
    writeQrPicture(folder.filePath(QStringLiteral("a_card.png")), "STU-24020524");
    writeQrPicture(folder.filePath(QStringLiteral("b_card.png")), "24020525");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(folder.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly); // not a frame

    FileCameraService service(folder.path(), 50);
    const QList<CameraDescription> cameras = service.availableCameras();
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras.front().lensDirection, LensDirection::external);
    std::unique_ptr<Camera> camera = runTask(service.open(cameras.front(), ResolutionPreset::medium));
    EXPECT_EQ(camera->preset(), ResolutionPreset::medium);

    QWidget parent;
    auto* preview = qobject_cast<QLabel*>(camera->createPreview(&parent));
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->pixmap().isNull());

    // Frames follow each other, so both cards come round.
    QStringList seen;
    ASSERT_TRUE(spinUntil(
        [&] {
            // A frame without a readable code gives no text and is passed over. Repeats are
            // skipped too, so a size of 2 means two different cards.
            const auto text = decoder.decodeFromBytes(runTask(camera->takePicture()));
            if (text && !seen.contains(*text))
                seen.append(*text);
            return seen.size() == 2;
        },
        5000))
        << seen.join(QLatin1Char(',')).toStdString();
    // Either card may come first, so the order is fixed before comparing: the digit "2" sorts
    // before the letter "S".
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("24020525"), QStringLiteral("STU-24020524")}));
}

TEST(FileCamera, ANoFolderOrEmptyFolderCameraIsAbsentOrRefusesToOpen)
{
    FileCameraService missing(QStringLiteral("/nonexistent/vexa-camera"));
    EXPECT_TRUE(missing.availableCameras().isEmpty());

    // Unlike a missing folder, an empty one is still listed as a camera; the failure shows only on
    // opening it.
    test::TempDataDir empty;
    FileCameraService service(empty.path());
    const QList<CameraDescription> cameras = service.availableCameras();
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_THROW(runTask(service.open(cameras.front(), ResolutionPreset::low)), PluginError);
}

TEST(QtCamera, EnumeratesWithoutFailingAndRefusesACameraThatIsNotThere)
{
    QtCameraService service;
    const QList<CameraDescription> cameras = service.availableCameras(); // none on CI
    for (const CameraDescription& camera : cameras)
        EXPECT_FALSE(camera.name.isEmpty());
    // Built by hand, since an enumerated description would name a camera that exists.
    CameraDescription gone;
    gone.id = QStringLiteral("no-such-camera");
    gone.name = QStringLiteral("Unplugged");
    EXPECT_THROW(runTask(service.open(gone, ResolutionPreset::medium)), PluginError);
}

// The program's cameras come from its camera module, loaded at the first question and not before;
// without the module the scanner is offered no camera and an open is refused, not a crash.
TEST(LazyCamera, LoadsTheModuleWhenFirstAskedAndOffersNoCameraWithoutIt)
{
    CameraDescription gone;
    gone.id = QStringLiteral("no-such-camera");
    gone.name = QStringLiteral("Unplugged");

    LazyCameraService present(QStringLiteral(VEXA_CAMERA_MODULE));
    EXPECT_FALSE(QLibrary(QStringLiteral(VEXA_CAMERA_MODULE)).isLoaded());
    for (const CameraDescription& camera : present.availableCameras()) // none on CI
        EXPECT_FALSE(camera.name.isEmpty());
    EXPECT_TRUE(QLibrary(QStringLiteral(VEXA_CAMERA_MODULE)).isLoaded());
    // The module's own refusal: its service answered, not the stand-in for a missing module.
    const auto refusal = [&gone](CameraService& service) {
        try {
            runTask(service.open(gone, ResolutionPreset::medium));
        } catch (const PluginError& error) {
            return std::string(error.what());
        }
        return std::string("opened");
    };
    EXPECT_THAT(refusal(present), testing::HasSubstr("no longer present"));

    LazyCameraService absent(QStringLiteral("/nonexistent/camera"));
    EXPECT_TRUE(absent.availableCameras().isEmpty());
    EXPECT_THAT(refusal(absent), testing::HasSubstr("no camera support"));
}

// A camera destroyed while its owner awaits a picture (the scanner closes mid capture) must end the
// wait, not leave the caller suspended; an answer ends it early and silence ends it at the bound.
TEST(CameraWait, EndsWhenTheCameraAnswersIsDestroyedOrTheBoundPasses)
{
    using namespace std::chrono_literals;
    using Outcome = CameraWait::Outcome;

    // On the heap because the timer deletes it during the wait. The 60 s bound is far beyond those
    // 20 ms, so the bound cannot be what ends the wait.
    auto* camera = new QObject;
    CameraWait released(camera);
    QTimer::singleShot(20, camera, [camera] { delete camera; });
    EXPECT_EQ(runTask(released.wait(60s), 10000), Outcome::gone);
    EXPECT_TRUE(released.watchedGone());

    QObject present;
    CameraWait answered(&present);
    QTimer::singleShot(20, answered.context(), [&answered] { answered.finish(); });
    EXPECT_EQ(runTask(answered.wait(60s), 10000), Outcome::finished);

    // Nothing calls finish here and the watched object stays alive, so only the 50 ms bound is
    // left to end the wait.
    CameraWait silent(&present);
    EXPECT_EQ(runTask(silent.wait(50ms), 10000), Outcome::timedOut);
    EXPECT_FALSE(silent.watchedGone());
}
