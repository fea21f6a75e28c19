#include "services/db/AesGcmCipher.h"

#include "services/db/Base64.h"
#include "services/db/Utf8Pieces.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vexa {

namespace {

const char kFormatMessage[] = "Format cache terenkripsi tidak valid.";

} // namespace

CacheFormatError::CacheFormatError()
    : CryptoError(kFormatMessage)
{
}

QByteArray decodeBase64Strict(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        throw CryptoError("Base64 tidak valid: panjang bukan kelipatan 4");
    QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
    const std::ptrdiff_t n =
        base64::decode(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(out.data()), true);
    if (n < 0)
        throw CryptoError("Base64 tidak valid");
    out.truncate(n);
    return out;
}

struct AesGcmCipher::Contexts {
    EVP_CIPHER_CTX* enc = nullptr;
    EVP_CIPHER_CTX* dec = nullptr;
    ~Contexts()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
};

AesGcmCipher::AesGcmCipher(QByteArrayView key)
    : _ctx(std::make_unique<Contexts>())
{
    if (key.size() != kKeySize)
        throw CryptoError("Kunci cache harus 32 byte");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    _ctx->enc = EVP_CIPHER_CTX_new();
    _ctx->dec = EVP_CIPHER_CTX_new();
    if (!_ctx->enc || !_ctx->dec || EVP_EncryptInit_ex(_ctx->enc, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1 ||
        EVP_DecryptInit_ex(_ctx->dec, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1)
        throw CryptoError("AES-256-GCM tidak dapat disiapkan");
}

AesGcmCipher::~AesGcmCipher() = default;

namespace {

template <class Char>
qsizetype findColon(const Char* text, qsizetype size, qsizetype from)
{
    if constexpr (sizeof(Char) == 1)
        return QByteArrayView(text, size).indexOf(':', from);
    else
        return QStringView(text, size).indexOf(u':', from);
}

// Plain bytes for encryption, as given.
struct ByteSource {
    const std::uint8_t* in;
    qsizetype left;
    qsizetype size() const { return left; }
    bool done() const { return left == 0; }
    // Encrypts up to `room` bytes into `out`; returns how many.
    template <class Encrypt>
    qsizetype fill(std::uint8_t* out, qsizetype room, Encrypt&& encrypt)
    {
        const qsizetype n = std::min(room, left);
        encrypt(in, out, n);
        in += n;
        left -= n;
        return n;
    }
};

// A QString, turned into UTF-8 a piece at a time in place of one full copy.
struct TextSource {
    QStringView text;
    qsizetype at = 0;
    qsizetype size() const { return utf8::encodedLength(text); }
    bool done() const { return at == text.size(); }
    template <class Encrypt>
    qsizetype fill(std::uint8_t* out, qsizetype room, Encrypt&& encrypt)
    {
        const qsizetype n = utf8::encodePiece(text, at, out, room);
        encrypt(out, out, n);
        return n;
    }
};

// Plain bytes decrypted straight into their final place.
struct ByteSink {
    QByteArray plain;
    qsizetype done = 0;
    void begin(qsizetype size) { plain = QByteArray(size, Qt::Uninitialized); }
    std::uint8_t* target() { return reinterpret_cast<std::uint8_t*>(plain.data()) + done; }
    void commit(qsizetype n) { done += n; }
    QByteArray finish() { return std::move(plain); }
};

// Plain text decoded from UTF-8 piece by piece; a sequence cut by a piece boundary waits for
// the next piece, so the result equals QString::fromUtf8 of the whole.
struct TextSink {
    QString text;
    char16_t* out = nullptr;
    bool first = true;
    qsizetype carry = 0;
    std::array<std::uint8_t, 3 + AesGcmCipher::kPiece> buffer;

    // UTF-8 never needs more UTF-16 units than it has bytes.
    void begin(qsizetype size)
    {
        text = QString(size, Qt::Uninitialized);
        out = reinterpret_cast<char16_t*>(text.data());
    }
    std::uint8_t* target() { return buffer.data() + carry; }
    void commit(qsizetype n)
    {
        const qsizetype total = carry + n;
        carry = utf8::unfinishedTail(buffer.data(), total);
        decode(QByteArrayView(buffer.data(), total - carry));
        std::copy(buffer.data() + total - carry, buffer.data() + total, buffer.data());
    }
    QString finish()
    {
        decode(QByteArrayView(buffer.data(), carry));
        text.truncate(out - reinterpret_cast<const char16_t*>(text.constData()));
        return std::move(text);
    }
    void decode(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        // Only the start of the whole text may lose a byte order mark, as with fromUtf8.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               first ? QStringConverter::Flag::Stateless
                                     : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        out = reinterpret_cast<char16_t*>(decoder.appendToBuffer(reinterpret_cast<QChar*>(out), bytes));
        first = false;
    }
};

} // namespace

template <class Source>
QString AesGcmCipher::sealText(Source source) const
{
    std::array<std::uint8_t, kNonceSize> nonce;
    if (RAND_bytes(nonce.data(), kNonceSize) != 1)
        throw CryptoError("Generator acak sistem tidak tersedia");
    const qsizetype nonceChars = base64::encodedSize(kNonceSize);
    const qsizetype textSize = nonceChars + 1 + base64::encodedSize(source.size() + kTagSize);
    QString text(textSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    base64::encode(nonce.data(), kNonceSize, out);
    out += nonceChars;
    *out++ = u':';

    // Encrypted a piece at a time into a buffer that stays in cache, each piece straight into
    // the text: only the result is allocated, whatever the size.
    EVP_CIPHER_CTX* ctx = _ctx->enc;
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1)
        throw CryptoError("Enkripsi gagal");
    const auto encrypt = [ctx](const std::uint8_t* in, std::uint8_t* to, qsizetype n) {
        int len = 0;
        if (n > 0 && (EVP_EncryptUpdate(ctx, to, &len, in, static_cast<int>(n)) != 1 || len != n))
            throw CryptoError("Enkripsi gagal");
    };
    alignas(16) std::array<std::uint8_t, kPiece + kTagSize> piece;
    qsizetype pending = 0; // encrypted bytes not yet in base64, fewer than 3 between pieces
    while (!source.done()) {
        pending += source.fill(piece.data() + pending, kPiece - pending, encrypt);
        if (source.done())
            break;
        const qsizetype whole = pending / 3 * 3;
        base64::encode(piece.data(), whole, out);
        out += base64::encodedSize(whole);
        std::copy(piece.data() + whole, piece.data() + pending, piece.data());
        pending -= whole;
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx, piece.data() + pending, &tail) != 1 || tail != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, piece.data() + pending) != 1)
        throw CryptoError("Enkripsi gagal");
    base64::encode(piece.data(), pending + kTagSize, out);
    out += base64::encodedSize(pending + kTagSize);
    if (out != reinterpret_cast<const char16_t*>(text.constData()) + textSize)
        throw CryptoError("Enkripsi gagal: panjang teks tidak cocok");
    return text;
}

QString AesGcmCipher::encryptToText(QByteArrayView utf8) const
{
    return sealText(ByteSource{reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()});
}

QString AesGcmCipher::encryptToText(QStringView text) const
{
    return sealText(TextSource{text});
}

template <class Char, class Sink>
auto AesGcmCipher::openText(const Char* text, qsizetype size, Sink& sink) const
{
    // Only the first ":" is looked for here; a second one cannot be base64, so it makes the
    // decoding below fail, and only then is the rest searched to name the error.
    const qsizetype colon = findColon(text, size, 0);
    if (colon < 0)
        throw CacheFormatError();
    const auto refuse = [&](const char* message) {
        if (findColon(text, size, colon + 1) >= 0)
            throw CacheFormatError();
        throw CryptoError(message);
    };

    std::array<std::uint8_t, kNonceSize> nonce;
    if (colon != base64::encodedSize(kNonceSize))
        refuse("Nonce harus 12 byte");
    if (base64::decode(text, colon, nonce.data(), true) != kNonceSize)
        refuse("Base64 nonce tidak valid");

    const Char* sealed = text + colon + 1;
    const qsizetype sealedChars = size - colon - 1;
    if (sealedChars % 4 != 0)
        refuse("Base64 tidak valid: panjang bukan kelipatan 4");
    const qsizetype sealedSize = sealedChars / 4 * 3 - base64::paddingOf(sealed, sealedChars);
    if (sealedSize < kTagSize)
        refuse("Teks terenkripsi terlalu pendek");
    const qsizetype bodySize = sealedSize - kTagSize;

    EVP_CIPHER_CTX* ctx = _ctx->dec;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1)
        throw CryptoError("Dekripsi gagal");
    sink.begin(bodySize);
    std::array<std::uint8_t, kTagSize> tag;
    alignas(16) std::array<std::uint8_t, kPiece> piece;
    constexpr qsizetype kPieceChars = base64::encodedSize(kPiece);
    qsizetype decoded = 0;
    for (qsizetype at = 0; at < sealedChars; at += kPieceChars) {
        const qsizetype chars = std::min(kPieceChars, sealedChars - at);
        const std::ptrdiff_t got = base64::decode(sealed + at, chars, piece.data(), at + chars == sealedChars);
        if (got < 0)
            refuse("Base64 tidak valid");
        // The tag is the last 16 bytes and may straddle two pieces.
        const qsizetype body = std::clamp<qsizetype>(bodySize - decoded, 0, got);
        if (body > 0) {
            int len = 0;
            if (EVP_DecryptUpdate(ctx, sink.target(), &len, piece.data(), static_cast<int>(body)) != 1 || len != body)
                throw CryptoError("Dekripsi gagal");
            sink.commit(body);
        }
        // Tag bytes start only once the body is done, so the offset below is never negative.
        if (body < got)
            std::copy(piece.data() + body, piece.data() + got, tag.data() + (decoded + body - bodySize));
        decoded += got;
    }
    std::array<std::uint8_t, kTagSize> none; // GCM's final step writes no bytes
    int tail = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        throw CryptoError("Dekripsi gagal");
    if (EVP_DecryptFinal_ex(ctx, none.data(), &tail) != 1)
        throw CryptoError("Tag autentikasi cache tidak cocok");
    return sink.finish();
}

QByteArray AesGcmCipher::decryptText(QStringView text) const
{
    ByteSink sink;
    return openText(text.utf16(), text.size(), sink);
}

QByteArray AesGcmCipher::decryptText(QByteArrayView ascii) const
{
    ByteSink sink;
    return openText(ascii.data(), ascii.size(), sink);
}

QString AesGcmCipher::decryptToString(QStringView text) const
{
    TextSink sink;
    return openText(text.utf16(), text.size(), sink);
}

} // namespace vexa
