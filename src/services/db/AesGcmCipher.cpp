#include "services/db/AesGcmCipher.h"

#include <array>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vexa {

namespace {

const char kFormatMessage[] = "Format cache terenkripsi tidak valid.";

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1)
        throw CryptoError("Generator acak sistem tidak tersedia");
    return bytes;
}

} // namespace

CacheFormatError::CacheFormatError()
    : CryptoError(kFormatMessage)
{
}

QByteArray decodeBase64Strict(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        throw CryptoError("Base64 tidak valid: panjang bukan kelipatan 4");
    QByteArray out;
    if (n == 0)
        return out;
    const int pad = (text[n - 1] == '=') + (text[n - 2] == '=' && text[n - 1] == '=');
    out.resize(n / 4 * 3 - pad);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype full = pad ? n - 4 : n;
    qsizetype o = 0;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = kDecode[src[i]], b = kDecode[src[i + 1]], c = kDecode[src[i + 2]], d = kDecode[src[i + 3]];
        if ((a | b | c | d) < 0)
            throw CryptoError("Base64 tidak valid: karakter asing");
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        dst[o++] = static_cast<unsigned char>(v >> 16);
        dst[o++] = static_cast<unsigned char>(v >> 8);
        dst[o++] = static_cast<unsigned char>(v);
    }
    if (pad) {
        const qsizetype i = n - 4;
        const int a = kDecode[src[i]], b = kDecode[src[i + 1]];
        const int c = pad == 1 ? kDecode[src[i + 2]] : 0;
        if ((a | b | c) < 0)
            throw CryptoError("Base64 tidak valid: karakter asing");
        // The bits below the last encoded byte must be zero, so each byte string has one encoding.
        if ((pad == 2 && (b & 0x0F) != 0) || (pad == 1 && (c & 0x03) != 0))
            throw CryptoError("Base64 tidak valid: bit sisa bukan nol");
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        dst[o++] = static_cast<unsigned char>(v >> 16);
        if (pad == 1)
            dst[o++] = static_cast<unsigned char>(v >> 8);
    }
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
    if (!_ctx->enc || !_ctx->dec || EVP_EncryptInit_ex(_ctx->enc, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1
        || EVP_DecryptInit_ex(_ctx->dec, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1)
        throw CryptoError("AES-256-GCM tidak dapat disiapkan");
}

AesGcmCipher::~AesGcmCipher() = default;

QByteArray AesGcmCipher::seal(QByteArrayView nonce, QByteArrayView plain) const
{
    if (nonce.size() != kNonceSize)
        throw CryptoError("Nonce harus 12 byte");
    QByteArray out(plain.size() + kTagSize, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int tail = 0;
    // The key schedule stays; only the nonce changes per message.
    if (EVP_EncryptInit_ex(_ctx->enc, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char*>(nonce.data()))
            != 1
        || EVP_EncryptUpdate(_ctx->enc, o, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                             static_cast<int>(plain.size()))
               != 1
        || EVP_EncryptFinal_ex(_ctx->enc, o + len, &tail) != 1
        || EVP_CIPHER_CTX_ctrl(_ctx->enc, EVP_CTRL_GCM_GET_TAG, kTagSize, o + plain.size()) != 1)
        throw CryptoError("Enkripsi gagal");
    return out;
}

QByteArray AesGcmCipher::open(QByteArrayView nonce, QByteArrayView sealed) const
{
    if (nonce.size() != kNonceSize)
        throw CryptoError("Nonce harus 12 byte");
    if (sealed.size() < kTagSize)
        throw CryptoError("Teks terenkripsi terlalu pendek");
    const qsizetype bodySize = sealed.size() - kTagSize;
    QByteArray out(bodySize, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    int len = 0;
    int tail = 0;
    if (EVP_DecryptInit_ex(_ctx->dec, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char*>(nonce.data()))
            != 1
        || EVP_DecryptUpdate(_ctx->dec, o, &len, in, static_cast<int>(bodySize)) != 1
        || EVP_CIPHER_CTX_ctrl(_ctx->dec, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char*>(in + bodySize))
               != 1)
        throw CryptoError("Dekripsi gagal");
    if (EVP_DecryptFinal_ex(_ctx->dec, o + len, &tail) != 1)
        throw CryptoError("Tag autentikasi cache tidak cocok");
    return out;
}

QString AesGcmCipher::encryptToText(QByteArrayView utf8) const
{
    const QByteArray nonce = randomBytes(kNonceSize);
    const QByteArray sealed = seal(nonce, utf8);
    return QString::fromLatin1(nonce.toBase64() + ':' + sealed.toBase64());
}

QByteArray AesGcmCipher::decryptText(QStringView text) const
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
        throw CacheFormatError();
    // Base64 is ASCII; any other character becomes a byte the strict decoder refuses.
    const QByteArray latin = text.toLatin1();
    const QByteArray nonce = decodeBase64Strict(QByteArrayView(latin).first(colon));
    const QByteArray sealed = decodeBase64Strict(QByteArrayView(latin).sliced(colon + 1));
    return open(nonce, sealed);
}

} // namespace vexa
