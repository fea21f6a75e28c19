#pragma once

#include "models/Timestamp.h"

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

namespace vexa {

class ApiClient;

// The two requests a running attempt makes besides answers and the submission. Nothing is caught
// here; the session engine decides what a failure means.
class ExamStatusService {
public:
    explicit ExamStatusService(ApiClient& api);
    ExamStatusService(const ExamStatusService&) = delete;
    ExamStatusService& operator=(const ExamStatusService&) = delete;

    // The server's view of the attempt; throws when the reply is not a JSON object.
    QCoro::Task<nlohmann::ordered_json> fetchStatus(qint64 quizId, QString examToken);
    // `occurredAt` is the device's local time as it was queued, sent as stored.
    QCoro::Task<> reportViolation(qint64 quizId, QString examToken, QString type, Timestamp occurredAt);

private:
    ApiClient& _api;
};

} // namespace vexa
