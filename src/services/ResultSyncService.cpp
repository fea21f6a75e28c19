#include "services/ResultSyncService.h"

#include "base/UiTexts.h"
#include "models/SubmissionReceipt.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/Detached.h"
#include "services/DiagnosticEvents.h"
#include "services/ViolationService.h"
#include "services/db/AppDatabase.h"

#include <QCoroTimer>
#include <QDebug>
#include <QTimer>
#include <chrono>

namespace vexa {

ResultSyncService::ResultSyncService(ApiClient& api, AppDatabase& database, AnswerService& answers,
                                     ViolationService& violations, RetryPolicy retry)
    : _api(api)
    , _database(database)
    , _answers(answers)
    , _violations(violations)
    , _retry(retry)
{
}

namespace {
// No answer, or the server saying "not now": worth another try within the retry budget. Any other
// answer is the server's word on this submission.
bool worthRetrying(const HttpError& error)
{
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout:
    case HttpErrorKind::ReceiveTimeout:
    case HttpErrorKind::ConnectionError:
        return true;
    case HttpErrorKind::BadResponse:
        return error.status() == 429 || error.status() == 502 || error.status() == 503 || error.status() == 504;
    default:
        return false;
    }
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

QCoro::Task<bool> ResultSyncService::_waitToRetry(bool withRetries, qint64 quizId, qint64 since, int n, QString why)
{
    if (!withRetries)
        co_return false;
    const std::chrono::milliseconds wait = _retry.delayBefore(n);
    if (steadyMs() - since + wait.count() > _retry.budget.count())
        co_return false;
    qInfo().noquote() << QStringLiteral("[ResultSyncService] submit of exam %1: retry %2 in %3 ms (%4)")
                             .arg(quizId)
                             .arg(n)
                             .arg(wait.count())
                             .arg(why);
    // Owned by the service: a program that ends during the wait never resumes this.
    auto* timer = new QTimer(&_retryTimers);
    timer->setSingleShot(true);
    timer->start(wait);
    co_await *timer;
    timer->deleteLater();
    co_return true;
}

QString ResultSyncService::_extractMessage(const HttpError& error)
{
    return error.serverMessage().value_or(texts::session::submitFailedRetry);
}

QCoro::Task<QString> ResultSyncService::freeze(qint64 studentId, qint64 quizId, QString examToken,
                                               std::map<qint64, QString> answers)
{
    const QString receipt = submissionReceipt(examToken, studentId, quizId, answers);
    try {
        co_await _database.freezeSubmission(studentId, quizId, receipt);
    } catch (const std::exception& e) {
        // The submission still goes; only a restart before it is accepted could reopen the attempt.
        qWarning().noquote() << QStringLiteral("[ResultSyncService] submission of exam %1 not kept on this PC: %2")
                                    .arg(quizId)
                                    .arg(QString::fromUtf8(e.what()));
    }
    co_return receipt;
}

QCoro::Task<> ResultSyncService::acceptClosed(qint64 studentId, qint64 quizId)
{
    try {
        co_await fetchResult(studentId, quizId); // stores what the server has
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[ResultSyncService] result of exam %1 closed by the server not "
                                               "stored: %2")
                                    .arg(quizId)
                                    .arg(QString::fromUtf8(e.what()));
    }
    try {
        co_await _finishAccepted(studentId, quizId, std::nullopt);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[ResultSyncService] exam %1 closed by the server: %2")
                                    .arg(quizId)
                                    .arg(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> ResultSyncService::reportReceipts(qint64 studentId)
{
    if (!_reportingReceipts.insert(studentId).second)
        co_return;
    co_await sendReceipts(studentId);
    _reportingReceipts.erase(studentId);
}

QCoro::Task<> ResultSyncService::sendReceipts(qint64 studentId)
{
    std::vector<SubmissionRecord> unreported;
    try {
        unreported = co_await _database.unreportedReceipts(studentId);
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("[ResultSyncService] receipts not read: %1").arg(QString::fromUtf8(e.what()));
        co_return;
    }
    for (const SubmissionRecord& record : unreported) {
        nlohmann::ordered_json details = nlohmann::ordered_json::object();
        details["quiz_id"] = record.quizId;
        details["student_id"] = studentId;
        details["receipt"] = record.receipt.toStdString();
        details["submitted_at"] = record.submittedAt.toString(Qt::ISODateWithMs).toStdString();
        if (!co_await _api.sendDiagnosticLog(QString::fromLatin1(diag::kSubmissionReceipt), std::move(details)))
            co_return; // the server is away: the rest waits too
        try {
            co_await _database.markReceiptReported(studentId, record.quizId);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[ResultSyncService] receipt of exam %1 sent, not marked: %2")
                                        .arg(record.quizId)
                                        .arg(QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<> ResultSyncService::reportViolations(qint64 studentId, qint64 quizId, QString examToken)
{
    co_await _violations.report(studentId, quizId, examToken);
}

QCoro::Task<SubmitResult> ResultSyncService::submit(qint64 studentId, qint64 quizId, QString examToken,
                                                    bool withRetries)
{
    // Until the submit request has an answer, any failure (a store or decryption error, too) leaves
    // the exam marked, so that a later load of the list retries it.
    std::optional<HttpError> failure;
    HttpResponse response;
    std::exception_ptr local;
    try {
        // A lab hands in at the same second: a server that has no answer or is busy now gets
        // more tries, spread out, within the budget.
        const qint64 since = steadyMs();
        int retry = 0;
        // No co_await inside a condition: GCC evaluates it even where the condition is settled.
        bool delivered = co_await _answers.flushPending(studentId, quizId, examToken);
        while (!delivered) {
            const bool again =
                co_await _waitToRetry(withRetries, quizId, since, ++retry, QStringLiteral("answers not delivered"));
            if (!again)
                break;
            delivered = co_await _answers.flushPending(studentId, quizId, examToken);
        }
        if (!delivered) {
            co_await _database.markPendingSubmit(studentId, quizId);
            co_return SubmitResult::pending();
        }
        // The exam's violations go beside the submission, never held up by it nor holding it up:
        // an accepted submission leaves them queued until their own report is confirmed.
        startDetached(reportViolations(studentId, quizId, examToken), "[ResultSyncService] violations");
        for (;;) {
            failure.reset();
            try {
                response =
                    co_await _api.http().post(api::examSubmit(quizId), std::nullopt, ApiClient::examHeaders(examToken));
            } catch (const HttpError& error) {
                failure = error;
            }
            if (!failure || !worthRetrying(*failure))
                break;
            const bool again = co_await _waitToRetry(withRetries, quizId, since, ++retry, failure->message());
            if (!again)
                break;
        }
    } catch (...) {
        local = std::current_exception();
    }
    if (local) {
        co_await markPendingQuietly(studentId, quizId);
        std::rethrow_exception(local);
    }
    if (failure) {
        switch (failure->kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::ReceiveTimeout:
        case HttpErrorKind::ConnectionError:
            co_await _database.markPendingSubmit(studentId, quizId);
            co_return SubmitResult::pending();
        default:
            break;
        }
        if (failure->kind() == HttpErrorKind::BadResponse && failure->status() == 409) {
            // Already submitted (an earlier submit whose answer we missed): done. The result comes
            // from the server's result endpoint; without it the result screen asks again later.
            try {
                co_await fetchResult(studentId, quizId); // stores what the server has
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("[ResultSyncService] submit: result of an exam submitted "
                                                       "earlier not stored: %1")
                                            .arg(QString::fromUtf8(e.what()));
            }
            co_await _finishAccepted(studentId, quizId, std::nullopt);
            co_return SubmitResult::accepted();
        }
        co_return SubmitResult::refused(_extractMessage(*failure));
    }

    // From here on the server holds the submission: a failure is told apart from a refusal so the
    // caller can say that nothing was lost.
    std::optional<ExamResult> result;
    std::optional<QString> problem;
    try {
        if (!response.body.is_object())
            throw std::runtime_error("jawaban server bukan objek JSON");
        result = ExamResult::fromJson(response.body);
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem) {
        qWarning().noquote() << QStringLiteral("[ResultSyncService] submit: reply is not a result: %1").arg(*problem);
        throw SubmitAfterAcceptanceError(texts::session::replyUnreadable.toStdString());
    }
    co_await _finishAccepted(studentId, quizId, std::move(result));
    co_return SubmitResult::accepted();
}

QCoro::Task<> ResultSyncService::_finishAccepted(qint64 studentId, qint64 quizId, std::optional<ExamResult> result)
{
    // Each step is tried even when an earlier one failed: the exam must not come back as running.
    // Answers held in memory (their write failed) are delivered; they must not land in the queue
    // after it was cleared.
    _answers.forget(studentId, quizId);
    std::optional<QString> problem;
    auto step = [&problem](const char* what, const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[ResultSyncService] submit accepted, but %1 failed: %2")
                                    .arg(QString::fromLatin1(what), QString::fromUtf8(e.what()));
        if (!problem)
            problem = QString::fromUtf8(e.what());
    };
    if (result) {
        try {
            co_await _database.saveResult(studentId, *result);
        } catch (const std::exception& e) {
            step("saveResult", e);
        }
    }
    bool cleared = false;
    try {
        co_await _database.clearSubmitted(studentId, quizId);
        cleared = true;
    } catch (const std::exception& e) {
        step("clearSubmitted", e);
    }
    if (!cleared) {
        // An attempt that could not be deleted keeps a mark: the next retry finishes the job.
        try {
            co_await _database.markPendingSubmit(studentId, quizId);
        } catch (const std::exception& e) {
            step("the pending mark", e);
        }
    }
    // The receipt goes to the server beside the submission; the submission does not wait for it.
    if (cleared)
        startDetached(reportReceipts(studentId), "ResultSyncService.reportReceipts");
    if (problem)
        throw SubmitAfterAcceptanceError(texts::session::recordsNotUpdated.toStdString());
}

QCoro::Task<> ResultSyncService::markPendingQuietly(qint64 studentId, qint64 quizId)
{
    try {
        co_await _database.markPendingSubmit(studentId, quizId);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[ResultSyncService] submit: the pending mark failed too: %1")
                                    .arg(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::optional<ExamResult>> ResultSyncService::fetchResult(qint64 studentId, qint64 quizId)
{
    bool reachable = true;
    HttpResponse response;
    try {
        response = co_await _api.http().get(api::examResult(quizId));
    } catch (const HttpError&) {
        reachable = false;
    }
    if (reachable) {
        // A reply that is no result is treated like no reply: the stored copy still serves.
        std::optional<ExamResult> result;
        try {
            if (response.body.is_object())
                result = ExamResult::fromJson(response.body);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[ResultSyncService] fetchResult: unreadable result: %1")
                                        .arg(QString::fromUtf8(e.what()));
        }
        if (result) {
            co_await _database.saveResult(studentId, *result);
            co_return result;
        }
    }
    co_return co_await _database.loadResult(quizId, studentId);
}

QCoro::Task<> ResultSyncService::retryPendingSubmits(qint64 studentId, ExamTokenLookup lookup)
{
    const auto quizIds = co_await _database.pendingSubmitQuizIds(studentId);
    // An exam that fails goes on to the next: its mark stays for the next retry.
    for (const qint64 quizId : quizIds) {
        try {
            const std::optional<QString> token = co_await lookup(quizId);
            if (!token)
                continue;
            co_await submit(studentId, quizId, *token);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[ResultSyncService] pending submission of exam %1 not sent: %2")
                                        .arg(quizId)
                                        .arg(QString::fromUtf8(e.what()));
        }
    }
}

} // namespace vexa
