// Any stored text through decryptText's decoding and authentication: it either yields plain
// bytes or fails with a crypto error, never anything else; and any plain text survives a round
// trip. (The coroutine shell of CryptoHelper::decryptText only adds the key fetch.)
#include "services/db/AesGcmCipher.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const vexa::AesGcmCipher cipher(QByteArray::fromBase64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    try {
        const QByteArray plain = cipher.decryptText(text);
        if (cipher.decryptText(text.toUtf8()) != plain || cipher.decryptToString(text) != QString::fromUtf8(plain))
            std::abort();
    } catch (const vexa::CryptoError&) {
    } catch (...) {
        std::abort();
    }
    // Arbitrary bytes and arbitrary text survive a round trip, the text one UTF-8 conversion.
    const QString sealed = cipher.encryptToText(bytes);
    if (cipher.decryptText(sealed) != bytes.toByteArray() || cipher.decryptToString(sealed) != text)
        std::abort();
    if (cipher.decryptText(cipher.encryptToText(QStringView(text))) != text.toUtf8())
        std::abort();
    return 0;
}
