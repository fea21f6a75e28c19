#include "plugins/secure_storage/FileSecureStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {

namespace {
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

FileSecureStore::FileSecureStore(QString filePath)
    : _filePath(std::move(filePath))
{
}

QJsonObject FileSecureStore::load() const
{
    QFile file(_filePath);
    if (!file.exists())
        return {};
    // Someone widened the permissions: take them back before reading secrets from it.
    const QByteArray path = QFile::encodeName(_filePath);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(path.constData(), 0600) != 0)
        throw SecureStoreError(
            QStringLiteral("Izin berkas penyimpanan aman %1 tidak dapat dipersempit: %2").arg(_filePath, errnoText()));
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStoreError(
            QStringLiteral("Penyimpanan aman %1 tidak dapat dibaca: %2").arg(_filePath, file.errorString()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw SecureStoreError(QStringLiteral("Penyimpanan aman %1 rusak").arg(_filePath));
    return doc.object();
}

void FileSecureStore::save(const QJsonObject& entries) const
{
    const QFileInfo info(_filePath);
    if (!QDir().mkpath(info.absolutePath()))
        throw SecureStoreError(QStringLiteral("Folder %1 tidak dapat dibuat").arg(info.absolutePath()));
    const QByteArray data = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    const QByteArray finalPath = QFile::encodeName(_filePath);
    const QByteArray tmpPath = finalPath + ".tmp";

    // Created 0600 from the first byte, synced, then renamed over the old file: a crash leaves
    // either the old or the new entries, never a torn file or a moment of wider permissions.
    ::unlink(tmpPath.constData());
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SecureStoreError(
            QStringLiteral("Penyimpanan aman %1 tidak dapat ditulis: %2").arg(_filePath, errnoText()));
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmpPath.constData(), finalPath.constData()) != 0) {
        const QString reason = errnoText();
        ::unlink(tmpPath.constData());
        throw SecureStoreError(QStringLiteral("Penyimpanan aman %1 tidak dapat ditulis: %2").arg(_filePath, reason));
    }
    // The rename itself lives in the folder: without this a power cut can bring back the old file,
    // and with it no cache key for answers already encrypted under the new one.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool dirSynced = dir >= 0 && ::fsync(dir) == 0;
    const QString reason = dirSynced ? QString() : errnoText();
    if (dir >= 0)
        ::close(dir);
    if (!dirSynced)
        throw SecureStoreError(QStringLiteral("Penyimpanan aman %1 tidak dapat ditulis: %2").arg(_filePath, reason));
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key)
{
    const QJsonObject entries = load();
    const auto it = entries.constFind(key);
    if (it == entries.constEnd() || !it->isString())
        co_return std::nullopt;
    co_return it->toString();
}

QCoro::Task<> FileSecureStore::write(QString key, QString value)
{
    QJsonObject entries = load();
    entries.insert(key, value);
    save(entries);
    co_return;
}

QCoro::Task<> FileSecureStore::remove(QString key)
{
    QJsonObject entries = load();
    if (!entries.contains(key))
        co_return;
    entries.remove(key);
    save(entries);
}

} // namespace vexa
