#pragma once

#include "models/Exam.h"
#include "models/ExamAttempt.h"
#include "models/Student.h"

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace vexa {

class ApiClient;
class AppDatabase;

// Fetches the student's exam catalogue (cached per student for offline use) and obtains the
// attempt an exam session runs on.
class ExamSyncService {
public:
    ExamSyncService(ApiClient& api, AppDatabase& database);
    ExamSyncService(const ExamSyncService&) = delete;
    ExamSyncService& operator=(const ExamSyncService&) = delete;

    // The exams of the catalogue in the server's order; the cached list when the server cannot
    // be reached. Throws the HttpError when there is no cache, or the reading error.
    QCoro::Task<std::vector<Exam>> fetchExamList(qint64 studentId, std::optional<Student> student);

    // This student's cached attempt of the exam, or none. Reading errors reach the caller.
    QCoro::Task<std::optional<ExamAttempt>> resumeFromCache(qint64 quizId, qint64 studentId);
    // Starts (or continues) the attempt on the server; every failure is reported, then rethrown.
    QCoro::Task<ExamAttempt> startExam(qint64 quizId, QString examTitle, Student student);

    // Only exams proper are shown: "quiz_type" absent, null or "ujian" in any letter case.
    static bool isExamEntry(const nlohmann::ordered_json& entry);

private:
    ApiClient& _api;
    AppDatabase& _database;
};

} // namespace vexa
