/*
 * Builds a running attempt from the server's start reply or from its cached form, writes the
 * cached form, and works out the time left. Both readers fill a pair of clock readings, server and
 * device, whose difference moves server times onto the device clock. remaining() rests on
 * effectiveDeadline(), which tries correctedDeadline() first and then the duration.
 * applyStatusSync() refreshes status, deadline and clock pair, and the next remaining() call
 * follows them.
 */
#include "models/ExamAttempt.h"

#include "models/Exam.h"
#include "models/JsonFields.h"

namespace vexa {

using fields::Json;

namespace {

// An absent or null list gives no questions. Entries that are not objects are skipped, so the
// result can be shorter than the list, but an exception from Question::fromJson ends the whole
// read.
std::vector<Question> readQuestions(const Json& json)
{
    std::vector<Question> out;
    if (const Json* questions = fields::list(json, "questions")) {
        out.reserve(questions->size());
        for (const Json& q : *questions) {
            if (q.is_object())
                out.push_back(Question::fromJson(q));
        }
    }
    return out;
}

} // namespace

ExamAttempt ExamAttempt::fromMulaiResponse(const Json& json)
{
    fields::requireObject(json, "(start response)");
    // Stands in for an absent "kuis", so that each lookup in it finds null and takes its fallback.
    // It is static because kuis is a reference to it.
    static const Json kEmpty = Json::object();
    const Json* kuisPtr = fields::object(json, "kuis");
    const Json& kuis = kuisPtr ? *kuisPtr : kEmpty;
    // One reading of the device clock serves every "now" of this response, so a reply without
    // "server_time" gives a pair with no offset.
    const Timestamp now = Timestamp::now();

    ExamAttempt a;
    // The id inside "kuis" wins, then the top-level "quiz_id", then 0. The title below follows the
    // same order.
    a.quizId =
        Exam::_parseInt(fields::at(kuis, "id")).value_or(Exam::_parseInt(fields::at(json, "quiz_id")).value_or(0));
    a.title = fields::convertedText(kuis, "title")
                  .value_or(fields::convertedText(json, "title").value_or(QStringLiteral("-")));
    a.description = fields::convertedText(kuis, "description");
    a.durationMinutes = Exam::_parseInt(fields::at(kuis, "duration_minutes"));
    a.maxScore = Exam::_parseInt(fields::at(kuis, "max_score"));
    a.examToken = fields::convertedText(json, "exam_token").value_or(QString());
    a.startedAt = fields::date(fields::at(json, "started_at")).value_or(now);
    a.deadlineAt = fields::date(fields::at(json, "deadline_at"));
    a.serverTimeAtSync = fields::date(fields::at(json, "server_time")).value_or(now);
    a.localTimeAtSync = now;
    a.questions = readQuestions(json);
    a.localStatus = QStringLiteral("in_progress");
    return a;
}

ExamAttempt ExamAttempt::fromStoredJson(const Json& json)
{
    fields::requireObject(json, "(stored attempt)");
    const Timestamp now = Timestamp::now();

    ExamAttempt a;
    a.quizId = Exam::_parseInt(fields::at(json, "quiz_id")).value_or(0);
    a.title = fields::convertedText(json, "title").value_or(QStringLiteral("-"));
    a.description = fields::convertedText(json, "description");
    a.durationMinutes = Exam::_parseInt(fields::at(json, "duration_minutes"));
    a.maxScore = Exam::_parseInt(fields::at(json, "max_score"));
    a.examToken = fields::convertedText(json, "exam_token").value_or(QString());
    a.startedAt = fields::date(fields::at(json, "started_at")).value_or(now);
    a.deadlineAt = fields::date(fields::at(json, "deadline_at"));
    a.serverTimeAtSync = fields::date(fields::at(json, "server_time_at_sync")).value_or(now);
    // When both stored readings are missing, the shared `now` makes them equal and the offset
    // zero.
    a.localTimeAtSync = fields::date(fields::at(json, "local_time_at_sync")).value_or(now);
    a.questions = readQuestions(json);
    a.localStatus = fields::convertedText(json, "local_status").value_or(QStringLiteral("in_progress"));
    return a;
}

Json ExamAttempt::toJson() const
{
    Json qs = Json::array();
    for (const Question& q : questions)
        qs.push_back(q.toJson());

    Json j = Json::object();
    // These keys are flat and the clock readings have names of their own, so this form is read
    // back by fromStoredJson(), not by fromMulaiResponse().
    j["quiz_id"] = quizId;
    j["title"] = fields::utf8(title);
    j["description"] = fields::orNull(description);
    j["duration_minutes"] = fields::orNull(durationMinutes);
    j["max_score"] = fields::orNull(maxScore);
    j["exam_token"] = fields::utf8(examToken);
    j["started_at"] = startedAt.toIso8601();
    j["deadline_at"] = fields::orNull(deadlineAt);
    j["server_time_at_sync"] = serverTimeAtSync.toIso8601();
    j["local_time_at_sync"] = localTimeAtSync.toIso8601();
    j["questions"] = std::move(qs);
    j["local_status"] = fields::utf8(localStatus);
    return j;
}

std::optional<Timestamp> ExamAttempt::correctedDeadline() const
{
    if (!deadlineAt)
        return std::nullopt;
    // With the server at 10:00 and the device at 10:05 when synced, the offset is +5 minutes, and
    // a deadline of 11:00 becomes 11:05 on the device.
    return *deadlineAt + (localTimeAtSync - serverTimeAtSync);
}

std::optional<Timestamp> ExamAttempt::effectiveDeadline() const
{
    if (std::optional<Timestamp> deadline = correctedDeadline())
        return deadline;
    // A zero or negative duration counts as unknown; otherwise the attempt would be over the
    // moment it began.
    if (!durationMinutes || *durationMinutes <= 0)
        return std::nullopt;
    // The start gets the same offset as a deadline would: started at 10:00, device 5 minutes
    // ahead, 90 minutes allowed, gives 11:35.
    return startedAt + (localTimeAtSync - serverTimeAtSync) + std::chrono::minutes(*durationMinutes);
}

std::optional<std::chrono::microseconds> ExamAttempt::remaining() const
{
    const std::optional<Timestamp> end = effectiveDeadline();
    if (!end)
        return std::nullopt;
    // The clamp keeps lateness from showing as a negative time: three seconds past the end gives
    // 0.
    return std::max(std::chrono::microseconds(0), *end - Timestamp::now());
}

void ExamAttempt::applyStatusSync(const Json& json)
{
    fields::requireObject(json, "(status response)");
    const std::optional<QString> status = fields::optionalText(json, "status");

    if (status)
        localStatus = *status;
    // A null deadline is no statement about the deadline; only a present value replaces it.
    const Json& deadline = fields::at(json, "deadline_at");
    // A present but unreadable value clears the old deadline, after which effectiveDeadline()
    // falls back to the start plus the duration.
    if (!deadline.is_null())
        deadlineAt = fields::date(deadline);
    // Both readings must change together. Replacing only the server's one ten minutes after the
    // last sync would put the offset wrong by those ten minutes.
    if (const std::optional<Timestamp> serverTime = fields::date(fields::at(json, "server_time"))) {
        serverTimeAtSync = *serverTime;
        localTimeAtSync = Timestamp::now();
    }
}

} // namespace vexa
