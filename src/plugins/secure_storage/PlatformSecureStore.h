#pragma once

#include "plugins/secure_storage/SecureStore.h"

#include <memory>

namespace vexa {

// The platform's backend, chosen once for the run before the first read: the system keychain, or
// on Linux without a Secret Service on the session bus, a user-only file in `fileFolder` (said once
// on the console). A keychain that later answers slowly or fails fails that operation alone; the
// run never moves its entries to another backend. Later starts keep to the backend that holds the
// entries: the file once it exists, even when a Secret Service appears; the keychain once it was
// used (noted in `fileFolder`), and while it is away the file serves every entry but the cache
// key, which is never made anew there.
std::shared_ptr<SecureStore> makePlatformSecureStore(const QString& fileFolder);

// The choice itself, with the keychain given (tests hand in their own).
std::shared_ptr<SecureStore> choosePlatformSecureStore(bool keychainPresent, std::shared_ptr<SecureStore> keychain,
                                                       const QString& fileFolder);

} // namespace vexa
