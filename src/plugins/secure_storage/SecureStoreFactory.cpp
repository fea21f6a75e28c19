#include "plugins/secure_storage/KeychainSecureStore.h"
#include "plugins/secure_storage/SecureStore.h"

#include <QDir>

#ifdef Q_OS_LINUX
#include "plugins/secure_storage/FileSecureStore.h"
#endif

namespace vexa {

namespace {
const QString kKeychainService = QStringLiteral("vexa_client");
} // namespace

std::shared_ptr<SecureStore> makePlatformSecureStore(const QString& fileFolder)
{
    auto keychain = std::make_shared<KeychainSecureStore>(kKeychainService);
#ifdef Q_OS_LINUX
    auto file = std::make_shared<FileSecureStore>(QDir(fileFolder).filePath(QStringLiteral("secure_store.json")));
    return std::make_shared<KeychainWithFileFallback>(std::move(keychain), std::move(file));
#else
    (void)fileFolder;
    return keychain;
#endif
}

} // namespace vexa
