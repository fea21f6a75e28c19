#include "services/QrDecoderService.h"

#include "services/qr/BlockBinariser.h"

#include <QDebug>
#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

// Text as UTF-8 std::string (ZXing 1.4 otherwise hands out std::wstring).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace vexa {

// The reader's options, fixed once: every format, the hybrid (local block) binariser, and no
// extra passes (try-harder, rotation, downscaled retries) so a frame costs one decode.
struct QrDecoderService::Reader {
    static ZXing::DecodeHints options()
    {
        return ZXing::DecodeHints()
            .setBinarizer(ZXing::Binarizer::LocalAverage)
            .setTryHarder(false)
            .setTryRotate(false)
            .setTryDownscale(false);
    }

    ZXing::DecodeHints hints = options();
    // A grey frame is read in two steps that together do what one read with `hints` does (same
    // formats, same order, same pixels): linear codes first, as ZXing's reader puts them, on the
    // grey picture; then the two-dimensional codes on a picture we binarised with the same block
    // rule, taken pixel by pixel (0 is dark). Our binarisation runs in vector steps, ZXing's in
    // single pixels, and it was a quarter of a frame's time.
    ZXing::DecodeHints linear = options().setFormats(ZXing::BarcodeFormat::LinearCodes);
    ZXing::DecodeHints matrix =
        options().setFormats(ZXing::BarcodeFormat::MatrixCodes).setBinarizer(ZXing::Binarizer::BoolCast);
};

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}

// Camera stills are JPEG. libjpeg hands out the luminance plane it already holds (Y of YCbCr,
// the same 0.299/0.587/0.114 weighting the reader applies to RGB), which skips the chroma
// upsampling and colour conversion that a full RGB decode spends most of its time on.
// Returns false when the bytes are no JPEG that libjpeg can read.
bool decodeJpegLuminance(const QByteArray& bytes, std::vector<uint8_t>& pixels, int& width, int& height)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8 || uchar(bytes[2]) != 0xFF)
        return false;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegFail;
    error.mgr.output_message = jpegQuiet;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_GRAYSCALE;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    // Far beyond any webcam; a forged header must not make us allocate gigabytes.
    constexpr size_t kMaxPixels = size_t(64) * 1024 * 1024;
    if (size_t(width) * size_t(height) > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    pixels.resize(size_t(width) * size_t(height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * size_t(width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<QString> textOf(const ZXing::Result& result)
{
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

} // namespace

QrDecoderService::QrDecoderService()
    : _reader(std::make_unique<Reader>())
{
}

QrDecoderService::~QrDecoderService() = default;

std::optional<QString> QrDecoderService::read(const ZXing::ImageView& view) const
{
    return textOf(ZXing::ReadBarcode(view, _reader->hints));
}

std::optional<QString> QrDecoderService::readGrey(const uint8_t* pixels, int width, int height) const
{
    const ZXing::ImageView grey(pixels, width, height, ZXing::ImageFormat::Lum);
    if (width < qr::kMinBlockBinariseSide || height < qr::kMinBlockBinariseSide)
        return read(grey);
    if (auto text = textOf(ZXing::ReadBarcode(grey, _reader->linear)))
        return text;
    thread_local std::vector<uint8_t> binary;
    binary.resize(size_t(width) * size_t(height));
    qr::binariseBlocks(pixels, width, height, binary.data());
    return textOf(
        ZXing::ReadBarcode(ZXing::ImageView(binary.data(), width, height, ZXing::ImageFormat::Lum), _reader->matrix));
}

std::optional<QString> QrDecoderService::decodeFromBytes(const QByteArray& bytes) const
{
    try {
        // One frame's luminance per thread, reused: a fresh 1 MB buffer per frame costs page faults.
        thread_local std::vector<uint8_t> luminance;
        int width = 0;
        int height = 0;
        if (decodeJpegLuminance(bytes, luminance, width, height))
            return readGrey(luminance.data(), width, height);
        QImage image = QImage::fromData(bytes);
        if (image.isNull())
            return std::nullopt;
        // One 0xAARRGGBB word per pixel, rows from the top; the word's byte order in memory picks
        // the matching ZXing layout.
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image.convertTo(QImage::Format_ARGB32);
        if (image.isNull())
            return std::nullopt;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        constexpr auto kFormat = ZXing::ImageFormat::BGRX;
#else
        constexpr auto kFormat = ZXing::ImageFormat::XRGB;
#endif
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), kFormat,
                                    int(image.bytesPerLine()));
        return read(view);
    } catch (const std::exception& e) {
        qWarning() << "[QrDecoderService] decode failed:" << e.what();
    } catch (...) {
        qWarning() << "[QrDecoderService] decode failed";
    }
    return std::nullopt;
}

} // namespace vexa
