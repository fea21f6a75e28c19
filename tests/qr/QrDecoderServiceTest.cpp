#include "services/QrDecoderService.h"

#include "support/BarcodePictures.h"

#include <QPainter>
#include <gtest/gtest.h>

using vexa::QrDecoderService;
using vexa::test::barcodeImage;
using vexa::test::encodeImage;
using ZXing::BarcodeFormat;

TEST(QrDecoderService, ReadsCodesOfEveryKindInPngAndJpeg)
{
    struct Case {
        const char* name;
        std::string text;
        BarcodeFormat format;
        int width;
        int height;
    };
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
            const auto text = QrDecoderService::instance().decodeFromBytes(encodeImage(picture, fileFormat));
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, QString::fromStdString(c.text));
        }
    }
}

TEST(QrDecoderService, ReadsACardInACameraFrame)
{
    const auto text = QrDecoderService::instance().decodeFromBytes(
        encodeImage(vexa::test::cameraFrame("0012345678"), "JPG", 80));
    EXPECT_EQ(text, QStringLiteral("0012345678"));
}

TEST(QrDecoderService, GivesNothingWhereNoCodeCanBeRead)
{
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(QColor(120, 130, 140));
    QImage shapes = blank;
    {
        QPainter painter(&shapes);
        painter.setBrush(Qt::black);
        painter.drawEllipse(100, 100, 200, 150);
        painter.drawRect(350, 50, 120, 300);
    }
    QImage damaged = barcodeImage("VEXA-CARD-1", BarcodeFormat::QRCode, 300, 300);
    {
        QPainter painter(&damaged);
        painter.fillRect(60, 60, 180, 180, Qt::white);
    }
    QByteArray truncatedPng = encodeImage(barcodeImage("VEXA", BarcodeFormat::QRCode, 300, 300), "PNG");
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
        EXPECT_EQ(QrDecoderService::instance().decodeFromBytes(bytes), std::nullopt);
    }
}
