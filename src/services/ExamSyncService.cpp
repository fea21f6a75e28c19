#include "services/ExamSyncService.h"

#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/DiagnosticDetails.h"
#include "services/DiagnosticEvents.h"
#include "services/db/AppDatabase.h"

#include <QDebug>

namespace vexa {

namespace {

using json = nlohmann::ordered_json;

// Takes a bare array or an object whose "data" is an array. Any other shape gives an empty list,
// not an error, so the fetch then ends in its empty-list event. The result holds copies and does
// not depend on the body staying alive.
std::vector<json> entriesOf(const json& body)
{
    const json* list = nullptr;
    if (body.is_array())
        list = &body;
    else if (body.is_object() && body.contains("data") && body["data"].is_array())
        list = &body["data"];
    std::vector<json> entries;
    if (!list)
        return entries;
    // The object test must come first: find() on a number or string returns end(), which
    // isExamEntry takes for a missing type and accepts.
    for (const json& element : *list)
        if (element.is_object() && ExamSyncService::isExamEntry(element))
            entries.push_back(element);
    return entries;
}

// Tests the type again, this time on the parsed model, so an entry without "quiz_type" stays only
// if Exam::fromJson gives it "ujian". An exception from one entry ends the whole reading; no
// partial list is returned.
std::vector<Exam> readExams(const std::vector<json>& entries)
{
    std::vector<Exam> exams;
    exams.reserve(entries.size());
    for (const json& entry : entries) {
        Exam exam = Exam::fromJson(entry);
        if (exam.quizType.toLower() == QLatin1String("ujian"))
            exams.push_back(std::move(exam));
    }
    return exams;
}

json examSummary(const Exam& exam)
{
    json summary = json::object();
    summary["id"] = exam.id;
    summary["title"] = exam.title.toStdString();
    summary["subject"] = exam.subject.toStdString();
    summary["status"] = exam.status.toStdString();
    summary["my_status"] = exam.myStatus.toStdString();
    summary["question_count"] = exam.questionCount;
    summary["quiz_date"] = exam.quizDate ? json(exam.quizDate->toIso8601()) : json(nullptr);
    return summary;
}

QString eventText(const char* code)
{
    return QString::fromLatin1(code);
}

json studentName(const std::optional<Student>& s)
{
    return diag::fromStudent(s, [](const Student& v) { return diag::text(v.name); });
}
json className(const std::optional<Student>& s)
{
    return diag::fromStudent(s, [](const Student& v) { return diag::text(v.className); });
}

// The details every exam-start event begins with.
json startDetails(qint64 quizId, const QString& title, const Student& student)
{
    json d = json::object();
    d["quiz_id"] = quizId;
    d["exam_title"] = title.toStdString();
    d["student_id"] = student.id;
    d["student_name"] = student.name.toStdString();
    d["class_name"] = diag::text(student.className);
    return d;
}

} // namespace

ExamSyncService::ExamSyncService(ApiClient& api, AppDatabase& database)
    : _api(api)
    , _database(database)
{
}

// "Ujian" and a null type pass, "kuis" does not. A value that is not a string is compared by its
// JSON text, so 5 becomes "5" and is refused, where get<std::string>() would throw. The entry must
// be an object.
bool ExamSyncService::isExamEntry(const json& entry)
{
    const auto it = entry.find("quiz_type");
    if (it == entry.end() || it->is_null())
        return true;
    const QString type =
        it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    return type.toLower() == QLatin1String("ujian");
}

QCoro::Task<std::vector<Exam>> ExamSyncService::fetchExamList(qint64 studentId, std::optional<Student> student)
{
    // co_await may not stand in a catch handler: failures are taken out of the handlers first.
    std::optional<HttpError> httpFailure;
    HttpResponse response;
    // Built outside the co_await: GCC 12 cannot keep an initializer list's array across a suspension.
    HttpQuery query;
    query.append({api::kExamListQueryKey, api::kExamListQueryValue});
    try {
        response = co_await _api.http().get(api::kExamList, std::move(query));
    } catch (const HttpError& error) {
        httpFailure = error;
    }

    if (httpFailure) {
        const HttpError& error = *httpFailure;
        qDebug().noquote() << QStringLiteral("[ExamSyncService] fetchExamList HTTP error (%1): %2")
                                  .arg(httpErrorKindName(error.kind()), error.message());
        json d = json::object();
        d["student_id"] = studentId;
        d["student_name"] = studentName(student);
        d["class_name"] = className(student);
        d["status_code"] = diag::statusOf(error);
        d["response_data"] = diag::bodyOf(error);
        d["request_url"] = error.request().uri.toStdString();
        const std::optional<QString> token = _api.heldToken();
        d["has_token"] = token.has_value() && !token->isEmpty();
        d["token_length"] = token ? token->size() : 0;
        d["token_preview"] = diag::tokenPreview(token).toStdString();
        json names = json::array();
        for (const QByteArray& name : error.request().headers.names())
            names.push_back(name.toStdString());
        d["headers_sent"] = std::move(names);
        _api.postDiagnostic(eventText(diag::kExamListHttpError), std::move(d), diag::httpErrorMessage(error));

        // Offline: the last list the server gave; without one, the request's own error.
        std::optional<std::vector<json>> cached = co_await _database.loadExamListCache(studentId);
        if (!cached)
            throw error;
        std::vector<json> kept;
        for (json& entry : *cached)
            if (isExamEntry(entry))
                kept.push_back(std::move(entry));
        co_return readExams(kept);
    }

    std::exception_ptr failure;
    std::vector<Exam> exams;
    try {
        const std::vector<json> entries = entriesOf(response.body);
        co_await _database.saveExamListCache(studentId, entries);
        exams = readExams(entries);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = diag::describeException(failure);
        qDebug().noquote() << QStringLiteral("[ExamSyncService] fetchExamList Parse/General Error: %1").arg(text);
        json d = json::object();
        d["student_id"] = studentId;
        d["student_name"] = studentName(student);
        d["class_name"] = className(student);
        _api.postDiagnostic(eventText(diag::kExamListParseError), std::move(d), text, diag::exceptionKind(failure));
        std::rethrow_exception(failure);
    }

    json d = json::object();
    d["student_id"] = studentId;
    d["student_name"] = studentName(student);
    if (exams.empty()) {
        d["nis"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.nis); });
        d["nisn"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.nisn); });
        d["class_id"] = diag::fromStudent(student, [](const Student& s) { return diag::valueOrNull(s.classId); });
        d["class_name"] = className(student);
        d["school_id"] = diag::fromStudent(student, [](const Student& s) { return json(s.schoolId); });
        d["school_name"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.schoolName); });
        d["endpoint"] = api::kExamList.toStdString();
        d["raw_response"] = response.body;
        const QString classText = student && student->className ? *student->className : QStringLiteral("-");
        d["note"] = QStringLiteral("Siswa kelas %1 berhasil login, tapi tidak ada kuis aktif yang terdaftar untuk "
                                   "kelas ini di endpoint /api/vexa/ujian")
                        .arg(classText)
                        .toStdString();
        _api.postDiagnostic(eventText(diag::kExamListEmpty), std::move(d), eventText(diag::kExamListEmptyMessage));
    } else {
        d["class_id"] = diag::fromStudent(student, [](const Student& s) { return diag::valueOrNull(s.classId); });
        d["class_name"] = className(student);
        d["count"] = exams.size();
        json summaries = json::array();
        for (const Exam& exam : exams)
            summaries.push_back(examSummary(exam));
        d["exams"] = std::move(summaries);
        _api.postDiagnostic(eventText(diag::kExamListSuccess), std::move(d));
    }
    co_return exams;
}

// Reads the local database only: no request is made and no event is sent. What to do when nothing
// is found is left to the caller.
QCoro::Task<std::optional<ExamAttempt>> ExamSyncService::resumeFromCache(qint64 quizId, qint64 studentId)
{
    co_return co_await _database.loadAttempt(quizId, studentId);
}

QCoro::Task<ExamAttempt> ExamSyncService::startExam(qint64 quizId, QString examTitle, Student student)
{
    std::optional<HttpError> httpFailure;
    HttpResponse response;
    try {
        response = co_await _api.http().post(api::examStart(quizId));
    } catch (const HttpError& error) {
        httpFailure = error;
    }
    if (httpFailure) {
        const HttpError& error = *httpFailure;
        qDebug().noquote() << QStringLiteral("[ExamSyncService] startExam HTTP error (%1): %2")
                                  .arg(httpErrorKindName(error.kind()), error.message());
        json d = startDetails(quizId, examTitle, student);
        d["status_code"] = diag::statusOf(error);
        d["response_data"] = diag::bodyOf(error);
        d["request_url"] = error.request().uri.toStdString();
        _api.postDiagnostic(eventText(diag::kExamStartHttpError), std::move(d), diag::httpErrorMessage(error));
        throw error;
    }

    std::exception_ptr failure;
    std::optional<ExamAttempt> attempt;
    try {
        if (!response.body.is_object())
            throw std::runtime_error("Jawaban server untuk mulai ujian bukan objek JSON.");
        attempt = ExamAttempt::fromMulaiResponse(response.body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = diag::describeException(failure);
        qDebug().noquote() << QStringLiteral("[ExamSyncService] startExam Parse/General Error: %1").arg(text);
        _api.postDiagnostic(eventText(diag::kExamStartParseError), startDetails(quizId, examTitle, student), text,
                            diag::exceptionKind(failure));
        std::rethrow_exception(failure);
    }

    json d = startDetails(quizId, examTitle, student);
    if (!attempt->questions.empty()) {
        d["question_count"] = attempt->questions.size();
        d["deadline_at"] = attempt->deadlineAt ? json(attempt->deadlineAt->toIso8601()) : json(nullptr);
        _api.postDiagnostic(eventText(diag::kExamStartSuccess), std::move(d));
    } else {
        d["raw_response"] = response.body;
        _api.postDiagnostic(eventText(diag::kExamStartEmptyQuestions), std::move(d),
                            eventText(diag::kExamStartEmptyMessage));
    }
    co_return std::move(*attempt);
}

} // namespace vexa
