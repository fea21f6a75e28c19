#include "plugins/secure_storage/KeychainSecureStore.h"
#include "plugins/secure_storage/SecureStore.h"

#include <QDir>

#ifdef Q_OS_LINUX
#include "plugins/secure_storage/FileSecureStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#endif

namespace vexa {

namespace {

const QString kKeychainService = QStringLiteral("vexa_client");

#ifdef Q_OS_LINUX
// QtKeychain on Linux needs a Secret Service (or KWallet) on the session bus. Asking the bus
// once decides the backend for the whole run, so one failed call can never split the entries
// between two stores.
bool keychainServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList names = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                               QStringLiteral("org.kde.kwalletd6")};
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const QString& name : names)
        if (bus.interface()->isServiceRegistered(name).value() || activatable.contains(name))
            return true;
    return false;
}
#endif

} // namespace

std::shared_ptr<SecureStore> makePlatformSecureStore(const QString& fileFolder)
{
    auto keychain = std::make_shared<KeychainSecureStore>(kKeychainService);
#ifdef Q_OS_LINUX
    auto file = std::make_shared<FileSecureStore>(QDir(fileFolder).filePath(QStringLiteral("secure_store.json")));
    if (!keychainServiceOnBus()) {
        qWarning().noquote() << QStringLiteral("[SecureStore] Secret Service tidak tersedia; entri disimpan di berkas "
                                               "khusus pengguna (0600) %1.")
                                    .arg(file->filePath());
        return file;
    }
    return std::make_shared<KeychainWithFileFallback>(std::move(keychain), std::move(file));
#else
    (void)fileFolder;
    return keychain;
#endif
}

} // namespace vexa
