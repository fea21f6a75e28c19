#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <QHash>

namespace vexa::test {

// Secure store entries in memory that fail as a locked keychain would: reads and writes of
// `failingKey`, or every operation on every key with `failEverything`.
class FailingSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        failFor(key);
        co_return entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        failFor(key);
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failEverything)
            failFor(key);
        entries.remove(key);
        co_return;
    }
    QString backendName() const override { return QStringLiteral("failing"); }

    QHash<QString, QString> entries;
    QString failingKey;
    bool failEverything = false;

private:
    void failFor(const QString& key) const
    {
        if (failEverything || (!failingKey.isEmpty() && key == failingKey))
            throw SecureStoreError(QStringLiteral("keychain terkunci"));
    }
};

} // namespace vexa::test
