/*
 * Turns cached text into an authenticated, printable form and back. The constructor loads the key
 * into two OpenSSL contexts, one per direction, so that a message later sets only its nonce. Both
 * directions work through a fixed stack buffer, moving a piece at a time between base64 and the
 * cipher. The decrypting overloads share one template over the character type, and plaintext
 * leaves it only after the tag has verified. The const methods still change the contexts, so one
 * object must not serve two threads at once.
 */
#include "services/db/AesGcmCipher.h"

#include "services/db/Base64.h"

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

// The buffer is sized as if there were no padding and then cut to what was decoded: "AAA="
// reserves 3 bytes and keeps 2.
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

// Owned through _ctx, so when the constructor throws halfway the contexts made so far are still
// freed; freeing a null context does nothing.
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
    // OpenSSL takes the key as a bare pointer and reads 32 bytes from it, so a shorter key has to
    // be stopped here.
    if (key.size() != kKeySize)
        throw CryptoError("Kunci cache harus 32 byte");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    _ctx->enc = EVP_CIPHER_CTX_new();
    _ctx->dec = EVP_CIPHER_CTX_new();
    // Cipher and key are set without a nonce. Later calls pass null for both and give only the
    // nonce, which keeps the expanded key. GCM's default nonce length is 12 bytes, the same as
    // kNonceSize, so it is not set separately.
    if (!_ctx->enc || !_ctx->dec || EVP_EncryptInit_ex(_ctx->enc, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1 ||
        EVP_DecryptInit_ex(_ctx->dec, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1)
        throw CryptoError("AES-256-GCM tidak dapat disiapkan");
}

// Defined here because unique_ptr can delete Contexts only where the type is complete.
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

} // namespace

QString AesGcmCipher::encryptToText(QByteArrayView utf8) const
{
    std::array<std::uint8_t, kNonceSize> nonce;
    // GCM loses its protection when a nonce repeats under one key, so a failing generator ends the
    // call instead of falling back to another source.
    if (RAND_bytes(nonce.data(), kNonceSize) != 1)
        throw CryptoError("Generator acak sistem tidak tersedia");
    const qsizetype nonceChars = base64::encodedSize(kNonceSize);
    // The exact length is known beforehand: 5 bytes of text give 16 + 1 + 28 = 45 characters, the
    // 28 being base64 of 5 + 16 bytes.
    const qsizetype textSize = nonceChars + 1 + base64::encodedSize(utf8.size() + kTagSize);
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
    const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
    qsizetype left = utf8.size();
    // The extra 16 bytes let the tag follow a last piece that fills the buffer.
    alignas(16) std::array<std::uint8_t, kPiece + kTagSize> piece;
    qsizetype pending = 0; // encrypted bytes not yet in base64, fewer than 3 between pieces
    while (left > 0) {
        const qsizetype n = std::min(kPiece - pending, left);
        int len = 0;
        if (EVP_EncryptUpdate(ctx, piece.data() + pending, &len, in, static_cast<int>(n)) != 1 || len != n)
            throw CryptoError("Enkripsi gagal");
        in += n;
        left -= n;
        pending += n;
        // The last piece stays unencoded, because the tag has to join it in the same base64 run
        // without padding between them.
        if (left == 0)
            break;
        // A piece that is not the last fills the buffer to 12288 bytes and becomes 16384
        // characters. For 20000 bytes, the remaining 7712 and the tag then give 10304 more.
        const qsizetype whole = pending / 3 * 3;
        base64::encode(piece.data(), whole, out);
        out += base64::encodedSize(whole);
        std::copy(piece.data() + whole, piece.data() + pending, piece.data());
        pending -= whole;
    }
    // GCM adds no bytes at the end, so the tag lands directly behind the pending ciphertext. Empty
    // input skips the loop and only the tag is encoded.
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

// Only answers come here, and at their sizes Qt's whole-text conversion is as fast as converting
// piece by piece or faster (bench_library_calls).
QString AesGcmCipher::encryptToText(QStringView text) const
{
    // The temporary UTF-8 copy lives until the full expression ends, so the view stays valid
    // throughout the call.
    return encryptToText(QByteArrayView(text.toUtf8()));
}

template <class Char>
QByteArray AesGcmCipher::openText(const Char* text, qsizetype size) const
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
    // The position is checked before decoding because the nonce buffer holds just 12 bytes, which
    // is 16 characters.
    if (colon != base64::encodedSize(kNonceSize))
        refuse("Nonce harus 12 byte");
    if (base64::decode(text, colon, nonce.data(), true) != kNonceSize)
        refuse("Base64 nonce tidak valid");

    const Char* sealed = text + colon + 1;
    const qsizetype sealedChars = size - colon - 1;
    if (sealedChars % 4 != 0)
        refuse("Base64 tidak valid: panjang bukan kelipatan 4");
    // For example, 24 characters ending in "==" hold 16 bytes: a tag alone, which is the sealed
    // form of an empty text.
    const qsizetype sealedSize = sealedChars / 4 * 3 - base64::paddingOf(sealed, sealedChars);
    if (sealedSize < kTagSize)
        refuse("Teks terenkripsi terlalu pendek");
    const qsizetype bodySize = sealedSize - kTagSize;

    EVP_CIPHER_CTX* ctx = _ctx->dec;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1)
        throw CryptoError("Dekripsi gagal");
    // This fills with unverified plaintext during the loop; each failure throws, so the caller
    // never receives it.
    QByteArray plain(bodySize, Qt::Uninitialized);
    auto* target = reinterpret_cast<std::uint8_t*>(plain.data());
    std::array<std::uint8_t, kTagSize> tag;
    alignas(16) std::array<std::uint8_t, kPiece> piece;
    constexpr qsizetype kPieceChars = base64::encodedSize(kPiece);
    qsizetype decoded = 0;
    // Pieces are 16384 characters, a multiple of 4, so each decodes on its own and only the last
    // may carry padding. With 12290 sealed bytes the body is 12274: the first piece yields the
    // body and 14 tag bytes, the second the other 2, stored from offset 14.
    for (qsizetype at = 0; at < sealedChars; at += kPieceChars) {
        const qsizetype chars = std::min(kPieceChars, sealedChars - at);
        const std::ptrdiff_t got = base64::decode(sealed + at, chars, piece.data(), at + chars == sealedChars);
        if (got < 0)
            refuse("Base64 tidak valid");
        // The tag is the last 16 bytes and may straddle two pieces.
        const qsizetype body = std::clamp<qsizetype>(bodySize - decoded, 0, got);
        if (body > 0) {
            int len = 0;
            if (EVP_DecryptUpdate(ctx, target, &len, piece.data(), static_cast<int>(body)) != 1 || len != body)
                throw CryptoError("Dekripsi gagal");
            target += body;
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
    // A changed nonce, ciphertext or tag, or a different key, shows up only here.
    if (EVP_DecryptFinal_ex(ctx, none.data(), &tail) != 1)
        throw CryptoError("Tag autentikasi cache tidak cocok");
    return plain;
}

QByteArray AesGcmCipher::decryptText(QStringView text) const
{
    return openText(text.utf16(), text.size());
}

QByteArray AesGcmCipher::decryptText(QByteArrayView ascii) const
{
    return openText(ascii.data(), ascii.size());
}

QString AesGcmCipher::decryptToString(QStringView text) const
{
    return QString::fromUtf8(decryptText(text));
}

} // namespace vexa
