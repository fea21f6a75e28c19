// The exam catalogue and the exam start: answer shapes, the per-student cache with its offline
// fallback, and the diagnostic events as the server receives them.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

// Keeps the order of the list, so comparing the result checks the order of the exams as well as
// which ones are there.
std::vector<qint64> idsOf(const std::vector<Exam>& exams)
{
    std::vector<qint64> ids;
    for (const Exam& e : exams)
        ids.push_back(e.id);
    return ids;
}

// Reports go beside the flows: the ones under way reach the server first.
void reportsArrived(FlowEnv& env)
{
    // ASSERT_TRUE leaves only this helper, which must return void for it. After a timeout the
    // calling test still runs on to its own checks.
    ASSERT_TRUE(spinUntil([&] { return env.api.diagnosticsInFlight() == 0; }));
}

// The diagnostic bodies the server received, in order.
std::vector<json> eventsOf(ExamServerProcess& server, const std::string& code)
{
    // This server wraps each report in a record; the JSON the client posted is under "body", and
    // only that part is returned.
    std::vector<json> found;
    for (const json& d : server.diagnostics())
        if (d["body"]["event"] == code)
            found.push_back(d["body"]);
    return found;
}

// The scriptable server records raw requests of every kind, so the reports are picked by path and
// parsed here. The result has the same form as that of the overload above.
std::vector<json> eventsOf(const ScriptableHttpServer& server, const std::string& code)
{
    std::vector<json> found;
    for (const RecordedRequest& r : server.requests()) {
        if (r.path != "/api/vexa/diagnostics/log")
            continue;
        json body = json::parse(r.body);
        if (body["event"] == code)
            found.push_back(body);
    }
    return found;
}

} // namespace

TEST(ExamCatalogue, AnswerShapesAndTheTypeFilter)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<qint64> ids;
        const char* event;
    };
    // In the first case the type is compared without regard to case, so "UJIAN" stays and
    // "latihan" goes: ids 1, 2, 3 become 1, 2. In the second the bare number 5 is skipped, and a
    // missing or null type counts as "ujian", which leaves 4 and 6. An object under "data" counts
    // as no exams, not as a parse error.
    const Case cases[] = {
        {"data list, mixed types",
         R"({"data":[{"id":1,"quiz_type":"ujian"},{"id":2,"quiz_type":"UJIAN"},{"id":3,"quiz_type":"latihan"}]})",
         {1, 2},
         "VEXA_EXAM_LIST_SUCCESS"},
        {"bare list, no type, a number", R"([{"id":4},5,{"id":6,"quiz_type":null}])", {4, 6}, "VEXA_EXAM_LIST_SUCCESS"},
        {"data is an object", R"({"data":{"id":1}})", {}, "VEXA_EXAM_LIST_EMPTY"},
        {"empty list", R"([])", {}, "VEXA_EXAM_LIST_EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptableHttpServer server;
        server.reply("GET", "/api/vexa/ujian", {200, c.body});
        server.reply("POST", "/api/vexa/diagnostics/log", {200, "{}"});
        FlowEnv env(server.url().toStdString() + "/api/vexa");

        // Fetched without a student but with the id 7, which is the key the cache is read back
        // with below.
        const auto exams = runTask(env.sync.fetchExamList(7, std::nullopt));
        EXPECT_EQ(idsOf(exams), c.ids);
        for (const Exam& e : exams)
            EXPECT_EQ(e.quizType.toLower(), QStringLiteral("ujian"));
        // The cache holds the kept entries themselves.
        const auto cached = runTask(env.db.loadExamListCache(7));
        // Holds for the empty cases too: an empty answer is stored as an empty list, which differs
        // from having no cache at all.
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(cached->size(), c.ids.size());

        reportsArrived(env);
        const auto events = eventsOf(server, c.event);
        ASSERT_EQ(events.size(), 1u);
        if (std::string(c.event) == "VEXA_EXAM_LIST_EMPTY") {
            // The whole answer as sent, including the "data" wrapper, not just the part that was
            // searched for exams.
            EXPECT_EQ(events[0]["details"]["raw_response"], json::parse(c.body));
            EXPECT_EQ(events[0]["error_message"], "Server mengembalikan 0 kuis/soal aktif untuk siswa ini.");
            // No student: every student detail is null, the class reads "-".
            EXPECT_TRUE(events[0]["details"]["student_name"].is_null());
            EXPECT_EQ(events[0]["details"]["note"],
                      "Siswa kelas - berhasil login, tapi tidak ada kuis aktif yang terdaftar untuk kelas ini di "
                      "endpoint /api/vexa/ujian");
        } else {
            // Counted after the type filter: 2 for the first case, although the server sent three
            // entries.
            EXPECT_EQ(events[0]["details"]["count"], c.ids.size());
        }
    }
}

// Three answers in turn for the same student: one exam, none, then a 503. Had the empty answer
// left the cache alone, the last fetch would bring exam 1 back.
TEST(ExamCatalogue, EmptyAnswerOverwritesTheCacheSoALaterOfflineLoadShowsNothing)
{
    ScriptableHttpServer server;
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[{"id":1}]})"});
    server.reply("POST", "/api/vexa/diagnostics/log", {200, "{}"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    EXPECT_EQ(runTask(env.sync.fetchExamList(7, std::nullopt)).size(), 1u);
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[]})"});
    EXPECT_TRUE(runTask(env.sync.fetchExamList(7, std::nullopt)).empty());
    // An error status falls back to the cache just as a lost connection would. The fetch therefore
    // returns the cached empty list and does not throw.
    server.reply("GET", "/api/vexa/ujian", {503, R"({"message":"down"})"});
    EXPECT_TRUE(runTask(env.sync.fetchExamList(7, std::nullopt)).empty());
}

TEST(ExamCatalogue, OfflineServesTheCacheAndReportsTheHttpError)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));

    const auto online = runTask(env.sync.fetchExamList(andi.id, andi));
    ASSERT_FALSE(online.empty());
    // The fetch returns without waiting for its report, so the server's record is complete only
    // after this wait.
    reportsArrived(env);
    const auto success = eventsOf(server, "VEXA_EXAM_LIST_SUCCESS");
    ASSERT_EQ(success.size(), 1u);
    const json& d = success[0]["details"];
    // ordered_json keeps the keys in the order they were received, so comparing the vectors fixes
    // the order of the fields as well as their names. A field added to the event makes this fail
    // too.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"student_id", "student_name", "class_id", "class_name", "count", "exams"}));
    EXPECT_EQ(d["student_id"], andi.id);
    EXPECT_EQ(d["class_name"], andi.className->toStdString());
    EXPECT_EQ(d["count"], online.size());
    std::vector<std::string> summaryKeys;
    for (auto it = d["exams"][0].begin(); it != d["exams"][0].end(); ++it)
        summaryKeys.push_back(it.key());
    EXPECT_EQ(summaryKeys, (std::vector<std::string>{"id", "title", "subject", "status", "my_status", "question_count",
                                                     "quiz_date"}));
    // Exams of other quiz types never show.
    for (const Exam& e : online)
        EXPECT_NE(e.id, 5);

    // Only the list path answers 500. Diagnostics and login go on working, which the error report
    // and the second device's login below depend on.
    server.setFault(
        ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian"), 500, json{{"message", "Server sibuk"}}));
    const auto offline = runTask(env.sync.fetchExamList(andi.id, andi));
    // The same exams in the same order as online, now out of the cache that the first fetch
    // filled.
    EXPECT_EQ(idsOf(offline), idsOf(online));

    reportsArrived(env);
    const auto errors = eventsOf(server, "VEXA_EXAM_LIST_HTTP_ERROR");
    ASSERT_EQ(errors.size(), 1u);
    const json& e = errors[0]["details"];
    EXPECT_EQ(e["status_code"], 500);
    EXPECT_EQ(e["response_data"], (json{{"message", "Server sibuk"}}));
    EXPECT_EQ(e["request_url"], server.baseUrl() + "/ujian?quiz_type=ujian");
    EXPECT_EQ(e["has_token"], true);
    const std::string token = env.api.heldToken()->toStdString();
    // The report describes the token by its length and its first eight characters. A token of 40
    // characters starting with "abcdefgh" reads "abcdefgh... (40 chars)".
    EXPECT_EQ(e["token_length"], token.size());
    EXPECT_EQ(e["token_preview"], token.substr(0, 8) + "... (" + std::to_string(token.size()) + " chars)");
    // Header names only; no value (no token) in the event.
    const std::string names = e["headers_sent"].dump();
    EXPECT_NE(names.find("Authorization"), std::string::npos);
    EXPECT_NE(names.find("X-Device-Id"), std::string::npos);
    // Searches the whole event, not just the header names, for the complete token.
    EXPECT_EQ(errors[0].dump().find(token), std::string::npos);

    // Another device without a cache gets the error itself.
    FlowEnv fresh(server.baseUrl());
    fresh.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    try {
        runTask(fresh.sync.fetchExamList(andi.id, andi));
        // Ends the test when nothing was thrown. An exception of another type is not caught below
        // and fails the test by itself.
        FAIL() << "expected the HTTP error";
    } catch (const HttpError& error) {
        ASSERT_TRUE(error.response().has_value());
        // With no cache to fall back on, the caller receives the server's status together with the
        // error.
        EXPECT_EQ(error.response()->status, 500);
    }
}

// Here the entry is an object with a title of the wrong type. Unlike a bare number in the list,
// which is skipped, it makes the whole fetch fail.
TEST(ExamCatalogue, UnreadableEntryIsReportedAndPassedOn)
{
    ScriptableHttpServer server;
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[{"id":1,"title":{"x":1}}]})"});
    server.reply("POST", "/api/vexa/diagnostics/log", {200, "{}"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    EXPECT_ANY_THROW(runTask(env.sync.fetchExamList(7, std::nullopt)));
    reportsArrived(env);
    EXPECT_EQ(eventsOf(server, "VEXA_EXAM_LIST_PARSE_ERROR").size(), 1u);
}

// Three exams of the reference server stand for the outcomes: 1 has five questions, 3 has none and
// 2 is a draft. The tests count events by code, so each start has to leave exactly one event of
// its own kind.
TEST(ExamStart, EventsForEachOutcome)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));

    const ExamAttempt attempt = runTask(env.sync.startExam(1, QStringLiteral("UAS Matematika"), andi));
    EXPECT_EQ(attempt.questions.size(), 5u);
    reportsArrived(env);
    auto success = eventsOf(server, "VEXA_EXAM_START_SUCCESS");
    ASSERT_EQ(success.size(), 1u);
    const json& d = success[0]["details"];
    EXPECT_EQ(d["quiz_id"], 1);
    EXPECT_EQ(d["exam_title"], "UAS Matematika");
    EXPECT_EQ(d["student_id"], andi.id);
    EXPECT_EQ(d["student_name"], andi.name.toStdString());
    EXPECT_EQ(d["class_name"], andi.className->toStdString());
    EXPECT_EQ(d["question_count"], 5);
    // The report gives the deadline in the same ISO text that the attempt itself produces, so the
    // two can be compared as strings.
    EXPECT_EQ(d["deadline_at"], attempt.deadlineAt->toIso8601());
    EXPECT_TRUE(success[0]["error_message"].is_null());

    // No questions: returned all the same, reported with the raw body.
    const ExamAttempt empty = runTask(env.sync.startExam(3, QStringLiteral("Kosong"), andi));
    EXPECT_TRUE(empty.questions.empty());
    reportsArrived(env);
    const auto emptyEvents = eventsOf(server, "VEXA_EXAM_START_EMPTY_QUESTIONS");
    ASSERT_EQ(emptyEvents.size(), 1u);
    EXPECT_EQ(emptyEvents[0]["error_message"], "Ujian dimulai tetapi bundel soal kosong (0 questions)");
    // The answer stays a JSON object in the report, so its fields can be looked up one by one, as
    // the next check does.
    EXPECT_TRUE(emptyEvents[0]["details"]["raw_response"].is_object());
    // The raw answer carries the attempt's exam token: it never reaches a diagnostic.
    EXPECT_EQ(emptyEvents[0]["details"]["raw_response"]["exam_token"], "[disembunyikan]");
    // Takes every attempt the server holds and searches all reports received so far, the
    // successful start's included. The loop variable hides the outer attempt of the same name.
    for (const json& attempt : server.attempts())
        EXPECT_EQ(server.diagnostics().dump().find(attempt["exam_token"].get<std::string>()), std::string::npos);

    // A draft exam: the server refuses; the caller gets the same error with its response.
    try {
        // The refusal must reach the caller as an HttpError with its response even though it is
        // also reported. If the start returned normally, the next line would end the test.
        runTask(env.sync.startExam(2, QStringLiteral("Draf"), andi));
        FAIL() << "expected the HTTP error";
    } catch (const HttpError& error) {
        ASSERT_TRUE(error.response().has_value());
        EXPECT_EQ(error.response()->status, 403);
    }
    reportsArrived(env);
    const auto httpErrors = eventsOf(server, "VEXA_EXAM_START_HTTP_ERROR");
    ASSERT_EQ(httpErrors.size(), 1u);
    EXPECT_EQ(httpErrors[0]["details"]["status_code"], 403);
    EXPECT_TRUE(httpErrors[0]["details"]["response_data"]["message"].is_string());
    EXPECT_EQ(httpErrors[0]["details"]["request_url"], server.baseUrl() + "/ujian/2/mulai");
}

// Two failures without an HTTP error status: an answer that arrives but has the wrong shape, and
// no answer at all.
TEST(ExamStart, ListBodyIsAParseErrorAndRefusedConnectionHasNoStatus)
{
    ScriptableHttpServer server;
    // Valid JSON with status 200, but a list where the attempt's object is expected, so the start
    // fails while reading and not as an HTTP error.
    server.reply("POST", "/api/vexa/ujian/1/mulai", {200, "[1,2]"});
    server.reply("POST", "/api/vexa/diagnostics/log", {200, "{}"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    Student student;
    student.id = 9;
    EXPECT_ANY_THROW(runTask(env.sync.startExam(1, QStringLiteral("x"), student)));
    reportsArrived(env);
    EXPECT_EQ(eventsOf(server, "VEXA_EXAM_START_PARSE_ERROR").size(), 1u);

    // Nothing listens: the start fails with the connection error; the report cannot go either.
    FlowEnv offline("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/api/vexa");
    try {
        runTask(offline.sync.startExam(1, QStringLiteral("x"), student));
        FAIL() << "expected the HTTP error";
    } catch (const HttpError& error) {
        // The kind tells a refused connection from a refusing server: the draft exam above gave a
        // response with 403, this error has none.
        EXPECT_EQ(error.kind(), HttpErrorKind::ConnectionError);
        EXPECT_FALSE(error.response().has_value());
    }
}

// The attempt is stored under student 1, with the quiz id taken from the attempt itself.
// resumeFromCache takes the quiz first and the student second, so (12, 2) asks for the same quiz
// as another student.
TEST(ExamStart, CachedAttemptOfAnotherStudentIsNotResumed)
{
    ScriptableHttpServer server;
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    ExamAttempt attempt;
    attempt.quizId = 12;
    attempt.examToken = QStringLiteral("tok");
    runTask(env.db.saveAttempt(1, attempt));
    // Checked first, because otherwise an attempt that was never stored would let the next check
    // pass as well.
    EXPECT_TRUE(runTask(env.sync.resumeFromCache(12, 1)).has_value());
    EXPECT_FALSE(runTask(env.sync.resumeFromCache(12, 2)).has_value());
}
