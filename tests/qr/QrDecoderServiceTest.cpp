/*
 * Feeds encoded picture files to the decoder and compares the text it returns with what was drawn
 * into them. barcodeImage() and cameraFrame() draw the pictures, encodeImage() turns them into PNG
 * or JPEG bytes, and decodeFromBytes() answers with the text or with an empty optional. The last
 * test takes its expected text from ZXing itself, run on the same bytes.
 */
#include "services/QrDecoderService.h"

#include "support/BarcodePictures.h"

#include <QPainter>
#include <QSet>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

using vexa::QrDecoderService;
using vexa::test::barcodeImage;
using vexa::test::encodeImage;
using ZXing::BarcodeFormat;

TEST(QrDecoderService, ReadsCodesOfEveryKindInPngAndJpeg)
{
    QrDecoderService decoder;
    struct Case {
        const char* name;
        std::string text;
        BarcodeFormat format;
        int width;
        int height;
    };
    // Text must come back exactly as encoded, spaces and tab included; trimming is left to the
    // caller. The EAN-13 number needs a matching last digit: 8+9+2+4+6+8 plus three times
    // 9+1+3+5+7+9 is 139, and 1 brings it to 140.
    const Case cases[] = {
        {"QR code", "VEXA-CARD-0012345678", BarcodeFormat::QRCode, 300, 300},
        {"QR code with surrounding spaces", "  0012345678 \t", BarcodeFormat::QRCode, 300, 300},
        {"QR code with non-ASCII text", "Siti Nurhaliza — kelas XII", BarcodeFormat::QRCode, 300, 300},
        {"Code 128", "NIS-20260302", BarcodeFormat::Code128, 500, 120},
        {"EAN-13", "8991234567891", BarcodeFormat::EAN13, 400, 120},
        {"Data Matrix", "VEXA-DM-77", BarcodeFormat::DataMatrix, 200, 200},
    };
    for (const Case& c : cases) {
        const QImage picture = barcodeImage(c.text, c.format, c.width, c.height);
        for (const char* fileFormat : {"PNG", "JPG"}) {
            SCOPED_TRACE(std::string(c.name) + " as " + fileFormat);
            const auto text = decoder.decodeFromBytes(encodeImage(picture, fileFormat));
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, QString::fromStdString(c.text));
        }
    }
}

TEST(QrDecoderService, ReadsACardInACameraFrame)
{
    QrDecoderService decoder;
    const auto text = decoder.decodeFromBytes(encodeImage(vexa::test::cameraFrame("0012345678"), "JPG", 80));
    EXPECT_EQ(text, QStringLiteral("0012345678"));
}

TEST(QrDecoderService, GivesNothingWhereNoCodeCanBeRead)
{
    QrDecoderService decoder;
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(QColor(120, 130, 140));
    QImage shapes = blank;
    {
        // The inner scope ends the painter before `shapes` is encoded. Painting detaches `shapes`
        // from `blank`, which stays plain for its own case.
        QPainter painter(&shapes);
        painter.setBrush(Qt::black);
        painter.drawEllipse(100, 100, 200, 150);
        painter.drawRect(350, 50, 120, 300);
    }
    QImage damaged = barcodeImage("VEXA-CARD-1", BarcodeFormat::QRCode, 300, 300);
    {
        QPainter painter(&damaged);
        // Wipes rows and columns 60 to 239, 36 percent of the picture, more than QR error
        // correction can restore.
        painter.fillRect(60, 60, 180, 180, Qt::white);
    }
    QByteArray truncatedPng = encodeImage(barcodeImage("VEXA", BarcodeFormat::QRCode, 300, 300), "PNG");
    // The PNG signature and header chunk take 33 bytes, so 40 leave a picture with a known size
    // and no pixel data.
    truncatedPng.truncate(40);

    const std::pair<const char*, QByteArray> cases[] = {
        {"empty bytes", QByteArray()},
        {"text, not a picture", QByteArrayLiteral("{\"qr_code\": \"0012\"}")},
        {"truncated PNG", truncatedPng},
        {"plain picture", encodeImage(blank, "PNG")},
        {"shapes without a code", encodeImage(shapes, "JPG")},
        {"QR code with its middle wiped", encodeImage(damaged, "PNG")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decoder.decodeFromBytes(bytes), std::nullopt);
    }
}

// A grey frame is read in two steps, linear codes and then the rest; with both kinds in one
// picture the decoder must give what one read of ZXing's own gives. A picture under 40 pixels
// high is read in one step.
TEST(QrDecoderService, PicksTheCodeZXingsOwnReaderPicks)
{
    QrDecoderService decoder;
    const QImage ean = barcodeImage("8991234567891", BarcodeFormat::EAN13, 400, 120);
    const QImage qr = barcodeImage("VEXA-CARD-0012345678", BarcodeFormat::QRCode, 200, 200);
    const auto compose = [](QSize size, const QImage& first, QPoint firstAt, const QImage& second, QPoint secondAt) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawImage(firstAt, first);
        if (!second.isNull())
            painter.drawImage(secondAt, second);
        return picture;
    };
    struct Case {
        const char* name;
        QImage picture;
    };
    // The middle row of a 600-pixel frame is 300. The first picture has the linear code there, on
    // rows 240 to 359, the second has the QR code there, on rows 200 to 399, and in neither do the
    // two codes overlap. The third picture's 36 rows fall under the 40-row limit.
    const Case cases[] = {
        {"linear code across the middle, QR code above it", compose({900, 600}, ean, {250, 240}, qr, {20, 10})},
        {"QR code in the middle, linear code at the top edge", compose({900, 600}, qr, {350, 200}, ean, {20, 0})},
        {"linear code 36 pixels high", barcodeImage("NIS-20260302", BarcodeFormat::Code128, 400, 36)},
    };
    const auto hints = ZXing::DecodeHints()
                           .setBinarizer(ZXing::Binarizer::LocalAverage)
                           .setTryHarder(false)
                           .setTryRotate(false)
                           .setTryDownscale(false);
    QSet<QString> winners;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = encodeImage(c.picture, "JPG", 95);
        // Decoded from the same JPEG bytes, so both readers see the same compression losses.
        const QImage grey = QImage::fromData(jpeg).convertToFormat(QImage::Format_Grayscale8);
        const ZXing::Result own =
            ZXing::ReadBarcode(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                                int(grey.bytesPerLine())),
                               hints);
        ASSERT_TRUE(own.isValid());
        const auto text = decoder.decodeFromBytes(jpeg);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->toStdString(), own.text());
        winners.insert(*text);
    }
    // Agreement alone could hide a picture that tests nothing new: if the same code won both mixed
    // pictures, the set would hold 2 texts.
    EXPECT_EQ(winners.size(), 3) << "each picture should be won by a different code";
}
