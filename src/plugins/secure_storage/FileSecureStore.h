#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <QJsonObject>

namespace vexa {

// Entries in one JSON file readable and writable by the user alone (0600), replaced atomically
// on every write. The stand-in for a keychain on Linux desktops without a Secret Service.
class FileSecureStore final : public SecureStore {
public:
    explicit FileSecureStore(QString filePath);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("file"); }

    const QString& filePath() const { return _filePath; }

private:
    QJsonObject load() const;
    void save(const QJsonObject& entries) const;

    QString _filePath;
};

} // namespace vexa
