#include "services/ResultSyncService.h"

#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/db/AppDatabase.h"

#include <QDebug>

namespace vexa {

ResultSyncService& ResultSyncService::instance()
{
    static ResultSyncService service(ApiClient::instance(), AppDatabase::instance(), AnswerService::instance());
    return service;
}

ResultSyncService::ResultSyncService(ApiClient& api, AppDatabase& database, AnswerService& answers)
    : _api(api)
    , _database(database)
    , _answers(answers)
{
}

QString ResultSyncService::_extractMessage(const HttpError& error)
{
    if (error.response() && error.response()->body.is_object()) {
        const auto& body = error.response()->body;
        const auto it = body.find("message");
        if (it != body.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("Gagal mengumpulkan ujian. Silakan coba lagi.");
}

QCoro::Task<SubmitResult> ResultSyncService::submit(qint64 studentId, qint64 quizId, QString examToken)
{
    if (!co_await _answers.flushPending(quizId, examToken)) {
        co_await _database.markPendingSubmit(quizId);
        co_return SubmitResult::pending();
    }

    std::optional<HttpError> failure;
    HttpResponse response;
    try {
        response = co_await _api.http().post(api::examSubmit(quizId), std::nullopt, ApiClient::examHeaders(examToken));
    } catch (const HttpError& error) {
        failure = error;
    }
    if (failure) {
        switch (failure->kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::ReceiveTimeout:
        case HttpErrorKind::ConnectionError:
            co_await _database.markPendingSubmit(quizId);
            co_return SubmitResult::pending();
        default:
            co_return SubmitResult::refused(_extractMessage(*failure));
        }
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
        throw SubmitAfterAcceptanceError(
            QStringLiteral("Jawaban server tidak dapat dibaca (%1)").arg(*problem).toStdString());
    }
    co_await _database.saveResult(studentId, *result);
    co_await _database.deleteAttempt(quizId);
    co_await _database.clearPendingSubmit(quizId);
    co_return SubmitResult::accepted();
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
    const auto quizIds = co_await _database.allPendingSubmitQuizIds();
    for (const qint64 quizId : quizIds) {
        const std::optional<QString> token = co_await lookup(quizId);
        if (!token)
            continue;
        co_await submit(studentId, quizId, *token);
    }
}

} // namespace vexa
