#include "app/SingleInstance.h"

#include "base/UiTexts.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vexa {

namespace {
constexpr QByteArrayView kRequest = "raise\n";
constexpr QByteArrayView kAnswer = "ok\n";
constexpr int kAnswerWaitMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString dataFolder, std::function<void()> bringForward, QObject* parent)
    : QObject(parent)
    , _dataFolder(std::move(dataFolder))
    , _bringForward(std::move(bringForward))
{
}

SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
    // The lock file goes with _lock.
}

QString SingleInstance::serverName(const QString& dataFolder)
{
    // One name per data folder (so per user): the path, hashed, fits every platform's limit.
    const QByteArray path = QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8();
    return QStringLiteral("vexa_client-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

QString SingleInstance::refusedText()
{
    return texts::app::alreadyRunning;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!QDir().mkpath(_dataFolder)) {
        _detail = texts::app::folderNotCreated(_dataFolder);
        return Claim::refused;
    }
    _lock = std::make_unique<QLockFile>(QDir(_dataFolder).filePath(QString::fromLatin1(kLockFileName)));
    // A running copy holds it however long it runs; only a lock whose process is gone is stale.
    _lock->setStaleLockTime(0);
    if (_lock->tryLock(0)) {
        listen();
        return Claim::first;
    }
    if (_lock->error() != QLockFile::LockFailedError) {
        _detail = texts::app::lockNotCreated(_lock->fileName());
        _lock.reset();
        return Claim::refused;
    }
    qint64 pid = 0;
    QString host;
    QString app;
    _lock->getLockInfo(&pid, &host, &app);
    _lock.reset(); // not ours: never remove it

#if defined(_WIN32)
    // This start is the foreground program the user just opened: it lets the running copy take
    // the foreground, which Windows refuses a background program otherwise.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QLocalSocket socket;
    socket.connectToServer(serverName(_dataFolder));
    if (socket.waitForConnected(kAnswerWaitMs)) {
        socket.write(kRequest.data(), kRequest.size());
        socket.flush();
        QByteArray answer;
        while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerWaitMs))
            answer += socket.readAll();
        if (answer.startsWith(kAnswer))
            return Claim::forwarded;
    }
    _detail = texts::app::lockHolderSilent(pid, QString::fromLatin1(kLockFileName), socket.errorString());
    return Claim::refused;
}

void SingleInstance::listen()
{
    const QString name = serverName(_dataFolder);
    // We hold the lock: a socket left by a copy that died is not anyone's any more.
    QLocalServer::removeServer(name);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(name)) {
        // Later starts still find the lock and say so; they cannot bring this window forward.
        qWarning().noquote()
            << QStringLiteral("[main] second starts cannot reach this copy: %1").arg(_server->errorString());
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = _server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QPointer<QLocalSocket> guard(peer);
            connect(peer, &QLocalSocket::readyRead, this, [this, guard] {
                if (!guard || !guard->canReadLine())
                    return;
                const QByteArray line = guard->readLine();
                if (line != kRequest.toByteArray()) {
                    guard->disconnectFromServer();
                    return;
                }
                qInfo().noquote() << QStringLiteral("[main] another start asked for this window: brought forward");
                if (_bringForward)
                    _bringForward();
                guard->write(kAnswer.data(), kAnswer.size());
                guard->flush();
                guard->disconnectFromServer();
            });
        }
    });
}

} // namespace vexa
