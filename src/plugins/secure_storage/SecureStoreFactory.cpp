/*
 * Picks the secure store for the platform. makePlatformSecureStore asks keychainPresent() once and
 * passes the answer, with a keychain store if there is one, to choosePlatformSecureStore. On Linux
 * that function falls back to a JSON file when no keychain service was found; elsewhere it hands
 * back the keychain it was given.
 */
#include "plugins/secure_storage/KeychainSecureStore.h"
#include "plugins/secure_storage/PlatformSecureStore.h"

#include <QDebug>
#include <QDir>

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

std::shared_ptr<SecureStore> choosePlatformSecureStore(bool keychainPresent, std::shared_ptr<SecureStore> keychain,
                                                       const QString& fileFolder)
{
#ifdef Q_OS_LINUX
    if (!keychainPresent) {
        auto file = std::make_shared<FileSecureStore>(QDir(fileFolder).filePath(QStringLiteral("secure_store.json")));
        qWarning().noquote() << QStringLiteral("[SecureStore] Secret Service tidak tersedia; entri disimpan di berkas "
                                               "khusus pengguna (0600) %1.")
                                    .arg(file->filePath());
        return file;
    }
#else
    (void)keychainPresent;
    (void)fileFolder;
#endif
    // Outside Linux the flag is ignored, so the keychain passed in is returned as it is, null
    // included.
    return keychain;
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
