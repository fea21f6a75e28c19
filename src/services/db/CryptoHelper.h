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
    static CryptoHelper& instance();

    explicit CryptoHelper(SecureStorageService& storage);

    QCoro::Task<QString> encryptText(QString plain);
    QCoro::Task<QString> decryptText(QString text);
    QCoro::Task<QString> encryptJson(nlohmann::ordered_json object);
    QCoro::Task<nlohmann::ordered_json> decryptJson(QString text);

Q_SIGNALS:
    void cipherSettled();

private:
    QCoro::Task<const AesGcmCipher*> _getEncrypter();

    SecureStorageService& _storage;
    std::unique_ptr<AesGcmCipher> _cipher;
    bool _building = false;
    std::exception_ptr _buildError;
};

} // namespace vexa
