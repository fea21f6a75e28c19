// Secure entries: the device id and cache key must be created once and kept, even when several
// callers race at start-up; the Linux file fallback must stay private to the user.
#include "SlowSecureStore.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "plugins/secure_storage/PlatformSecureStore.h"
#include "services/security/SecureStorageService.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The file fallback and the session bus are Linux's (Windows has the Credential Manager).
#if !defined(_WIN32)
#include "plugins/secure_storage/FileSecureStore.h"
#include "support/PrivateSessionBus.h"

#include <sys/stat.h>
#endif

using namespace vexa;
using vexa::test::runTask;

namespace {

#if !defined(_WIN32)
QStringList g_warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}
#endif

TEST(SecureStorageService, DeviceIdIsOneLowerCaseV4UuidForConcurrentFirstCallers)
{
    auto store = std::make_shared<test::SlowSecureStore>();
    SecureStorageService service(store);
    std::vector<QCoro::Task<QString>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(service.getOrCreateDeviceId());
    QSet<QString> ids;
    for (auto& c : calls)
        ids.insert(runTask(std::move(c)));
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(store->writes, 1);
    const QString id = *ids.begin();
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(id).hasMatch()) << id.toStdString();
    // Kept on the next start (a new service over the same store).
    SecureStorageService again(store);
    EXPECT_EQ(runTask(again.getOrCreateDeviceId()), id);
}

TEST(SecureStorageService, CacheKeyIs32RandomBytesCreatedOnce)
{
    auto store = std::make_shared<test::SlowSecureStore>();
    SecureStorageService service(store);
    auto a = service.getOrCreateCacheKeyBase64();
    auto b = service.getOrCreateCacheKeyBase64();
    const QString keyA = runTask(std::move(a));
    EXPECT_EQ(runTask(std::move(b)), keyA);
    EXPECT_EQ(keyA.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(keyA.toLatin1()).size(), 32);
    EXPECT_EQ(store->writes, 1);
    // An empty stored value counts as none.
    auto fresh = std::make_shared<MemorySecureStore>();
    fresh->entries().insert(QStringLiteral("vexa_cache_aes_key"), QString());
    SecureStorageService other(fresh);
    EXPECT_EQ(runTask(other.getOrCreateCacheKeyBase64()).size(), 44);
}

TEST(SecureStorageService, TokenProfileAndLegacyEntries)
{
    auto store = std::make_shared<MemorySecureStore>();
    SecureStorageService service(store);
    EXPECT_FALSE(runTask(service.readAuthToken()));
    runTask(service.saveAuthToken(QStringLiteral("tok")));
    runTask(service.saveStudentProfileJson(QStringLiteral("{\"id\":1}")));
    store->entries().insert(QStringLiteral("vexa_base_url"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(runTask(service.readAuthToken()), QStringLiteral("tok"));
    EXPECT_EQ(runTask(service.readStudentProfileJson()), QStringLiteral("{\"id\":1}"));
    EXPECT_EQ(runTask(service.readBaseUrl()), QStringLiteral("10.0.0.2"));
    runTask(service.clearAuthToken());
    runTask(service.clearStudentProfile());
    runTask(service.clearBaseUrl());
    runTask(service.clearBaseUrl()); // deleting an absent entry is fine
    EXPECT_TRUE(store->entries().isEmpty());
}

#if !defined(_WIN32)
TEST(FileSecureStore, EntriesPersistInAUserOnlyFile)
{
    test::TempDataDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/secure_store.json"));
    {
        FileSecureStore store(path);
        EXPECT_FALSE(runTask(store.read(QStringLiteral("vexa_auth_token"))));
        runTask(store.write(QStringLiteral("vexa_auth_token"), QStringLiteral("rahasia")));
        runTask(store.write(QStringLiteral("vexa_device_id"), QStringLiteral("id-1")));
        runTask(store.remove(QStringLiteral("vexa_device_id")));
        runTask(store.remove(QStringLiteral("missing")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Someone loosened the permissions: the next read tightens them again.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    FileSecureStore reopened(path);
    EXPECT_EQ(runTask(reopened.read(QStringLiteral("vexa_auth_token"))), QStringLiteral("rahasia"));
    EXPECT_FALSE(runTask(reopened.read(QStringLiteral("vexa_device_id"))));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileSecureStore, DamagedFileIsAnErrorNotAnEmptyStore)
{
    test::TempDataDir dir;
    const QString path = dir.filePath(QStringLiteral("secure_store.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    FileSecureStore store(path);
    // Treating it as empty would mint a new cache key and orphan every cached answer.
    EXPECT_THROW(runTask(store.read(QStringLiteral("vexa_cache_aes_key"))), SecureStoreError);
    EXPECT_THROW(runTask(store.write(QStringLiteral("k"), QStringLiteral("v"))), SecureStoreError);
}

// A Secret Service that appears or goes between two starts leaves the cache key where it is: the
// same key at every start it can be reached, never a new one made beside it.
TEST(PlatformSecureStore, TheCacheKeyStaysWithItsBackendWhenTheSecretServiceComesOrGoes)
{
    struct Case {
        const char* name;
        std::vector<bool> keychainAtStart;
    };
    for (const Case& c : {Case{"the file first, then a Secret Service appears", {false, true, false}},
                          Case{"the keychain first, then it goes and comes back", {true, false, true}}}) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        auto keychain = std::make_shared<MemorySecureStore>();
        std::optional<QString> first;
        for (size_t start = 0; start < c.keychainAtStart.size(); ++start) {
            SCOPED_TRACE(start);
            const bool present = c.keychainAtStart[start];
            SecureStorageService service(choosePlatformSecureStore(present, present ? keychain : nullptr, dir.path()));
            const bool reachable = present || !c.keychainAtStart[0];
            if (!reachable) {
                // The key's backend is away: no key now, and none made where it is not.
                EXPECT_THROW(runTask(service.getOrCreateCacheKeyBase64()), SecureStoreError);
                // Every other entry still works for the run.
                EXPECT_FALSE(runTask(service.getOrCreateDeviceId()).isEmpty());
                continue;
            }
            const QString key = runTask(service.getOrCreateCacheKeyBase64());
            if (!first)
                first = key;
            EXPECT_EQ(key, *first);
        }
        const QString entry = QString::fromLatin1(SecureStore::kCacheKeyEntry);
        EXPECT_EQ(keychain->entries().contains(entry), c.keychainAtStart[0]);
        if (c.keychainAtStart[0]) {
            // Whatever went to the file while the keychain was away, the key did not.
            FileSecureStore file(dir.filePath(QStringLiteral("secure_store.json")));
            EXPECT_FALSE(runTask(file.read(entry)).has_value());
        }
    }
}
#endif

// The backend is chosen once: a keychain that is slow or fails once fails that call alone, and the
// cache key every cached answer is sealed with stays the one in the keychain.
TEST(PlatformSecureStore, SlowOrOnceFailingKeychainKeepsTheCacheKey)
{
    struct Case {
        const char* name;
        int delayMs;
        int failReads;
    };
    for (const Case& c : {Case{"slow", 300, 0}, Case{"fails once", 20, 1}, Case{"slow and fails once", 300, 1}}) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        auto keychain = std::make_shared<test::SlowSecureStore>(c.delayMs);
        const QString key = QStringLiteral("vexa_cache_aes_key");
        const QString sealedWith = QStringLiteral("a2V5LXVuZGVyLXdoaWNoLWFuc3dlcnMtd2VyZS1zZWFsZWQ=");
        keychain->entries().insert(key, sealedWith);
        keychain->failReads = c.failReads;

        SecureStorageService service(choosePlatformSecureStore(true, keychain, dir.path()));
        for (int i = 0; i < c.failReads; ++i)
            EXPECT_THROW(runTask(service.getOrCreateCacheKeyBase64()), SecureStoreError);
        EXPECT_EQ(runTask(service.getOrCreateCacheKeyBase64()), sealedWith);
        EXPECT_EQ(keychain->writes, 0);
        EXPECT_EQ(service.store().backendName(), QStringLiteral("slow-memory"));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("secure_store.json"))));
    }
}

#if !defined(_WIN32)
// On a session bus of its own without a Secret Service (as on most lab PCs) the run uses the
// user-only file, says so once, and never reaches a developer's real keyring.
TEST(PlatformSecureStore, PrivateBusWithoutSecretServiceUsesTheFile)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    test::TempDataDir dir;
    g_warnings.clear();
    const auto previous = qInstallMessageHandler(captureWarnings);
    auto store = makePlatformSecureStore(dir.path());
    qInstallMessageHandler(previous);
    ASSERT_EQ(store->backendName(), QStringLiteral("file"));
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings[0].startsWith(QStringLiteral("[SecureStore]")));

    const QString key = QStringLiteral("vexa_device_id");
    runTask(store->write(key, QStringLiteral("nilai")));
    EXPECT_EQ(runTask(store->read(key)), QStringLiteral("nilai"));
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("secure_store.json")));
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    runTask(store->remove(key));
    EXPECT_FALSE(runTask(store->read(key)));
}
#endif

} // namespace
