#include "services/qr/BlockBinariser.h"

#include "support/BarcodePictures.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef VEXA_ZXING_HYBRID_BINARIZER
#include <ZXing/BitMatrix.h>

// ZXing's own hybrid binariser, the rule ours must follow. No public header declares it, but the
// library exports the class; this declaration names its constructor, destructor and matrix.
namespace ZXing {
class HybridBinarizer {
public:
    explicit HybridBinarizer(const ImageView& buffer);
    ~HybridBinarizer();
    std::shared_ptr<const BitMatrix> getBlackMatrix() const;
};
} // namespace ZXing
#endif

using vexa::test::barcodeImage;
using ZXing::BarcodeFormat;

namespace {

struct Grey {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    ZXing::ImageView view() const { return {pixels.data(), width, height, ZXing::ImageFormat::Lum}; }
};

Grey greyOf(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    Grey result{grey.width(), grey.height(), std::vector<uint8_t>(size_t(grey.width()) * grey.height())};
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), result.pixels.begin() + ptrdiff_t(y) * grey.width());
    return result;
}

// A code on a lit, noisy background: a light-to-dark slope across the picture, sensor noise of
// +-`noise`, and the code's dark modules only `contrast` below the paper.
QImage scene(const QImage& code, int width, int height, int contrast, int noise, quint32 seed, QPoint at)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int v =
                qBound(0, 40 + (x * 120) / width + (y * 40) / height + int(rng.bounded(2 * noise + 1)) - noise, 255);
            row[x] = qRgb(v, v, v);
        }
    }
    QPainter painter(&picture);
    const QRect paper(at, code.size() + QSize(24, 24));
    painter.fillRect(paper, QColor(215, 215, 215));
    QImage faded = code;
    for (int y = 0; y < faded.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(faded.scanLine(y));
        for (int x = 0; x < faded.width(); ++x)
            row[x] = qGray(row[x]) < 128 ? qRgb(215 - contrast, 215 - contrast, 215 - contrast) : qRgb(215, 215, 215);
    }
    painter.drawImage(at + QPoint(12, 12), faded);
    painter.end();
    return picture;
}

Grey noiseOnly(int width, int height, quint32 seed)
{
    Grey grey{width, height, std::vector<uint8_t>(size_t(width) * height)};
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Flat stretches (exercising the neighbour rule) broken by patches of strong noise.
            const bool busy = ((x / 23) + (y / 17)) % 3 == 0;
            grey.pixels[size_t(y) * width + x] = uint8_t(busy ? rng.bounded(256) : 30 + (x / 50) * 5 + rng.bounded(6));
        }
    return grey;
}

std::vector<uint8_t> binarised(const Grey& grey, bool vector)
{
    std::vector<uint8_t> out(grey.pixels.size(), 0x55);
    if (vector)
        vexa::qr::binariseBlocks(grey.pixels.data(), grey.width, grey.height, out.data());
    else
        vexa::qr::binariseBlocksScalar(grey.pixels.data(), grey.width, grey.height, out.data());
    return out;
}

#ifdef VEXA_ZXING_HYBRID_BINARIZER
std::vector<uint8_t> zxingBinarised(const Grey& grey)
{
    // The real object is larger than the declaration says; it gets room to spare.
    alignas(std::max_align_t) unsigned char storage[2048];
    auto* binariser = new (storage) ZXing::HybridBinarizer(grey.view());
    const std::shared_ptr<const ZXing::BitMatrix> matrix = binariser->getBlackMatrix();
    binariser->~HybridBinarizer();
    std::vector<uint8_t> out(grey.pixels.size());
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            out[size_t(y) * grey.width + x] = matrix->get(x, y) ? 0 : 255;
    return out;
}
#endif

} // namespace

// Sizes that are and are not multiples of the block, down to the smallest accepted, where the
// last block of a row or column overlaps its neighbour: the plain rule marks every pixel as
// ZXing's own binariser does, and the vector path as the plain rule does.
TEST(BlockBinariser, MarksEveryPixelAsZXingsHybridBinariserDoes)
{
#ifndef VEXA_ZXING_HYBRID_BINARIZER
    GTEST_SKIP() << "this ZXing's hybrid binariser cannot be reached for comparison";
#endif
    const QImage qr = barcodeImage("VEXA-CARD-0012345678", BarcodeFormat::QRCode, 150, 150);
    const std::pair<int, int> sizes[] = {{40, 40},   {41, 47},   {47, 41},    {48, 40},   {56, 63},
                                         {200, 200}, {327, 193}, {1280, 720}, {1283, 719}};
    quint32 seed = 1;
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Grey pictures[] = {noiseOnly(width, height, seed++),
                                 greyOf(scene(qr, width, height, 90, 12, seed++, {0, 0}))};
        for (const Grey& grey : pictures) {
            const std::vector<uint8_t> plain = binarised(grey, false);
#ifdef VEXA_ZXING_HYBRID_BINARIZER
            ASSERT_EQ(plain, zxingBinarised(grey));
#endif
            ASSERT_EQ(binarised(grey, true), plain);
        }
    }
}

// ZXing reading our binarised picture pixel by pixel finds what it finds with its own hybrid
// binariser on the grey picture: the same symbol, text and corners, and nothing where it finds
// nothing. Corners are estimated from the run lengths of the finder patterns, so a binarisation
// that differs near a symbol moves them.
TEST(BlockBinariser, ReadsAsZXingsOwnHybridBinariserDoes)
{
    const auto hints = [](ZXing::Binarizer binarizer) {
        return ZXing::DecodeHints()
            .setFormats(BarcodeFormat::MatrixCodes)
            .setBinarizer(binarizer)
            .setTryHarder(false)
            .setTryRotate(false)
            .setTryDownscale(false);
    };
    struct Case {
        const char* name;
        Grey grey;
    };
    const QImage qr = barcodeImage("VEXA-CARD-0012345678", BarcodeFormat::QRCode, 180, 180);
    const Case cases[] = {
        {"camera frame", greyOf(vexa::test::cameraFrame("0012345678"))},
        {"QR code, odd size", greyOf(scene(qr, 333, 301, 120, 10, 7, {61, 45}))},
        {"QR code, faint print", greyOf(scene(qr, 401, 389, 90, 6, 8, {100, 90}))},
        {"QR code near the corner", greyOf(scene(qr, 250, 241, 150, 8, 9, {3, 5}))},
        {"Data Matrix", greyOf(scene(barcodeImage("VEXA-DM-77", BarcodeFormat::DataMatrix, 120, 120), 303, 211, 120, 10,
                                     10, {50, 40}))},
        {"Aztec",
         greyOf(scene(barcodeImage("VEXA-AZ-5", BarcodeFormat::Aztec, 150, 150), 297, 265, 120, 10, 11, {70, 50}))},
        {"PDF417", greyOf(scene(barcodeImage("VEXA-PDF-0012345678", BarcodeFormat::PDF417, 300, 120), 419, 243, 130, 8,
                                12, {40, 50}))},
        {"no code", noiseOnly(641, 479, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZXing::Result own = ZXing::ReadBarcode(c.grey.view(), hints(ZXing::Binarizer::LocalAverage));
        const std::vector<uint8_t> binary = binarised(c.grey, true);
        const ZXing::Result ours =
            ZXing::ReadBarcode(ZXing::ImageView(binary.data(), c.grey.width, c.grey.height, ZXing::ImageFormat::Lum),
                               hints(ZXing::Binarizer::BoolCast));
        EXPECT_EQ(ours.isValid(), own.isValid());
        EXPECT_EQ(ours.format(), own.format());
        EXPECT_EQ(ours.text(), own.text());
        EXPECT_EQ(ours.position(), own.position());
        if (std::string(c.name) != "no code") {
            EXPECT_TRUE(own.isValid()) << "the picture should hold a readable code";
        }
    }
}
