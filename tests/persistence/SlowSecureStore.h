#pragma once

#include "plugins/secure_storage/MemorySecureStore.h"

#include <QCoroTimer>
#include <QTimer>

namespace vexa::test {

// Entries in memory that answer only after a delay, as a keychain does over IPC, so callers that
// start together really overlap. The next `failReads` reads fail, as a keychain that times out or
// refuses once.
class SlowSecureStore final : public SecureStore {
public:
    explicit SlowSecureStore(int delayMs = 20)
        : _delayMs(delayMs)
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await pause();
        if (failReads > 0) {
            --failReads;
            throw SecureStoreError(QStringLiteral("Keychain tidak menjawab"));
        }
        co_return co_await _inner.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await pause();
        ++writes;
        co_await _inner.write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await pause();
        co_await _inner.remove(key);
    }
    QString backendName() const override { return QStringLiteral("slow-memory"); }

    QHash<QString, QString>& entries() { return _inner.entries(); }
    int writes = 0;
    int failReads = 0;

private:
    QCoro::Task<> pause()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(_delayMs);
        co_await timer;
    }

    int _delayMs;
    MemorySecureStore _inner;
};

} // namespace vexa::test
