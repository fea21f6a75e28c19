// One scan tick of the QR scanner on a 1280x720 JPEG webcam frame: the still picture from
// the camera, handed to a worker thread and decoded there, back on the UI loop as text. Compare
// with BM_DecodeFromBytes (bench_qr_decode): the difference is what the scan loop's path adds
// (reading the frame, two thread hops); the bytes themselves are shared, never copied.

#include "plugins/camera/FileCameraService.h"
#include "providers/ScannerProvider.h"
#include "services/QrDecoderService.h"
#include "support/BarcodePictures.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_ScannerTick(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("frame.jpg")));
    file.open(QIODevice::WriteOnly);
    file.write(vexa::test::encodeImage(vexa::test::cameraFrame("0012345678"), "JPG", 85));
    file.close();
    vexa::FileCameraService cameras(folder.path());
    auto camera = vexa::test::runTask(cameras.open(cameras.availableCameras().front(), vexa::ResolutionPreset::high));
    const vexa::QrDecoderService decoder;
    for (auto _ : state) {
        auto text = vexa::test::runTask(vexa::ScannerProvider::readCode(*camera, decoder));
        if (!text)
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ScannerTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
