#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace vexa {

// One running copy per user. The first start holds a lock file in the user's data folder (beside
// the database) for as long as it runs and listens on a local socket named after that folder; a
// later start finds the lock held, asks the running copy to bring its window forward and ends
// without opening the database. A lock left by a copy that died (its process is gone) is taken
// over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,     // this process runs; the lock is held until it ends
        forwarded, // another copy runs and brought its window forward
        refused,   // another copy holds the lock and did not answer (or the lock cannot be made)
    };

    static constexpr const char* kLockFileName = "vexa_client.lock";

    // `bringForward` runs (on this thread) when a later start asks for the window.
    explicit SingleInstance(QString dataFolder, std::function<void()> bringForward = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides once; waits (a second at most) for a running copy's answer.
    Claim claim();
    // Why the claim was refused, for the console.
    const QString& detail() const { return _detail; }
    // The local socket's name for a data folder: the same folder gives the same name.
    static QString serverName(const QString& dataFolder);

    // What a later start is told when the running copy cannot be brought forward.
    static QString refusedText();

private:
    void listen();

    QString _dataFolder;
    std::function<void()> _bringForward;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
    QString _detail;
};

} // namespace vexa
