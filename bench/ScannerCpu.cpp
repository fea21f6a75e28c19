// How much of a core the QR scanner screen uses while its camera view is open: the scan loop
// (a still picture and its decoding every half second) plus the viewfinder's animation. It opens
// the real screen on a file camera whose 1280x720 frame holds no code, so scanning never stops,
// and prints the process's CPU time over the measured span. Not a test: nothing is asserted.
//
// Usage: bench_scanner_cpu [seconds]   (10 by default; QT_QPA_PLATFORM picks the display)

#include "app/VexaClientApp.h"
#include "plugins/camera/FileCameraService.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/ScannerProvider.h"
#include "screens/qr_scanner/QRScannerScreen.h"
#include "services/ApiClient.h"
#include "services/QrDecoderService.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"
#include "support/BarcodePictures.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir data;
    QTemporaryDir camera;
    QImage frame = vexa::test::cameraFrame("x");
    frame.fill(QColor(90, 96, 90)); // a webcam frame with no card in it
    frame.save(camera.filePath(QStringLiteral("frame.jpg")), "JPG", 90);

    vexa::AppDatabase database(data.path());
    vexa::SecureStorageService storage(std::make_shared<vexa::MemorySecureStore>());
    vexa::ApiClient api(database, storage);
    api.http().setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/vexa")); // reports are refused at once
    vexa::FileCameraService cameras(camera.path());
    vexa::QrDecoderService decoder;
    vexa::ScannerProvider scanner(&cameras, decoder, api);

    vexa::VexaClientApp shell;
    shell.resize(1280, 800);
    shell.push(new vexa::Screen);
    shell.show();
    auto* screen = new vexa::QRScannerScreen(scanner);
    shell.push(screen);
    if (!vexa::test::spinUntil([&] { return screen->hasOpenCamera() && !screen->isInitialising(); }, 30000)) {
        std::fprintf(stderr, "the camera view did not open\n");
        return 1;
    }

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    vexa::test::spinFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    std::printf("scanner camera view: %.1f %% of one core over %.1f s (%.2f s CPU, platform %s)\n",
                100.0 * cpu / elapsed, elapsed, cpu, qPrintable(QGuiApplication::platformName()));
    return 0;
}
