// The cache cipher guards answers and attempts on a shared lab computer: texts must round-trip,
// never repeat a nonce, and refuse anything damaged or malformed.
#include "services/db/CryptoHelper.h"
#include "SlowSecureStore.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/security/SecureStorageService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexa;
using vexa::test::runTask;

namespace {

// Drives the cache cipher through its coroutine interface, with keys kept in a store in memory.
// Each fixture test gets its own empty store, and the helper obtains its key through the storage
// service when a call first needs it, so a test can plant or inspect the stored entry around that
// call. Members are declared in dependency order: the service is built from the store and the
// helper from the service. The later tests outside the fixture cover overlapping first calls and
// the strict base64 decoder.
class CryptoHelperTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    SecureStorageService storage{store};
    CryptoHelper crypto{storage};

    QString encrypt(const QString& plain) { return runTask(crypto.encryptText(plain)); }
    QString decrypt(const QString& text) { return runTask(crypto.decryptText(text)); }
};

TEST_F(CryptoHelperTest, RoundTripsWithFreshNonceEachTime)
{
    const QString plain = QStringLiteral("Jawaban: Ibu kota Indonesia adalah Jakarta — ✓ 😀");
    const QString a = encrypt(plain);
    const QString b = encrypt(plain);
    EXPECT_NE(a, b);
    EXPECT_NE(a.section(QLatin1Char(':'), 0, 0), b.section(QLatin1Char(':'), 0, 0));
    EXPECT_EQ(decrypt(a), plain);
    EXPECT_EQ(decrypt(b), plain);
    EXPECT_EQ(a.count(QLatin1Char(':')), 1);
    // Twelve nonce bytes encode to 12 / 3 * 4 = 16 characters, with no padding.
    EXPECT_EQ(a.section(QLatin1Char(':'), 0, 0).size(), 16);
}

TEST_F(CryptoHelperTest, EmptyTextIsNonceAndTagOnly)
{
    const QString text = encrypt(QString());
    const QStringList parts = text.split(QLatin1Char(':'));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].size(), 16);
    // With no ciphertext only the 16-byte tag remains: six groups of four characters, the last one
    // padded.
    EXPECT_EQ(parts[1].size(), 24);
    EXPECT_EQ(decrypt(text), QString());
}

TEST_F(CryptoHelperTest, JsonObjectsRoundTripAndNonObjectsAreRefused)
{
    nlohmann::ordered_json attempt = {{"quiz_id", 7}, {"answers", {{"12", "B"}}}};
    EXPECT_EQ(runTask(crypto.decryptJson(runTask(crypto.encryptJson(attempt)))), attempt);
    // This is valid JSON and decrypts properly, so only the check for an object can refuse it.
    const QString array = encrypt(QStringLiteral("[1,2]"));
    EXPECT_THROW(runTask(crypto.decryptJson(array)), CryptoError);
}

TEST_F(CryptoHelperTest, WrongColonCountIsAFormatErrorBeforeTheKeyIsTouchedAndAfter)
{
    const auto expectFormatErrors = [this] {
        for (const char* text :
             {"", "abc", "a:b:c", "AAAAAAAAAAAAAAAA:AAAA:", ":AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAAAA",
              "AAAAAAAAAAAAAAAA:AAAAAAAAAAAA:AAAAAAAAAAA", "AAAAAAAAAAAAAAAA::"}) {
            // Failures here are non-fatal, so one wrongly accepted text does not hide the results
            // of the rest.
            try {
                decrypt(QString::fromLatin1(text));
                ADD_FAILURE() << "accepted " << text;
            } catch (const CacheFormatError& e) {
                EXPECT_STREQ(e.what(), "Format cache terenkripsi tidak valid.");
            } catch (const std::exception& e) {
                ADD_FAILURE() << text << " gave " << e.what();
            }
        }
    };
    expectFormatErrors();
    // The store must be inspected before the encrypt call below, which creates the key.
    EXPECT_TRUE(store->entries().isEmpty()) << "the cache key was created for a malformed text";
    // Once the cipher exists it checks the shape itself.
    encrypt(QStringLiteral("x"));
    expectFormatErrors();
}

TEST_F(CryptoHelperTest, DamagedTextsFailAndNeverDecryptToSomethingElse)
{
    const QString good = encrypt(QStringLiteral("pilihan C"));
    const qsizetype colon = good.indexOf(QLatin1Char(':'));
    // A flipped character anywhere in the ciphertext part, a flipped nonce, bad base64.
    for (qsizetype i = colon + 1; i < good.size() - 2; ++i) {
        QString bad = good;
        // Swapping in A or B always changes the character yet stays inside the alphabet. At the
        // last character before the padding, A to B sets only unused bits, so a lenient decoder
        // would return the same bytes.
        bad[i] = bad[i] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        EXPECT_THROW(decrypt(bad), CryptoError) << "position " << i;
    }
    QString badNonce = good;
    badNonce[0] = badNonce[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_THROW(decrypt(badNonce), CryptoError);
    // In order: cut padding, a character outside the alphabet, an inserted space, nothing after
    // the colon, and a nonce of three bytes.
    for (const QString& bad : {good.left(good.size() - 1), QString(good).replace(colon + 1, 1, QLatin1Char('*')),
                               QString(good).insert(colon + 1, QLatin1Char(' ')),
                               good.left(colon) + QStringLiteral(":"), QStringLiteral("AAAA:") + good.mid(colon + 1)})
        EXPECT_THROW(decrypt(bad), CryptoError) << bad.toStdString();
}

TEST_F(CryptoHelperTest, TextFromAnotherKeyFails)
{
    const QString text = encrypt(QStringLiteral("rahasia"));
    auto otherStore = std::make_shared<MemorySecureStore>();
    SecureStorageService otherStorage{otherStore};
    CryptoHelper other{otherStorage};
    EXPECT_THROW(runTask(other.decryptText(text)), CryptoError);
}

TEST_F(CryptoHelperTest, KeyOfWrongLengthFailsEveryOperation)
{
    // Valid base64 of 16 bytes, planted before the first use, so the length is the only thing
    // wrong with the key.
    store->entries().insert(QStringLiteral("vexa_cache_aes_key"), QString::fromLatin1(QByteArray(16, 'k').toBase64()));
    EXPECT_THROW(encrypt(QStringLiteral("x")), CryptoError);
    // Repeated because a failed first call must not leave a usable cipher behind.
    EXPECT_THROW(encrypt(QStringLiteral("x")), CryptoError);
    EXPECT_THROW(decrypt(QStringLiteral("AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA==")), CryptoError);
}

TEST(CryptoHelperConcurrency, ConcurrentFirstUsesShareOneKey)
{
    auto store = std::make_shared<vexa::test::SlowSecureStore>();
    SecureStorageService storage{store};
    CryptoHelper crypto{storage};
    // Every task starts before any has its key; one key must be created and used by all.
    std::vector<QCoro::Task<QString>> tasks;
    // QCoro tasks run at once up to their first suspension, so the store's delay leaves all five
    // waiting together.
    for (int i = 0; i < 5; ++i)
        tasks.push_back(crypto.encryptText(QStringLiteral("jawaban %1").arg(i)));
    std::vector<QString> texts;
    for (auto& t : tasks)
        texts.push_back(runTask(std::move(t)));
    ASSERT_EQ(store->entries().size(), 1);
    // A second key would overwrite the first under the same name, so the entry count alone would
    // not reveal it.
    EXPECT_EQ(store->writes, 1);
    const QByteArray key =
        QByteArray::fromBase64(store->entries().value(QStringLiteral("vexa_cache_aes_key")).toLatin1());
    EXPECT_EQ(key.size(), 32);
    // A text sealed with a key that was later replaced would fail here.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(runTask(crypto.decryptText(texts[static_cast<size_t>(i)])), QStringLiteral("jawaban %1").arg(i));
}

TEST(StrictBase64, AcceptsOnlyCanonicalPaddedText)
{
    EXPECT_EQ(decodeBase64Strict("aGVsbG8="), QByteArray("hello"));
    EXPECT_EQ(decodeBase64Strict("aGk="), QByteArray("hi"));
    EXPECT_EQ(decodeBase64Strict(""), QByteArray());
    // "aGVsbG9=" differs from the accepted "aGVsbG8=" only in bits beyond the fifth byte: 9 is
    // 111101 and 8 is 111100, and the last two bits are unused. Accepting both would give one
    // value two spellings.
    for (const char* bad : {"aGVsbG8", "aGVsbG9=", "aG=k", "a===", "aGVs\nbG8=", "aGVs bG8=", "aGVsbG-="})
        EXPECT_THROW(decodeBase64Strict(QByteArrayView(bad)), CryptoError) << bad;
}

} // namespace
