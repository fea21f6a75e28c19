#pragma once

#include "services/db/AesGcmCipher.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

namespace vexa {

class SecureStorageService;

// Encrypts and decrypts the sensitive parts of the local database with the cache key.
class CryptoHelper : public QObject {
    Q_OBJECT
public:
    explicit CryptoHelper(SecureStorageService& storage);

    QCoro::Task<QString> encryptText(QString plain);
    QCoro::Task<QString> decryptText(QString text);
    QCoro::Task<QString> encryptJson(nlohmann::ordered_json object);
    QCoro::Task<nlohmann::ordered_json> decryptJson(QString text);

    // The cache key's 32 bytes, fetched (or created) once like the cipher. The database's storage
    // thread builds its own cipher from them: a cipher's contexts serve one thread.
    QCoro::Task<QByteArray> cacheKey();

    // The same forms with a given cipher, for the thread that owns it.
    static QString encryptJsonWith(const AesGcmCipher& cipher, const nlohmann::ordered_json& object);
    static nlohmann::ordered_json decryptJsonWith(const AesGcmCipher& cipher, QStringView text);
    // Throws CacheFormatError unless the text has exactly one ":" (checked before any key is used).
    static void checkShape(QStringView text);

Q_SIGNALS:
    void cipherSettled();

private:
    QCoro::Task<const AesGcmCipher*> _getEncrypter();

    SecureStorageService& _storage;
    std::unique_ptr<AesGcmCipher> _cipher;
    QByteArray _key;
    bool _building = false;
    std::exception_ptr _buildError;
};

} // namespace vexa
