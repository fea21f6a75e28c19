/*
 * Serves each operation straight from the hash without awaiting anything; writing an existing key
 * replaces its value, and removing an absent key does nothing.
 */
#include "plugins/secure_storage/MemorySecureStore.h"

namespace vexa {

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    _entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    _entries.remove(key);
    co_return;
}

} // namespace vexa
