#pragma once

#include "ApiError.h"
#include "Database.h"
#include "ExamRules.h"
#include "TimeText.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vexa::server {

// The school's data and every exam rule, on one SQLite file. Thread-safe: one lock per operation.
//
// `origin` arguments ("http://host:port") turn the stored root-relative picture paths into the absolute
// addresses that clients load pictures from.
class SchoolStore {
public:
    SchoolStore(const std::string& dbPath, std::function<Micros()> clock);

    // Drops everything and seeds the school from the demo document.
    void loadDemo(const Json& demo);

    Json login(const std::string& username, const std::string& password, const std::string& deviceId,
               const std::string& origin);
    Json loginQr(const std::string& code, const std::string& deviceId, const std::string& origin);
    // Student id of a bearer token; ApiError 401 when unknown.
    std::int64_t studentForToken(const std::string& token);
    void logout(const std::string& token);

    Json examList(std::int64_t studentId, const std::optional<std::string>& quizType);
    Json startExam(std::int64_t studentId, std::int64_t examId, const std::string& origin);
    // Attempt id authorised by an exam token; ApiError 403 when it does not fit.
    std::int64_t attemptForExamToken(std::int64_t studentId, std::int64_t examId, const std::string& examToken);
    Json saveAnswers(std::int64_t attemptId, const Json& body);
    Json attemptStatus(std::int64_t attemptId);
    Json recordViolation(std::int64_t attemptId, const Json& body);
    Json submit(std::int64_t attemptId, const std::string& origin);
    Json result(std::int64_t studentId, std::int64_t examId, const std::string& origin);
    Json recordDiagnostic(const Json& body, const Json& headers);

    // Read-back for tests and demos.
    Json receivedAnswers(const std::optional<std::int64_t>& examId);
    Json violations(const std::optional<std::int64_t>& examId);
    Json diagnostics();
    Json submissions();
    Json attempts();
    // The submission receipt of a student's attempt over the answers held now (after a submission
    // they no longer change), as the client computes it (docs/submission-receipt.md):
    // {exam_id, student_id, status, answers, receipt}. ApiError 404 without an attempt.
    Json receipt(std::int64_t examId, std::int64_t studentId);
    // The teacher ends a student's running attempt: submitted with the answers it holds, as if the
    // student had. ApiError 404 without an attempt. The result as a submission answers it.
    Json closeAttempt(std::int64_t examId, std::int64_t studentId, const std::string& origin);
    // Moves the deadline of the running attempts of an exam (optionally one student's).
    Json moveDeadline(const Json& request);

    void setRules(const ExamRules& rules);
    ExamRules rules();

private:
    struct Attempt {
        std::int64_t id, examId, studentId;
        std::string examToken, status;
        Micros startedAt, deadlineAt;
        std::optional<Micros> submittedAt;
        std::optional<double> score;
    };

    void createSchema();
    Json loginAs(std::int64_t studentId, const std::string& deviceId, const std::string& origin);
    Json studentJson(std::int64_t studentId, const std::string& origin);
    std::int64_t classOf(std::int64_t studentId);
    // The exam row if it belongs to the student's class; ApiError 404 otherwise.
    Json examFor(std::int64_t studentId, std::int64_t examId);
    std::vector<Attempt> findAttempts(const std::string& where, const std::vector<SqlValue>& params);
    std::optional<Attempt> findAttempt(const std::string& where, const std::vector<SqlValue>& params);
    Attempt attemptById(std::int64_t attemptId);
    Json questionsFor(std::int64_t examId, std::optional<std::int64_t> attemptId, const std::string& origin);
    struct Grading {
        Json questions = Json::array();
        double score = 0;
        double autoGradableMax = 0;
        bool pendingManual = false;
    };
    Grading grade(const Attempt& attempt, const std::string& origin);
    Json resultJson(const Attempt& attempt, const Grading& grading);
    Json attemptJson(const Attempt& attempt);

    std::mutex _mutex;
    Database _db;
    std::function<Micros()> _clock;
    ExamRules _rules;
};

} // namespace vexa::server
