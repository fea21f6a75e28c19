#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <chrono>

namespace vexa {

// The system keychain through QtKeychain: Credential Manager on Windows, Keychain on macOS,
// Secret Service on Linux.
class KeychainSecureStore final : public SecureStore {
public:
    // Thrown when no keychain backend answers at all (as opposed to refusing an operation).
    class Unavailable : public SecureStoreError {
    public:
        using SecureStoreError::SecureStoreError;
    };

    explicit KeychainSecureStore(QString service, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("keychain"); }

private:
    QString _service;
    std::chrono::milliseconds _timeout;
};

// The keychain until it proves absent on first use, then a user-only file for the rest of the
// process, with one console warning. Linux only: elsewhere the keychain is part of the system.
class KeychainWithFileFallback final : public SecureStore {
public:
    KeychainWithFileFallback(std::shared_ptr<SecureStore> keychain, std::shared_ptr<SecureStore> file);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override;

private:
    enum class Choice { Undecided, Keychain, File };
    SecureStore& chosen();
    void fallBack(const QString& reason);
    template <typename R, typename... Args>
    QCoro::Task<R> dispatch(QCoro::Task<R> (SecureStore::*op)(Args...), Args... args);

    std::shared_ptr<SecureStore> _keychain;
    std::shared_ptr<SecureStore> _file;
    Choice _choice = Choice::Undecided;
};

} // namespace vexa
