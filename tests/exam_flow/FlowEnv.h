#pragma once

#include "models/Student.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/ExamListProvider.h"
#include "providers/ExamSessionProvider.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ExamStatusService.h"
#include "services/ExamSyncService.h"
#include "services/ResultSyncService.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"
#include "support/TempDataDir.h"

#include <QString>
#include <map>
#include <memory>
#include <string>

namespace vexa::test {

// One device: its own data folder, secure store, database, cipher, API client and services, all
// real, pointed at `baseUrl`. Two FlowEnv on one data folder are two runs of the program.
class FlowEnv {
public:
    explicit FlowEnv(const std::string& baseUrl, QString dataDir = {});
    // Lets requests still under way (flushes a disposed engine started) end first: the services
    // of the program live until it ends, and a coroutine left waiting on a destroyed client
    // would never finish.
    ~FlowEnv();

    // Logs in on the server as the student (user name and password) and keeps the token.
    Student login(const QString& user, const QString& password);

    ExamSessionProvider::Services sessionServices() { return {sync, answers, status, results, db}; }
    ExamListProvider::Services listServices() { return {sync, results, db, api}; }
    static SessionTimings fastTimings();

    QString dataDir() const { return _dataDir; }

private:
    std::unique_ptr<TempDataDir> _ownDir;
    QString _dataDir;

public:
    std::shared_ptr<MemorySecureStore> store;
    SecureStorageService storage;
    AppDatabase db;
    CryptoHelper crypto;
    ApiClient api;
    AnswerService answers;
    ExamStatusService status;
    ExamSyncService sync;
    ResultSyncService results;
};

class ExamServerProcess;

// What the server holds for the exam: question id -> last answer ("<null>" for a null answer).
std::map<qint64, std::string> serverAnswers(ExamServerProcess& server, qint64 examId);

// A demo school with one more exam (id 99, class of the first demo student, `questions` multiple
// choice questions, 2 hours); returns the file path inside `dir`.
std::string demoWithLargeExam(const QString& dir, int questions);

} // namespace vexa::test
