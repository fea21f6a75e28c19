#pragma once

#include <QCoroTask>
#include <QString>
#include <utility>
#include <vector>

namespace vexa {

class ApiClient;
class AppDatabase;
class HttpError;

// Makes every answer durable (encrypted, in the local queue) before it is sent, then delivers an
// exam's queued answers in one batch and removes exactly the entries that were delivered.
class AnswerService {
public:
    static AnswerService& instance();
    AnswerService(ApiClient& api, AppDatabase& database);
    AnswerService(const AnswerService&) = delete;
    AnswerService& operator=(const AnswerService&) = delete;

    QCoro::Task<> saveAnswerLocally(qint64 studentId, qint64 quizId, qint64 questionId, QString answer);
    // Many answers, one durable commit.
    QCoro::Task<> saveAnswersLocally(qint64 studentId, qint64 quizId, std::vector<std::pair<qint64, QString>> answers);
    // True when nothing of this batch is left to send: delivered, or refused for good by the
    // server (409, 422), in which case the entries move to the refused answers with its message.
    // False when the server could not take it (no connection, time-out, any other status).
    // Errors other than the request's (an entry that cannot be decrypted) reach the caller.
    // Only the student's own entries go, under the exam token of that student's attempt.
    QCoro::Task<bool> flushPending(qint64 studentId, qint64 quizId, QString examToken);

    static bool isRefusal(const HttpError& error);

private:
    ApiClient& _api;
    AppDatabase& _database;
};

} // namespace vexa
