#pragma once

#include <QCoroTask>
#include <QString>

namespace vexa {

class ApiClient;
class AppDatabase;

// Makes every answer durable (encrypted, in the local queue) before it is sent, then delivers an
// exam's queued answers in one batch and removes exactly the entries that were delivered.
class AnswerService {
public:
    static AnswerService& instance();
    AnswerService(ApiClient& api, AppDatabase& database);
    AnswerService(const AnswerService&) = delete;
    AnswerService& operator=(const AnswerService&) = delete;

    QCoro::Task<> saveAnswerLocally(qint64 quizId, qint64 questionId, QString answer);
    // True when nothing of this batch is left to send; false when the server could not take it.
    // Errors other than the request's (an entry that cannot be decrypted) reach the caller.
    QCoro::Task<bool> flushPending(qint64 quizId, QString examToken);

private:
    ApiClient& _api;
    AppDatabase& _database;
};

} // namespace vexa
