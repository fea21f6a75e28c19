#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <QHash>

namespace vexa {

// Entries in memory only, for tests and for tools that must not touch the user's keychain.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("memory"); }

    // Direct access for test set-up and checks.
    QHash<QString, QString>& entries() { return _entries; }

private:
    QHash<QString, QString> _entries;
};

} // namespace vexa
