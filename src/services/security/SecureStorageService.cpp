/*
 * Puts named entries in front of an injected secure store. Token, profile and server address calls
 * go straight to it, while the device id and cache key pass through getOrCreate(), which generates
 * a value on first use. Simultaneous requests for one entry share a single creation: the first
 * caller does the work and the others wait for creationSettled. The state behind this has no lock,
 * so calls must stay on one thread.
 */
#include "services/security/SecureStorageService.h"

#include "base/SignalWait.h"

#include <QUuid>
#include <openssl/rand.h>

namespace vexa {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

QString newDeviceId()
{
    // QUuid::createUuid draws from the system's secure generator on the platforms we ship.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString newCacheKey()
{
    // Left uninitialized because RAND_bytes fills all 32 bytes; in Base64 they become 44
    // characters.
    QByteArray bytes(32, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success. Any other result throws, so leftover memory never
    // becomes a key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        throw SecureStoreError(QStringLiteral("Generator acak sistem tidak tersedia"));
    return QString::fromLatin1(bytes.toBase64());
}

// Indexes into _creations, which holds two elements; a new slot needs a larger array.
enum Slot { DeviceIdSlot = 0, CacheKeySlot = 1 };

} // namespace

SecureStorageService::SecureStorageService(std::shared_ptr<SecureStore> store)
    : _store(std::move(store))
{
}

QCoro::Task<std::optional<QString>> SecureStorageService::readAuthToken()
{
    return _store->read(key(kAuthTokenKey));
}

QCoro::Task<> SecureStorageService::saveAuthToken(QString token)
{
    return _store->write(key(kAuthTokenKey), token);
}

QCoro::Task<> SecureStorageService::clearAuthToken()
{
    return _store->remove(key(kAuthTokenKey));
}

QCoro::Task<std::optional<QString>> SecureStorageService::readStudentProfileJson()
{
    return _store->read(key(kStudentProfileKey));
}

QCoro::Task<> SecureStorageService::saveStudentProfileJson(QString json)
{
    return _store->write(key(kStudentProfileKey), json);
}

QCoro::Task<> SecureStorageService::clearStudentProfile()
{
    return _store->remove(key(kStudentProfileKey));
}

QCoro::Task<std::optional<QString>> SecureStorageService::readBaseUrl()
{
    return _store->read(key(kLegacyBaseUrlKey));
}

QCoro::Task<> SecureStorageService::clearBaseUrl()
{
    return _store->remove(key(kLegacyBaseUrlKey));
}

QCoro::Task<QString> SecureStorageService::getOrCreateDeviceId()
{
    return getOrCreate(DeviceIdSlot, key(kDeviceIdKey), &newDeviceId);
}

QCoro::Task<QString> SecureStorageService::getOrCreateCacheKeyBase64()
{
    return getOrCreate(CacheKeySlot, key(kCacheKeyKey), &newCacheKey);
}

QCoro::Task<QString> SecureStorageService::getOrCreate(int slot, QString entry, QString (*generate)())
{
    Creation& creation = _creations[slot];
    if (creation.running) {
        // Signals resume waiters while the outcome is still the one just settled.
        while (creation.running) {
            // The wait ends without a slot number when no signal can come any more; the caller
            // then gets an error instead of waiting forever.
            const std::optional<int> settled = co_await waitForSignal(this, &SecureStorageService::creationSettled);
            if (!settled)
                throw SecureStoreError(QStringLiteral("Penyimpanan aman ditutup saat nilai sedang dibuat"));
            // Both entries share the signal. A waiter for slot 0 woken by slot 1 finds its own
            // creation still running and waits again.
            if (*settled == slot)
                break;
        }
        if (creation.error)
            std::rethrow_exception(creation.error);
        // A copy: QCoro moves from a co_returned non-const lvalue, which would empty the shared one.
        const QString value = creation.value;
        co_return value;
    }

    // No suspension lies between the test above and this line, so a second caller cannot start a
    // creation of its own.
    creation.running = true;
    creation.error = nullptr;
    try {
        creation.value = co_await readOrCreate(entry, generate);
    } catch (...) {
        // Kept instead of thrown at once, so that the flag is cleared and the waiters are told
        // before the error leaves. The next call after a failure starts afresh.
        creation.error = std::current_exception();
    }
    creation.running = false;
    Q_EMIT creationSettled(slot);
    if (creation.error)
        std::rethrow_exception(creation.error);
    const QString value = creation.value;
    co_return value;
}

QCoro::Task<QString> SecureStorageService::readOrCreate(QString entry, QString (*generate)())
{
    const std::optional<QString> stored = co_await _store->read(entry);
    // An empty stored value counts as missing and is replaced.
    if (stored && !stored->isEmpty())
        co_return *stored;
    QString fresh = generate();
    // Stored before it is returned: if the write fails, no caller receives a value that the next
    // start would not find.
    co_await _store->write(entry, fresh);
    co_return fresh;
}

} // namespace vexa
