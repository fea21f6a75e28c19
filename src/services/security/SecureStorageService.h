#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexa {

// Owns every entry the client keeps in the secure store: token, student profile, device id,
// cache key and the legacy server address. Store failures reach the caller.
class SecureStorageService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAuthTokenKey = "vexa_auth_token";
    static constexpr const char* kStudentProfileKey = "vexa_student_profile";
    static constexpr const char* kDeviceIdKey = "vexa_device_id";
    static constexpr const char* kCacheKeyKey = SecureStore::kCacheKeyEntry;
    static constexpr const char* kLegacyBaseUrlKey = "vexa_base_url";

    explicit SecureStorageService(std::shared_ptr<SecureStore> store);

    SecureStore& store() { return *_store; }

    QCoro::Task<std::optional<QString>> readAuthToken();
    QCoro::Task<> saveAuthToken(QString token);
    QCoro::Task<> clearAuthToken();

    QCoro::Task<std::optional<QString>> readStudentProfileJson();
    QCoro::Task<> saveStudentProfileJson(QString json);
    QCoro::Task<> clearStudentProfile();

    QCoro::Task<QString> getOrCreateDeviceId();
    QCoro::Task<QString> getOrCreateCacheKeyBase64();

    QCoro::Task<std::optional<QString>> readBaseUrl();
    QCoro::Task<> clearBaseUrl();

Q_SIGNALS:
    void creationSettled(int slot);

private:
    // One creation in flight per entry; callers that arrive meanwhile wait for its outcome.
    struct Creation {
        bool running = false;
        QString value;
        std::exception_ptr error;
    };
    QCoro::Task<QString> getOrCreate(int slot, QString key, QString (*generate)());
    QCoro::Task<QString> readOrCreate(QString key, QString (*generate)());

    std::shared_ptr<SecureStore> _store;
    Creation _creations[2];
};

} // namespace vexa
