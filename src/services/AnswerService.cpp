#include "services/AnswerService.h"

#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/db/AppDatabase.h"

namespace vexa {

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

QCoro::Task<> AnswerService::saveAnswerLocally(qint64 quizId, qint64 questionId, QString answer)
{
    co_await _database.queueAnswer(quizId, questionId, std::move(answer));
}

QCoro::Task<bool> AnswerService::flushPending(qint64 quizId, QString examToken)
{
    auto entries = co_await _database.pendingAnswers(quizId);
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

    bool delivered = false;
    try {
        co_await _api.http().post(api::examAnswer(quizId), std::move(body), ApiClient::examHeaders(examToken));
        delivered = true;
    } catch (const HttpError&) {
        delivered = false;
    }
    if (!delivered)
        co_return false;
    // Removal goes by the row ids read above: an answer replaced meanwhile has a new id and stays.
    co_await _database.clearAnswerQueue(quizId, std::move(entries));
    co_return true;
}

} // namespace vexa
