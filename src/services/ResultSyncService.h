#pragma once

#include "models/ExamResult.h"
#include "services/HttpTypes.h"
#include "services/RetryPolicy.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace vexa {

class ApiClient;
class AppDatabase;
class AnswerService;
class ViolationService;

// One submission's answer: exactly one of accepted, pending offline, or refused with a message.
struct SubmitResult {
    bool success = false;
    bool pendingOffline = false;
    std::optional<QString> message;

    static SubmitResult accepted() { return {true, false, std::nullopt}; }
    static SubmitResult pending() { return {false, true, std::nullopt}; }
    static SubmitResult refused(QString text) { return {false, false, std::move(text)}; }
};

// The session engine's summary of a submission.
enum class SubmitOutcome { success, pendingOffline, error };

// The server accepted the submission but its reply or its local record failed. Nothing the server
// holds is lost; the student may submit again, and a retry answered "already submitted" is done.
class SubmitAfterAcceptanceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends an attempt on the server (answers first), remembers an offline submission for a later
// retry, and brings back and keeps the result.
class ResultSyncService {
public:
    using ExamTokenLookup = std::function<QCoro::Task<std::optional<QString>>(qint64 quizId)>;

    ResultSyncService(ApiClient& api, AppDatabase& database, AnswerService& answers, ViolationService& violations,
                      RetryPolicy retry = {});
    ResultSyncService(const ResultSyncService&) = delete;
    ResultSyncService& operator=(const ResultSyncService&) = delete;

    // A submission begins with these answers (question -> answer): they are frozen on this PC
    // (the attempt no longer opens for editing, after a restart too) and their receipt is kept.
    // Returns the receipt; a store that fails is logged and the receipt still returned.
    QCoro::Task<QString> freeze(qint64 studentId, qint64 quizId, QString examToken, std::map<qint64, QString> answers);
    // `withRetries`: the exam's own hand-in tries again within the retry budget when the server has
    // no answer or is busy; a retry from the list tries once (the list shows its loading meanwhile).
    QCoro::Task<SubmitResult> submit(qint64 studentId, qint64 quizId, QString examToken, bool withRetries = false);
    // The server closed the attempt without this PC's submission (it reports it submitted, or
    // refuses answers for that reason): its result is fetched and the local records end as after
    // an accepted submission. Errors are logged, never thrown.
    QCoro::Task<> acceptClosed(qint64 studentId, qint64 quizId);
    // Sends the receipts of accepted submissions that have not reached the server yet; a failure
    // keeps them for the next call. Never throws.
    QCoro::Task<> reportReceipts(qint64 studentId);
    // The server's result (stored on success), else this student's stored copy, else none.
    QCoro::Task<std::optional<ExamResult>> fetchResult(qint64 studentId, qint64 quizId);
    // Submits every exam the student marked pending that still has the student's cached attempt,
    // one after another.
    QCoro::Task<> retryPendingSubmits(qint64 studentId, ExamTokenLookup lookup);

    static QString _extractMessage(const HttpError& error);

private:
    // The server holds the submission: store the result (when there is one), clear the student's
    // queues, refused answers, attempt and mark of the exam. Throws SubmitAfterAcceptanceError when
    // a local step fails.
    QCoro::Task<> _finishAccepted(qint64 studentId, qint64 quizId, std::optional<ExamResult> result);
    QCoro::Task<> markPendingQuietly(qint64 studentId, qint64 quizId);
    QCoro::Task<> reportViolations(qint64 studentId, qint64 quizId, QString examToken);
    QCoro::Task<> sendReceipts(qint64 studentId);
    // Waits before retry `n` of a submission begun at `since` (steady clock, ms); false when the
    // retry budget would be passed by then.
    QCoro::Task<bool> _waitToRetry(bool withRetries, qint64 quizId, qint64 since, int n, QString why);

    ApiClient& _api;
    AppDatabase& _database;
    AnswerService& _answers;
    ViolationService& _violations;
    RetryPolicy _retry;
    QObject _retryTimers;
    // Students whose receipts are being sent: a second call meanwhile would send them twice.
    std::set<qint64> _reportingReceipts;
};

} // namespace vexa
