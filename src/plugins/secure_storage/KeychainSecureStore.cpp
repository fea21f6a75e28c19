/*
 * Stores entries in the system keychain by wrapping each operation in a QtKeychain job. Each of
 * read, write and remove builds a job, waits for it in runJob and then looks at its error. runJob
 * throws only on a timeout; a job that finished with an error goes to throwJobError, which turns
 * it into a SecureStoreError. Jobs are freed by hand: runJob frees one that timed out, and
 * otherwise the caller or throwJobError does.
 */
#include "plugins/secure_storage/KeychainSecureStore.h"

#include "base/SignalWait.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace vexa {

namespace {

// Runs a started job to its end or until `timeout`.
QCoro::Task<> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    // Without this the job would delete itself after finishing, while the caller still has to read
    // its error and text.
    job->setAutoDelete(false);
    job->start();
    const auto finished = co_await waitForSignal(job, &QKeychain::Job::finished, timeout);
    if (!finished) {
        job->deleteLater();
        throw SecureStoreError(QStringLiteral("Keychain tidak menjawab dalam %1 detik")
                                   .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
}

// Always throws and takes over the job's deletion, so callers do nothing after it.
void throwJobError(QKeychain::Job* job)
{
    const QString text = job->errorString();
    const QKeychain::Error error = job->error();
    job->deleteLater();
    if (error == QKeychain::NoBackendAvailable)
        throw SecureStoreError(QStringLiteral("Keychain tidak tersedia: %1").arg(text));
    throw SecureStoreError(QStringLiteral("Keychain menolak operasi: %1").arg(text));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service, std::chrono::milliseconds timeout)
    : _service(std::move(service))
    , _timeout(timeout)
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(key);
    co_await runJob(job, _timeout);
    // Checked before the general error test, because a missing entry is an ordinary answer here.
    if (job->error() == QKeychain::EntryNotFound) {
        job->deleteLater();
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError)
        throwJobError(job);
    QString value = job->textData();
    job->deleteLater();
    co_return value;
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job, _timeout);
    if (job->error() != QKeychain::NoError)
        throwJobError(job);
    job->deleteLater();
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    co_await runJob(job, _timeout);
    // An entry that is already gone counts as removed.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throwJobError(job);
    job->deleteLater();
}

} // namespace vexa
