#include "services/ExamStatusService.h"

#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/db/AppDatabase.h"

namespace vexa {

ExamStatusService::ExamStatusService(ApiClient& api)
    : _api(api)
{
}

QCoro::Task<nlohmann::ordered_json> ExamStatusService::fetchStatus(qint64 quizId, QString examToken)
{
    HttpResponse response = co_await _api.http().get(api::examStatus(quizId), {}, ApiClient::examHeaders(examToken));
    if (!response.body.is_object())
        throw std::runtime_error("Jawaban status ujian bukan objek JSON.");
    co_return std::move(response.body);
}

QCoro::Task<> ExamStatusService::reportViolation(qint64 quizId, QString examToken, QString type, Timestamp occurredAt)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["type"] = type.toStdString();
    body["occurred_at"] = occurredAt.toIso8601();
    body["meta"] = nullptr;
    co_await _api.http().post(api::examViolation(quizId), std::move(body), ApiClient::examHeaders(examToken));
}

} // namespace vexa
