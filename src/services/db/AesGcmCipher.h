#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>
#include <stdexcept>

namespace vexa {

// Any failure to encrypt or decrypt cached content: bad base64, a tag that does not verify, a
// cache key of the wrong length, decrypted JSON that is not an object.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored text that is not "<nonce>:<ciphertext>".
class CacheFormatError : public CryptoError {
public:
    CacheFormatError();
};

// AES-256-GCM with the cache key; one key schedule per direction, reused for every message.
class AesGcmCipher {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;

    // Throws CryptoError unless `key` holds exactly 32 bytes.
    explicit AesGcmCipher(QByteArrayView key);
    ~AesGcmCipher();
    AesGcmCipher(const AesGcmCipher&) = delete;
    AesGcmCipher& operator=(const AesGcmCipher&) = delete;

    // Work is done in pieces of this many bytes (a multiple of 3, so base64 needs no padding
    // between pieces); nothing but the result, and for a QString its UTF-8 copy, grows with the
    // text.
    static constexpr qsizetype kPiece = 3 * 4096;

    // The text form: base64(nonce) ":" base64(ciphertext + tag), with a fresh random nonce.
    QString encryptToText(QByteArrayView utf8) const;
    QString encryptToText(QStringView text) const;
    // The plain bytes of a text form. Throws CacheFormatError or CryptoError.
    QByteArray decryptText(QStringView text) const;
    QByteArray decryptText(QByteArrayView ascii) const;
    // The plain text, malformed UTF-8 replaced by U+FFFD.
    QString decryptToString(QStringView text) const;

private:
    template <class Char>
    QByteArray openText(const Char* text, qsizetype size) const;

    struct Contexts;
    std::unique_ptr<Contexts> _ctx;
};

// Standard base64 with padding, nothing else accepted: no white space, no missing padding, no
// stray bits in the last character. Throws CryptoError.
QByteArray decodeBase64Strict(QByteArrayView text);

} // namespace vexa
