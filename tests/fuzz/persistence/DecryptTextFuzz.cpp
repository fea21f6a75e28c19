// Any stored text: decryptText either returns or fails with a crypto error, never anything else;
// and whatever plain text goes in comes back out of a round trip.
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"

#include <cstdint>
#include <cstdlib>

namespace {

vexa::CryptoHelper& helper()
{
    static auto store = [] {
        auto s = std::make_shared<vexa::MemorySecureStore>();
        s->entries().insert(QStringLiteral("vexa_cache_aes_key"),
                            QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
        return s;
    }();
    static vexa::SecureStorageService storage(store);
    static vexa::CryptoHelper crypto(storage);
    return crypto;
}

// The in-memory store answers at once, so these coroutines finish before they return.
QCoro::Task<> decrypt(QString text, bool& finished)
{
    try {
        (void)co_await helper().decryptText(text);
    } catch (const vexa::CryptoError&) {
    } catch (...) {
        std::abort();
    }
    finished = true;
}

QCoro::Task<> roundTrip(QString plain, bool& finished)
{
    const QString text = co_await helper().encryptText(plain);
    if (co_await helper().decryptText(text) != plain)
        std::abort();
    finished = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bool decrypted = false;
    bool roundTripped = false;
    auto a = decrypt(text, decrypted);
    // fromUtf8 already replaced malformed bytes, so the text survives UTF-8 unchanged.
    auto b = roundTrip(text, roundTripped);
    if (!decrypted || !roundTripped)
        std::abort();
    return 0;
}
