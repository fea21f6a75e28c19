// Our cache cipher (encryptText + decryptText, text form included) against OpenSSL's bare
// AES-256-GCM on the same plaintext: the cost of the text form and the API on top of the cipher.
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

struct Helper {
    std::shared_ptr<vexa::MemorySecureStore> store = std::make_shared<vexa::MemorySecureStore>();
    vexa::SecureStorageService storage{store};
    vexa::CryptoHelper crypto{storage};
};

// With an in-memory store every await is already done, so the whole round trip runs inline.
QCoro::Task<> roundTrip(vexa::CryptoHelper& crypto, const QString& plain, bool& ok)
{
    // Both plain and ok are references into the caller's frame, so the caller keeps them alive
    // until the coroutine ends. ok is written only after both awaits have completed.
    const QString text = co_await crypto.encryptText(plain);
    ok = (co_await crypto.decryptText(text)).size() == plain.size();
}

void BM_OurEncryptDecrypt(benchmark::State& state)
{
    Helper h;
    // The letter is ASCII, so n characters are also n bytes in UTF-8, and range(0) can stand for
    // bytes in the throughput below.
    const QString plain(static_cast<qsizetype>(state.range(0)), QLatin1Char('j'));
    for (auto _ : state) {
        bool ok = false;
        // A QCoro task starts running when it is called, so nothing waits for it here. If an await
        // really suspended, ok would still be false at the check.
        auto task = roundTrip(h.crypto, plain, ok);
        if (!ok) {
            state.SkipWithError("round trip did not finish inline");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslGcmEncryptDecrypt(benchmark::State& state)
{
    unsigned char key[32];
    unsigned char nonce[12];
    unsigned char tag[16];
    RAND_bytes(key, sizeof key);
    const std::string plain(static_cast<size_t>(state.range(0)), 'j');
    std::string sealed(plain.size(), '\0');
    std::string opened(plain.size(), '\0');
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    // The cipher and key are set once with no nonce. Inside the loop a null cipher and key keep
    // them and change only the nonce, so key setup stays out of the timing.
    EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, key, nullptr);
    EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, key, nullptr);
    for (auto _ : state) {
        int len = 0;
        // GCM must not see the same nonce twice under one key, so each message draws a new one,
        // and that draw is part of the measured time.
        RAND_bytes(nonce, sizeof nonce);
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(enc, reinterpret_cast<unsigned char*>(sealed.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
        // The first len is the count EncryptUpdate wrote, so Final continues right after it. GCM
        // adds no padding, but the tag can be read only after this call.
        EVP_EncryptFinal_ex(enc, reinterpret_cast<unsigned char*>(sealed.data()) + len, &len);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, nonce);
        EVP_DecryptUpdate(dec, reinterpret_cast<unsigned char*>(opened.data()), &len,
                          reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()));
        // The expected tag has to be in place before DecryptFinal, which compares it and returns 1
        // only on a match.
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(dec, reinterpret_cast<unsigned char*>(opened.data()) + len, &len) != 1) {
            state.SkipWithError("tag did not verify");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    // Each iteration counts the plaintext once although it is both sealed and opened, so the rate
    // is for whole round trips.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_OurEncryptDecrypt)->Arg(1024)->Arg(256 * 1024);
BENCHMARK(BM_OpenSslGcmEncryptDecrypt)->Arg(1024)->Arg(256 * 1024);
