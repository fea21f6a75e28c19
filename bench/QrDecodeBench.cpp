// One webcam frame (1280x720 JPEG with a card-sized QR code) through the decoder, next to ZXing's
// own ReadBarcode on the same decoded pixels with the same options: the gap is our overhead.

#include "services/QrDecoderService.h"
#include "services/qr/BlockBinariser.h"
#include "support/BarcodePictures.h"

#include <QCoreApplication>
#include <QImage>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const QByteArray& frameJpeg()
{
    static const QByteArray bytes = vexa::test::encodeImage(vexa::test::cameraFrame("0012345678"), "JPG", 85);
    return bytes;
}

// The decoder's own options: every format, hybrid binariser, no extra passes.
ZXing::DecodeHints readerHints()
{
    return ZXing::DecodeHints()
        .setBinarizer(ZXing::Binarizer::LocalAverage)
        .setTryHarder(false)
        .setTryRotate(false)
        .setTryDownscale(false);
}

void BM_DecodeFromBytes(benchmark::State& state)
{
    vexa::QrDecoderService decoder;
    const QByteArray& bytes = frameJpeg();
    for (auto _ : state) {
        auto text = decoder.decodeFromBytes(bytes);
        if (!text)
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DecodeFromBytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ZXingReadBarcodeOnDecodedPixels(benchmark::State& state)
{
    const QImage image = QImage::fromData(frameJpeg()).convertToFormat(QImage::Format_RGB32);
    const ZXing::DecodeHints hints = readerHints();
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::BGRX,
                                int(image.bytesPerLine()));
    for (auto _ : state) {
        auto result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ZXingReadBarcodeOnDecodedPixels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same frame the plain way: Qt decodes the JPEG to RGB, ZXing reads it. The decoder's own
// path (luminance straight from libjpeg) is measured against this as well.
void BM_QtDecodeThenZXingReadBarcode(benchmark::State& state)
{
    const ZXing::DecodeHints hints = readerHints();
    for (auto _ : state) {
        const QImage image = QImage::fromData(frameJpeg()).convertToFormat(QImage::Format_RGB32);
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::BGRX,
                                    int(image.bytesPerLine()));
        auto result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_QtDecodeThenZXingReadBarcode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The frame's luminance plane to the code's text: our block binariser between two reads, against
// one ZXing read with its own binariser.

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

const Frame& cameraGrey()
{
    static const Frame frame = [] {
        const QImage grey = QImage::fromData(frameJpeg()).convertToFormat(QImage::Format_Grayscale8);
        Frame f{grey.width(), grey.height(), std::vector<std::uint8_t>(size_t(grey.width()) * grey.height())};
        for (int y = 0; y < grey.height(); ++y)
            std::copy_n(grey.constScanLine(y), grey.width(), f.grey.begin() + ptrdiff_t(y) * grey.width());
        return f;
    }();
    return frame;
}

// Linear codes on the grey plane, then our vector binariser and the matrix codes on its result.
void BM_ReadFrame_OursBinarised(benchmark::State& state)
{
    const Frame& f = cameraGrey();
    const ZXing::DecodeHints linear = readerHints().setFormats(ZXing::BarcodeFormat::LinearCodes);
    const ZXing::DecodeHints matrix =
        readerHints().setFormats(ZXing::BarcodeFormat::MatrixCodes).setBinarizer(ZXing::Binarizer::BoolCast);
    std::vector<std::uint8_t> binary(f.grey.size());
    const ZXing::ImageView grey(f.grey.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    for (auto _ : state) {
        auto result = ZXing::ReadBarcode(grey, linear);
        if (!result.isValid()) {
            vexa::qr::binariseBlocks(f.grey.data(), f.width, f.height, binary.data());
            result =
                ZXing::ReadBarcode(ZXing::ImageView(binary.data(), f.width, f.height, ZXing::ImageFormat::Lum), matrix);
        }
        if (!result.isValid())
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(result);
    }
}

void BM_ReadFrame_ZXing(benchmark::State& state)
{
    const Frame& f = cameraGrey();
    const ZXing::DecodeHints hints = readerHints();
    const ZXing::ImageView grey(f.grey.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    for (auto _ : state) {
        auto result = ZXing::ReadBarcode(grey, hints);
        if (!result.isValid())
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(BM_ReadFrame_OursBinarised)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadFrame_ZXing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Image-format plugins (JPEG) are found through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
