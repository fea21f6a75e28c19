#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace vexa {

// A failure of the platform's secure store (locked, refused, unreachable, unwritable).
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Per-user text entries that survive restarts. Operations may complete later (a keychain answers
// over IPC), so they are coroutines; failures throw SecureStoreError.
class SecureStore {
public:
    static constexpr const char* kPluginName = "secure_storage";
    // The entry of the key the local records are encrypted with.
    static constexpr const char* kCacheKeyEntry = "vexa_cache_aes_key";

    virtual ~SecureStore() = default;

    // The entry's text, or nullopt when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting an absent entry is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;

    // A short name for console lines ("keychain", "file", "memory").
    virtual QString backendName() const = 0;
};

} // namespace vexa
