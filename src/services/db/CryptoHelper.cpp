#include "services/db/CryptoHelper.h"

#include "services/security/SecureStorageService.h"

#include <qcorosignal.h>

namespace vexa {

CryptoHelper& CryptoHelper::instance()
{
    static CryptoHelper helper(SecureStorageService::instance());
    return helper;
}

CryptoHelper::CryptoHelper(SecureStorageService& storage)
    : _storage(storage)
{
}

QCoro::Task<const AesGcmCipher*> CryptoHelper::_getEncrypter()
{
    while (!_cipher && _building) {
        co_await qCoro(this, &CryptoHelper::cipherSettled);
        if (_buildError)
            std::rethrow_exception(_buildError);
    }
    if (_cipher)
        co_return _cipher.get();

    _building = true;
    _buildError = nullptr;
    try {
        const QString keyText = co_await _storage.getOrCreateCacheKeyBase64();
        _cipher = std::make_unique<AesGcmCipher>(decodeBase64Strict(keyText.toLatin1()));
    } catch (...) {
        _buildError = std::current_exception();
    }
    _building = false;
    Q_EMIT cipherSettled();
    if (_buildError)
        std::rethrow_exception(_buildError);
    co_return _cipher.get();
}

QCoro::Task<QString> CryptoHelper::encryptText(QString plain)
{
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return cipher->encryptToText(plain.toUtf8());
}

QCoro::Task<QString> CryptoHelper::decryptText(QString text)
{
    // The shape is checked before the cache key is ever fetched.
    const qsizetype colons = text.count(QLatin1Char(':'));
    if (colons != 1)
        throw CacheFormatError();
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return QString::fromUtf8(cipher->decryptText(text));
}

QCoro::Task<QString> CryptoHelper::encryptJson(nlohmann::ordered_json object)
{
    const std::string text = object.dump();
    const AesGcmCipher* cipher = co_await _getEncrypter();
    co_return cipher->encryptToText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QCoro::Task<nlohmann::ordered_json> CryptoHelper::decryptJson(QString text)
{
    const QString plain = co_await decryptText(std::move(text));
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(plain.toStdString());
    } catch (const nlohmann::json::exception& e) {
        throw CryptoError(std::string("JSON cache tidak dapat dibaca: ") + e.what());
    }
    if (!value.is_object())
        throw CryptoError("JSON cache bukan objek");
    co_return value;
}

} // namespace vexa
