#include "plugins/secure_storage/KeychainSecureStore.h"
#include "plugins/secure_storage/PlatformSecureStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include "plugins/secure_storage/FileSecureStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

namespace vexa {

namespace {

// The keychain files entries under this service name, so changing it would put entries already
// stored out of reach.
const QString kKeychainService = QStringLiteral("vexa_client");

// QtKeychain on Linux needs a Secret Service (or KWallet) on the session bus; elsewhere the
// keychain is part of the system.
bool keychainPresent()
{
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList names = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                               QStringLiteral("org.kde.kwalletd6")};
    // A service that is not running yet still counts if the bus can start it on demand.
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const QString& name : names)
        if (bus.interface()->isServiceRegistered(name).value() || activatable.contains(name))
            return true;
    return false;
#else
    return true;
#endif
}

} // namespace

#ifdef Q_OS_LINUX
namespace {

// Names the backend that held the entries when it was the keychain: a later start without a
// Secret Service must not take the file for it.
const QString kBackendMarker = QStringLiteral("secure_store_backend");
const QString kKeychainMark = QStringLiteral("keychain");

QString markedBackend(const QString& folder)
{
    QFile marker(QDir(folder).filePath(kBackendMarker));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(marker.readAll()).trimmed();
}

void markKeychain(const QString& folder)
{
    QDir().mkpath(folder);
    QFile marker(QDir(folder).filePath(kBackendMarker));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(kKeychainMark.toUtf8()) < 0)
        qWarning().noquote()
            << QStringLiteral("[SecureStore] backend not noted in %1: %2").arg(marker.fileName(), marker.errorString());
}

// The file while the keychain that holds the cache key is away: every other entry lives in the
// file for this run, but no cache key is made there, or the records sealed with the one in the
// keychain could never be read again.
class KeyHeldElsewhereStore final : public SecureStore {
public:
    explicit KeyHeldElsewhereStore(std::shared_ptr<FileSecureStore> file)
        : _file(std::move(file))
    {
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (key == QLatin1String(kCacheKeyEntry))
            co_return std::nullopt;
        co_return co_await _file->read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (key == QLatin1String(kCacheKeyEntry))
            throw SecureStoreError(QStringLiteral("Kunci cache ada di Secret Service yang tidak tersedia saat ini"));
        co_await _file->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override
    {
        if (key == QLatin1String(kCacheKeyEntry))
            co_return;
        co_await _file->remove(std::move(key));
    }
    QString backendName() const override { return QStringLiteral("file"); }

private:
    std::shared_ptr<FileSecureStore> _file;
};

} // namespace
#endif

std::shared_ptr<SecureStore> choosePlatformSecureStore(bool keychainPresent, std::shared_ptr<SecureStore> keychain,
                                                       const QString& fileFolder)
{
#ifdef Q_OS_LINUX
    // The entries stay with the backend that holds them, whichever is present at this start: a
    // Secret Service that appeared or went must not make a new cache key.
    const QString filePath = QDir(fileFolder).filePath(QStringLiteral("secure_store.json"));
    const bool keychainHolds = markedBackend(fileFolder) == kKeychainMark;
    if (keychainHolds && keychainPresent)
        return keychain;
    auto file = std::make_shared<FileSecureStore>(filePath);
    if (keychainHolds) {
        qWarning().noquote() << QStringLiteral("[SecureStore] Secret Service yang menyimpan kunci cache tidak "
                                               "tersedia; entri lain disimpan di berkas khusus pengguna (0600) %1.")
                                    .arg(filePath);
        return std::make_shared<KeyHeldElsewhereStore>(file);
    }
    if (keychainPresent && !QFile::exists(filePath)) {
        markKeychain(fileFolder);
        return keychain;
    }
    qWarning().noquote() << (keychainPresent ? QStringLiteral("[SecureStore] entri tetap di berkas khusus pengguna "
                                                              "(0600) %1, tempat entri itu sudah disimpan.")
                                             : QStringLiteral("[SecureStore] Secret Service tidak tersedia; entri "
                                                              "disimpan di berkas khusus pengguna (0600) %1."))
                                .arg(filePath);
    return file;
#else
    (void)keychainPresent;
    (void)fileFolder;
    return keychain;
#endif
}

std::shared_ptr<SecureStore> makePlatformSecureStore(const QString& fileFolder)
{
    const bool present = keychainPresent();
    // The null keychain goes only with present being false, which happens on Linux alone, where
    // the file branch never uses it.
    return choosePlatformSecureStore(
        present, present ? std::make_shared<KeychainSecureStore>(kKeychainService) : nullptr, fileFolder);
}

} // namespace vexa
