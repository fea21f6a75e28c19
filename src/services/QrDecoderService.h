#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include <memory>
#include <optional>

namespace ZXing {
class ImageView;
}

namespace vexa {

// Turns one still picture (any raster format Qt recognises) into the text of the code on it.
class QrDecoderService {
public:
    // The code's text exactly as encoded (callers trim), or none. Never throws; runs on the caller's thread.
    std::optional<QString> decodeFromBytes(const QByteArray& bytes) const;

    QrDecoderService();
    ~QrDecoderService();
    QrDecoderService(const QrDecoderService&) = delete;
    QrDecoderService& operator=(const QrDecoderService&) = delete;

private:
    std::optional<QString> read(const ZXing::ImageView& view) const;
    std::optional<QString> readGrey(const uint8_t* pixels, int width, int height) const;

    struct Reader;
    std::unique_ptr<Reader> _reader;
};

} // namespace vexa
