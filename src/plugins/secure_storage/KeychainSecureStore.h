#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <chrono>

namespace vexa {

// The system keychain through QtKeychain: Credential Manager on Windows, Keychain on macOS,
// Secret Service on Linux. A call that gets no answer within `timeout` fails with
// SecureStoreError; the generous default leaves time for a locked keyring's unlock prompt.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("keychain"); }

private:
    QString _service;
    std::chrono::milliseconds _timeout;
};

} // namespace vexa
