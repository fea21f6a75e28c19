#pragma once

#include "app/CompositionRoot.h"
#include "models/Student.h"
#include "plugins/PluginRegistry.h"
#include "plugins/secure_storage/SecureStore.h"
#include "providers/ExamListProvider.h"
#include "providers/ExamSessionProvider.h"
#include "providers/Providers.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/AuthService.h"
#include "services/ExamStatusService.h"
#include "services/ExamSyncService.h"
#include "services/ResultSyncService.h"
#include "services/ViolationService.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/FullscreenGuard.h"
#include "services/security/SecureStorageService.h"
#include "support/TempDataDir.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace vexa::test {

// A secure store in memory that can be told to fail, or to write and delete late, as a locked or
// busy keychain does.
class FlakyStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("flaky"); }

    QHash<QString, QString>& entries() { return _entries; }
    bool failing = false;
    std::chrono::milliseconds writeDelay{0};

private:
    QCoro::Task<> settle(std::chrono::milliseconds delay);
    QHash<QString, QString> _entries;
};

// One device: its own data folder and secure store, and the program's own core built over them by
// the composition root (database, cipher, API client, services; no window, hot keys or camera),
// all real, pointed at `baseUrl`. Two FlowEnv on one data folder are two runs of the program.
class FlowEnv {
public:
    // `submitRetry`: how a submission retries (default: it does not).
    explicit FlowEnv(const std::string& baseUrl, QString dataDir = {}, std::optional<RetryPolicy> submitRetry = {});
    // Lets requests still under way (flushes a disposed engine started) end first: the services
    // of the program live until it ends, and a coroutine left waiting on a destroyed client
    // would never finish.
    ~FlowEnv();

    // Logs in on the server as the student (user name and password) and keeps the token.
    Student login(const QString& user, const QString& password);
    // The answers as the exam screen gives them (held at once, written behind), then waited for as
    // the submission waits: true once every answer of the exam is stored.
    bool keepStored(qint64 studentId, qint64 quizId, qint64 questionId, QString answer);
    bool keepStored(qint64 studentId, qint64 quizId, std::vector<std::pair<qint64, QString>> given);

    ExamSessionProvider::Services sessionServices()
    {
        return {sync, answers, status, violations, results, db, api, fullscreen};
    }
    ExamListProvider::Services listServices() { return {sync, results, db, api, answers, violations, fullscreen}; }
    // The providers the screens are given, over this device's services.
    Providers& providers() { return _core->providers(); }
    // The program's own login (its reports and token handling), not the shortcut above.
    AuthService& auth() { return _core->auth(); }
    static SessionTimings fastTimings();

    QString dataDir() const { return _dataDir; }

private:
    std::unique_ptr<TempDataDir> _ownDir;
    QString _dataDir;

public:
    std::shared_ptr<FlakyStore> store;

private:
    PluginRegistry _plugins;
    std::unique_ptr<Core> _core;

public:
    SecureStorageService& storage;
    AppDatabase& db;
    CryptoHelper& crypto;
    ApiClient& api;
    AnswerService& answers;
    ExamStatusService& status;
    ViolationService& violations;
    ExamSyncService& sync;
    ResultSyncService& results;
    FullscreenGuard& fullscreen;
};

class ExamServerProcess;

// The exam's own endpoints (answers, status, violations, submission) drop every request; the
// list's still answers.
void dropAll(ExamServerProcess& server, qint64 examId);

// How many API requests so far had a path ending in `suffix`.
int requestsTo(ExamServerProcess& server, const std::string& suffix);

// How many requests the server's fault `faultId` has caught so far (a stall: is holding).
int faultHits(ExamServerProcess& server, std::int64_t faultId);

// What the server holds for the exam: question id -> last answer ("<null>" for a null answer).
std::map<qint64, std::string> serverAnswers(ExamServerProcess& server, qint64 examId);

// A demo school with one more exam (id 99, class of the first demo student, `questions` multiple
// choice questions, 2 hours); returns the file path inside `dir`.
std::string demoWithLargeExam(const QString& dir, int questions);

} // namespace vexa::test
