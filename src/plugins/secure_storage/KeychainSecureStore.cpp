#include "plugins/secure_storage/KeychainSecureStore.h"

#include <QDebug>
#include <QTimer>
#include <qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace vexa {

namespace {

// Runs a started job to its end or until `timeout`; a job that never answers is the sign of a
// Secret Service that is not there.
QCoro::Task<> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeout);
    if (!finished) {
        job->deleteLater();
        throw KeychainSecureStore::Unavailable(QStringLiteral("Keychain tidak menjawab"));
    }
}

void throwJobError(QKeychain::Job* job)
{
    const QString text = job->errorString();
    const QKeychain::Error error = job->error();
    job->deleteLater();
    if (error == QKeychain::NoBackendAvailable)
        throw KeychainSecureStore::Unavailable(QStringLiteral("Keychain tidak tersedia: %1").arg(text));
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
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throwJobError(job);
    job->deleteLater();
}

KeychainWithFileFallback::KeychainWithFileFallback(std::shared_ptr<SecureStore> keychain,
                                                   std::shared_ptr<SecureStore> file)
    : _keychain(std::move(keychain))
    , _file(std::move(file))
{
}

QString KeychainWithFileFallback::backendName() const
{
    return _choice == Choice::File ? _file->backendName() : _keychain->backendName();
}

SecureStore& KeychainWithFileFallback::chosen()
{
    return _choice == Choice::File ? *_file : *_keychain;
}

void KeychainWithFileFallback::fallBack(const QString& reason)
{
    if (_choice == Choice::File)
        return;
    _choice = Choice::File;
    qWarning().noquote() << QStringLiteral("[SecureStore] Secret Service tidak tersedia (%1); entri disimpan di "
                                           "berkas khusus pengguna (0600).")
                                .arg(reason);
}

// Each operation tries the keychain while undecided; the first answer settles the choice.
template <typename R, typename... Args>
QCoro::Task<R> KeychainWithFileFallback::dispatch(QCoro::Task<R> (SecureStore::*op)(Args...), Args... args)
{
    if (_choice == Choice::Undecided) {
        bool unavailable = false;
        QString reason;
        try {
            if constexpr (std::is_void_v<R>) {
                co_await (_keychain.get()->*op)(args...);
                _choice = Choice::Keychain;
                co_return;
            } else {
                R result = co_await (_keychain.get()->*op)(args...);
                _choice = Choice::Keychain;
                co_return result;
            }
        } catch (const KeychainSecureStore::Unavailable& e) {
            unavailable = true;
            reason = QString::fromUtf8(e.what());
        }
        if (unavailable)
            fallBack(reason);
    }
    co_return co_await (chosen().*op)(args...);
}

QCoro::Task<std::optional<QString>> KeychainWithFileFallback::read(QString key)
{
    return dispatch<std::optional<QString>, QString>(&SecureStore::read, std::move(key));
}

QCoro::Task<> KeychainWithFileFallback::write(QString key, QString value)
{
    return dispatch<void, QString, QString>(&SecureStore::write, std::move(key), std::move(value));
}

QCoro::Task<> KeychainWithFileFallback::remove(QString key)
{
    return dispatch<void, QString>(&SecureStore::remove, std::move(key));
}

} // namespace vexa
