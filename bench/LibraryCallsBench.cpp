// Our own Base64 and streaming cipher against the plain Qt and OpenSSL calls, at the sizes an exam
// stores: an answer (10 B, 1 KB, a 20 KB essay) and an attempt record (100 KB). A hand-written
// piece stays only where the library call is more than 10 % slower.
#include "services/db/AesGcmCipher.h"
#include "services/db/Base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Sets the argument list for the benchmarks below. For Base64 the number is raw bytes, also when
// decoding; for the cipher it is characters of text.
void examSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {10, 1024, 20 * 1024, 100 * 1024})
        b->Arg(n);
}

QByteArray randomBytes(qsizetype n)
{
    // Left uninitialized because RAND_bytes overwrites the whole array.
    QByteArray bytes(n, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(n));
    return bytes;
}

// Indonesian prose with the odd accented letter and dash, as students type it.
QString essay(qsizetype n)
{
    const QString line = QStringLiteral("Menurut saya, fotosintesis — proses di daun — menghasilkan oksigen; café. ");
    QString text;
    while (text.size() < n)
        text += line;
    // The loop overshoots by up to one line, and the cut brings the text to exactly n UTF-16
    // units. The line has no surrogate pairs, so a cut cannot split a character. At n = 10 the
    // result is "Menurut sa", plain ASCII; the larger sizes include the dashes and the é, which
    // take three and two bytes in UTF-8.
    text.truncate(n);
    return text;
}

// A view into b, valid only while b is alive and unmodified.
const std::uint8_t* u8(const QByteArray& b)
{
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

// ---- Base64 ----

void BM_Base64Encode_Ours(benchmark::State& state)
{
    const QByteArray bytes = randomBytes(state.range(0));
    // Allocated once before the loop, so this side times the encoding alone, while toBase64 in the
    // Qt variant returns a new array on every pass.
    QByteArray out(vexa::base64::encodedSize(bytes.size()), Qt::Uninitialized);
    for (auto _ : state) {
        vexa::base64::encode(u8(bytes), bytes.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64Encode_Qt(benchmark::State& state)
{
    const QByteArray bytes = randomBytes(state.range(0));
    for (auto _ : state) {
        QByteArray out = bytes.toBase64();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64Decode_Ours(benchmark::State& state)
{
    // Qt makes the input for both decoders before timing starts. 1024 raw bytes become 1368
    // characters, but the throughput counts the 1024.
    const QByteArray text = randomBytes(state.range(0)).toBase64();
    for (auto _ : state) {
        QByteArray out = vexa::decodeBase64Strict(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64Decode_Qt(benchmark::State& state)
{
    const QByteArray text = randomBytes(state.range(0)).toBase64();
    for (auto _ : state) {
        // The abort option makes Qt refuse illegal characters, which it would skip by default, so
        // its work is comparable to a strict decoder's.
        auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(result.decoded.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Base64Encode_Ours)->Apply(examSizes);
BENCHMARK(BM_Base64Encode_Qt)->Apply(examSizes);
BENCHMARK(BM_Base64Decode_Ours)->Apply(examSizes);
BENCHMARK(BM_Base64Decode_Qt)->Apply(examSizes);

// ---- The cipher's text form, both ways ----

const QByteArray kKey(32, '\x5a');

void BM_SealOpen_AesGcmCipher(benchmark::State& state)
{
    const vexa::AesGcmCipher cipher(kKey);
    const QString plain = essay(state.range(0));
    for (auto _ : state) {
        const QString sealed = cipher.encryptToText(QStringView(plain));
        const QString opened = cipher.decryptToString(sealed);
        if (opened.size() != plain.size())
            state.SkipWithError("round trip lost text");
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same text form with whole-buffer calls: toUtf8, one EVP pass, Qt's or our Base64; and back.
struct PlainCipher {
    // Changes only how bytes become text and back; the EVP calls are the same either way. The two
    // settings therefore differ just in Base64 and the string conversions around it.
    bool ourBase64 = false;

    // Wraps our decoder in Qt's result type, so that open() can check both variants the same way.
    static QByteArray::FromBase64Result strictOurs(QStringView text)
    {
        // Four characters hold at most three bytes, so this is an upper bound: 36 characters
        // reserve 27 bytes, and with one padding character 26 are used. The truncate below drops
        // the rest. A negative count means refused input and is clamped to an empty array with an
        // error status.
        QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
        const auto n =
            vexa::base64::decode(text.utf16(), text.size(), reinterpret_cast<std::uint8_t*>(out.data()), true);
        out.truncate(std::max<qsizetype>(n, 0));
        return {out, n < 0 ? QByteArray::Base64DecodingStatus::IllegalCharacter : QByteArray::Base64DecodingStatus::Ok};
    }

    // Both contexts are reused for every message. seal() and open() are const yet change them
    // through these pointers, so one object must not serve two threads at once.
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    PlainCipher()
    {
        const auto* k = reinterpret_cast<const unsigned char*>(kKey.constData());
        EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, k, nullptr);
        EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, k, nullptr);
    }
    ~PlainCipher()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }

    QString seal(QStringView text) const
    {
        const QByteArray plain = text.toUtf8();
        unsigned char nonce[12];
        RAND_bytes(nonce, sizeof nonce);
        // The ciphertext is as long as the plaintext, and the 16-byte tag follows it: 10 bytes of
        // text give 26 sealed bytes, with the tag at offset 10.
        QByteArray sealed(plain.size() + 16, Qt::Uninitialized);
        auto* out = reinterpret_cast<unsigned char*>(sealed.data());
        int len = 0;
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(enc, out, &len, u8(plain), int(plain.size()));
        EVP_EncryptFinal_ex(enc, out + len, &len);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, out + plain.size());
        // The text is Base64 of the nonce, a colon, then Base64 of ciphertext and tag. For 10
        // bytes of text that is 16 + 1 + 36 = 53 characters.
        if (!ourBase64)
            return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(nonce), 12).toBase64() + ':' +
                                       sealed.toBase64());
        // Twelve nonce bytes encode to exactly 16 characters without padding, so the colon sits at
        // index 16 and the body starts at 17. Writing UTF-16 straight into the string avoids the
        // byte arrays and Latin-1 conversion of the Qt branch.
        QString form(16 + 1 + vexa::base64::encodedSize(sealed.size()), Qt::Uninitialized);
        auto* chars = reinterpret_cast<char16_t*>(form.data());
        vexa::base64::encode(nonce, 12, chars);
        chars[16] = u':';
        vexa::base64::encode(u8(sealed), sealed.size(), chars + 17);
        return form;
    }

    QString open(QStringView text) const
    {
        // A colon is not in the Base64 alphabet, so the first one is the separator. The text is
        // expected to come from seal().
        const qsizetype colon = text.indexOf(u':');
        QByteArray::FromBase64Result nonce;
        QByteArray::FromBase64Result sealed;
        if (ourBase64) {
            nonce = strictOurs(text.first(colon));
            sealed = strictOurs(text.sliced(colon + 1));
        } else {
            nonce =
                QByteArray::fromBase64Encoding(text.first(colon).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            sealed = QByteArray::fromBase64Encoding(text.sliced(colon + 1).toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        }
        if (!nonce || !sealed)
            throw std::runtime_error("base64");
        // Takes the tag off the end: 26 decoded bytes leave 10 of ciphertext. The input must hold
        // at least those 16 bytes.
        const qsizetype body = sealed.decoded.size() - 16;
        QByteArray plain(body, Qt::Uninitialized);
        int len = 0;
        EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, u8(nonce.decoded));
        EVP_DecryptUpdate(dec, reinterpret_cast<unsigned char*>(plain.data()), &len, u8(sealed.decoded), int(body));
        // The control call takes a non-const pointer, but setting the tag only reads from it,
        // hence the cast.
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(sealed.decoded.constData() + body));
        // The decrypted bytes count as genuine only once this returns 1, so the check comes before
        // they are turned into a string.
        if (EVP_DecryptFinal_ex(dec, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
            throw std::runtime_error("tag");
        return QString::fromUtf8(plain);
    }
};

void sealOpenWhole(benchmark::State& state, bool ourBase64)
{
    PlainCipher cipher;
    cipher.ourBase64 = ourBase64;
    const QString plain = essay(state.range(0));
    for (auto _ : state) {
        const QString sealed = cipher.seal(plain);
        const QString opened = cipher.open(sealed);
        if (opened.size() != plain.size())
            state.SkipWithError("round trip lost text");
        benchmark::DoNotOptimize(opened.data());
    }
    // range(0) counts UTF-16 units here, so the UTF-8 bytes really encrypted are somewhat more at
    // the sizes with dashes and accents. BM_SealOpen_AesGcmCipher counts the same way, which keeps
    // the rates comparable.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SealOpen_AesGcmCipher)->Apply(examSizes);
// Each capture binds the flag and adds its label to the benchmark's name. Comparing the two
// isolates the Base64 step; comparing either with the line above sets whole-buffer calls against
// AesGcmCipher.
BENCHMARK_CAPTURE(sealOpenWhole, QtOpenSsl, false)->Apply(examSizes);
BENCHMARK_CAPTURE(sealOpenWhole, OpenSslOurBase64, true)->Apply(examSizes);

} // namespace
