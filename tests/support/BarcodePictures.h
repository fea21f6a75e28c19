#pragma once

// Pictures of barcodes made in-process with ZXing's writer, encoded as real image files, for the
// decoder's tests and benchmark.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <string>

namespace vexa::test {

// The symbol as black-on-white pixels, `width` x `height` (ZXing scales modules to fit).
inline QImage barcodeImage(const std::string& text, ZXing::BarcodeFormat format, int width, int height)
{
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(format)
                                        .setMargin(10)
                                        .setEncoding(ZXing::CharacterSet::UTF8)
                                        .encode(QString::fromStdString(text).toStdWString(), width, height);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < matrix.width(); ++x)
            row[x] = matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

// A 1280x720 webcam-like frame: uneven lighting, sensor noise, a student card held at an offset
// with a code of `codeSide` pixels printed on it.
inline QImage cameraFrame(const std::string& text, int codeSide = 220)
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    QRandomGenerator rng(20260302);
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int base = 70 + (x * 60) / frame.width() + (y * 30) / frame.height();
            const int v = qBound(0, base + int(rng.bounded(21)) - 10, 255);
            row[x] = qRgb(v, v + 5 > 255 ? 255 : v + 5, v);
        }
    }
    QPainter painter(&frame);
    const QRect card(470, 190, codeSide + 160, codeSide + 120);
    painter.fillRect(card, QColor(235, 232, 225));
    painter.drawImage(QPoint(card.x() + 30, card.y() + 60),
                      barcodeImage(text, ZXing::BarcodeFormat::QRCode, codeSide, codeSide));
    painter.end();
    return frame;
}

// The picture as the bytes of an image file ("PNG", "JPG").
inline QByteArray encodeImage(const QImage& image, const char* format, int quality = 85)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace vexa::test
