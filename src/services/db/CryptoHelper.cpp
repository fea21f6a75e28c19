/*
 * Encrypts and decrypts text and JSON objects with one cipher that is built on first use from the
 * key in secure storage. The coroutine methods go through _getEncrypter, where the first caller
 * builds and those arriving meanwhile wait for cipherSettled. A failed build is reported to its
 * waiters, but a later call starts a new one. The static forms take a cipher from the caller and
 * touch none of this state.
 */
#include "services/db/CryptoHelper.h"

#include "base/SignalWait.h"
#include "services/security/SecureStorageService.h"

namespace vexa {

CryptoHelper::CryptoHelper(SecureStorageService& storage)
    : _storage(storage)
{
}

// The returned pointer is owned by _cipher, which is not replaced once set, so it stays valid as
// long as this object does.
QCoro::Task<const AesGcmCipher*> CryptoHelper::_getEncrypter()
{
    // A loop, because another build may have started by the time a waiter resumes; it then waits
    // again.
    while (!_cipher && _building) {
        if (!co_await waitForSignal(this, &CryptoHelper::cipherSettled))
            throw CryptoError("Kunci cache ditutup saat sedang dibaca");
        if (_buildError)
            std::rethrow_exception(_buildError);
    }
    if (_cipher)
        co_return _cipher.get();

    // Set before the first suspension, so a call that comes in while storage is being read waits
    // instead of fetching the key again.
    _building = true;
    _buildError = nullptr;
    try {
        const QString keyText = co_await _storage.getOrCreateCacheKeyBase64();
        QByteArray key = decodeBase64Strict(keyText.toLatin1());
        // A key the cipher's constructor rejects with an exception never reaches _key.
        _cipher = std::make_unique<AesGcmCipher>(key);
        _key = std::move(key);
    } catch (...) {
        _buildError = std::current_exception();
    }
    // Must be cleared before the signal: a waiter resumed by it tests this flag again.
    _building = false;
    Q_EMIT cipherSettled();
    if (_buildError)
        std::rethrow_exception(_buildError);
    co_return _cipher.get();
}

QCoro::Task<QString> CryptoHelper::encryptText(QString plain)
{
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return cipher->encryptToText(QStringView(plain));
}

namespace {

// The shape is checked before the cache key is ever fetched; once the cipher exists it checks
// the shape itself without a separate pass over the text.
void requireOneColon(QStringView text, bool haveCipher)
{
    // "ab" and "a:b:c" are refused, "a:b" passes.
    if (haveCipher)
        return;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || text.indexOf(u':', colon + 1) >= 0)
        throw CacheFormatError();
}

} // namespace

QCoro::Task<QString> CryptoHelper::decryptText(QString text)
{
    requireOneColon(text, _cipher != nullptr);
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return cipher->decryptToString(text);
}

QCoro::Task<QString> CryptoHelper::encryptJson(nlohmann::ordered_json object)
{
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return encryptJsonWith(*cipher, object);
}

QCoro::Task<nlohmann::ordered_json> CryptoHelper::decryptJson(QString text)
{
    requireOneColon(text, _cipher != nullptr);
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return decryptJsonWith(*cipher, text);
}

QCoro::Task<QByteArray> CryptoHelper::cacheKey()
{
    // _key is filled only together with the cipher, so it is empty until this has succeeded.
    co_await _getEncrypter();
    QByteArray key = _key;
    co_return key;
}

QString CryptoHelper::encryptJsonWith(const AesGcmCipher& cipher, const nlohmann::ordered_json& object)
{
    const std::string text = object.dump();
    return cipher.encryptToText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

void CryptoHelper::checkShape(QStringView text)
{
    requireOneColon(text, false);
}

nlohmann::ordered_json CryptoHelper::decryptJsonWith(const AesGcmCipher& cipher, QStringView text)
{
    // Outside the try, so the cipher's own exceptions pass through unchanged; only JSON errors are
    // converted.
    const QByteArray plain = cipher.decryptText(text);
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(plain.cbegin(), plain.cend());
    } catch (const nlohmann::json::exception& e) {
        throw CryptoError(std::string("JSON cache tidak dapat dibaca: ") + e.what());
    }
    // Valid JSON such as "3" or "[1]" parses but is still refused.
    if (!value.is_object())
        throw CryptoError("JSON cache bukan objek");
    return value;
}

} // namespace vexa
