#pragma once

#include "models/Question.h"
#include "models/Timestamp.h"

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace vexa {

// One student's running attempt at one exam. The deadline is in the server's clock; a pair of
// readings (server time and device time taken at the same moment) moves it onto the device clock.
struct ExamAttempt {
    qint64 quizId = 0;
    QString title = QStringLiteral("-");
    std::optional<QString> description;
    std::optional<qint64> durationMinutes;
    std::optional<qint64> maxScore;
    QString examToken;
    Timestamp startedAt = Timestamp::now();
    std::optional<Timestamp> deadlineAt;
    Timestamp serverTimeAtSync = startedAt;
    Timestamp localTimeAtSync = startedAt;
    std::vector<Question> questions;
    QString localStatus = QStringLiteral("in_progress");

    // The server's start response. Throws TypeError for a non-object "kuis", a non-list "questions"
    // or a malformed question.
    static ExamAttempt fromMulaiResponse(const nlohmann::ordered_json& json);
    // The cached form written by toJson().
    static ExamAttempt fromStoredJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    // The deadline moved onto the device clock, or none without a deadline.
    std::optional<Timestamp> correctedDeadline() const;
    // The end of the attempt on the device clock: the deadline, or without a readable one the start
    // plus the duration; none when neither is known.
    std::optional<Timestamp> effectiveDeadline() const;
    // Time left on the device clock, zero once past the end; none when the end is not known, so
    // that nothing submits on a deadline nobody could read.
    std::optional<std::chrono::microseconds> remaining() const;

    // Merges a status reply. Throws TypeError (before changing anything) when "status" is not text.
    // A reply without a readable "server_time" leaves both clock readings as they were, so the pair
    // still belongs to one moment.
    void applyStatusSync(const nlohmann::ordered_json& json);

    bool operator==(const ExamAttempt&) const = default;
};

} // namespace vexa
