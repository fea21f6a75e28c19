#include "services/AnswerService.h"

#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/Detached.h"
#include "services/DiagnosticEvents.h"
#include "services/db/AppDatabase.h"

#include <QDebug>

namespace vexa {

namespace {
QCoro::Task<> reportRefusal(ApiClient& api, qint64 studentId, qint64 quizId, int count, int status, QString message)
{
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    details["quiz_id"] = quizId;
    details["student_id"] = studentId;
    details["refused_count"] = count;
    details["status_code"] = status;
    co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kAnswersRefused), std::move(details), message);
}
} // namespace

AnswerService& AnswerService::instance()
{
    static AnswerService service(ApiClient::instance(), AppDatabase::instance());
    return service;
}

AnswerService::AnswerService(ApiClient& api, AppDatabase& database)
    : _api(api)
    , _database(database)
{
}

QCoro::Task<> AnswerService::saveAnswerLocally(qint64 studentId, qint64 quizId, qint64 questionId, QString answer)
{
    co_await _database.queueAnswer(studentId, quizId, questionId, std::move(answer));
}

QCoro::Task<> AnswerService::saveAnswersLocally(qint64 studentId, qint64 quizId,
                                                std::vector<std::pair<qint64, QString>> answers)
{
    co_await _database.queueAnswers(studentId, quizId, std::move(answers));
}

QCoro::Task<bool> AnswerService::flushPending(qint64 studentId, qint64 quizId, QString examToken)
{
    auto entries = co_await _database.pendingAnswers(studentId, quizId);
    if (entries.empty())
        co_return true;

    nlohmann::ordered_json answers = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["question_id"] = entry.questionId;
        item["answer"] =
            entry.answer ? nlohmann::ordered_json(entry.answer->toStdString()) : nlohmann::ordered_json(nullptr);
        answers.push_back(std::move(item));
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["answers"] = std::move(answers);

    std::optional<HttpError> failure;
    try {
        co_await _api.http().post(api::examAnswer(quizId), std::move(body), ApiClient::examHeaders(examToken));
    } catch (const HttpError& error) {
        failure = error;
    }
    if (failure && isRefusal(*failure)) {
        // The server's decision, not a lost connection: sending the batch again would be refused
        // again and hold up the submission for ever. The entries are kept, not dropped.
        const int status = failure->status();
        const QString message = failure->serverMessage().value_or(failure->message());
        const int count = co_await _database.refuseAnswers(studentId, quizId, std::move(entries), status, message);
        if (count == 0) // an overlapping flush moved and reported them
            co_return true;
        qWarning().noquote() << QStringLiteral("[AnswerService] server refused %1 answers of exam %2 (%3): %4")
                                    .arg(count)
                                    .arg(quizId)
                                    .arg(status)
                                    .arg(message);
        startDetached(reportRefusal(_api, studentId, quizId, count, status, message), "AnswerService.reportRefusal");
        co_return true;
    }
    if (failure) {
        qInfo().noquote() << QStringLiteral("[AnswerService] %1 answers of exam %2 kept for a later send: %3")
                                 .arg(entries.size())
                                 .arg(quizId)
                                 .arg(failure->message());
        co_return false;
    }
    // Removal goes by the row ids read above: an answer replaced meanwhile has a new id and stays.
    co_await _database.clearAnswerQueue(studentId, quizId, std::move(entries));
    co_return true;
}

bool AnswerService::isRefusal(const HttpError& error)
{
    // 409: the attempt is already submitted; 422: its time is over (or the batch is malformed,
    // which no resend would mend either).
    return error.kind() == HttpErrorKind::BadResponse && (error.status() == 409 || error.status() == 422);
}

} // namespace vexa
