// The answer queue's delivery and the submission's three outcomes, against real servers.
#include "FlowEnv.h"

#include "support/AnswerQueue.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

// What later calls need from a started exam: the student's id keys the local rows, and the attempt
// carries the token and the question ids.
struct Started {
    Student student;
    ExamAttempt attempt;
};

// Logs in and starts the exam on the server, then saves the attempt locally under the student's
// id, so that tests can load it from the database.
Started startOnServer(FlowEnv& env, qint64 examId)
{
    const Student s = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamAttempt a = runTask(env.sync.startExam(examId, QStringLiteral("x"), s));
    runTask(env.db.saveAttempt(s.id, a));
    return {s, a};
}

// Lets a test start a flush without waiting for it. The optional stays empty until the flush ends,
// so having a value means "finished" and the value itself is the outcome. The service and the
// optional must outlive the coroutine; the token is passed by value, so the coroutine keeps its
// own.
QCoro::Task<> flushInto(AnswerService& answers, qint64 studentId, qint64 quizId, QString token,
                        std::optional<bool>* out)
{
    *out = co_await answers.flushPending(studentId, quizId, std::move(token));
}

QCoro::Task<std::optional<QString>> tokenOf(AppDatabase* db, qint64 quizId, qint64 studentId)
{
    // loadAttempt takes the quiz first and the student second, the reverse of queueAnswer and
    // fetchResult. Both are qint64, so the compiler would not notice a swap.
    const auto a = co_await db->loadAttempt(quizId, studentId);
    co_return a ? std::optional<QString>(a->examToken) : std::nullopt;
}

} // namespace

TEST(AnswerQueue, AnswerChangedWhileAFlushWaitsIsNeitherLostNorLeftUnsent)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const auto [student, attempt] = startOnServer(env, 1);
    const qint64 q = attempt.questions[0].id;

    ASSERT_TRUE(env.keepStored(student.id, 1, q, QStringLiteral("86")));
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/jawab")));
    std::optional<bool> first;
    auto running = flushInto(env.answers, student.id, 1, attempt.examToken, &first);
    // The batch with "86" is at the server, unanswered.
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) >= 1; }));
    ASSERT_TRUE(env.keepStored(student.id, 1, q, QStringLiteral("96")));
    server.removeFault(stall);
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }, 10000));
    EXPECT_TRUE(*first);

    // The newer answer survived the removal of the delivered batch ...
    const auto left = runTask(env.db.pendingAnswers(student.id, 1));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].answer, QStringLiteral("96"));
    // ... and the next flush delivers it.
    EXPECT_TRUE(runTask(env.answers.flushPending(student.id, 1, attempt.examToken)));
    EXPECT_TRUE(runTask(env.db.pendingAnswers(student.id, 1)).empty());
    EXPECT_EQ(serverAnswers(server, 1)[q], "96");
}

TEST(AnswerQueue, FailedDeliveriesKeepEveryEntry)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const auto [student, attempt] = startOnServer(env, 1);
    EXPECT_TRUE(runTask(env.answers.flushPending(student.id, 1, attempt.examToken))); // empty queue: true, no request

    const std::string essay = "Baris satu\nBaris dua";
    ASSERT_TRUE(env.keepStored(student.id, 1, attempt.questions[0].id, QStringLiteral("96")));
    ASSERT_TRUE(env.keepStored(student.id, 1, attempt.questions[3].id, QString::fromStdString(essay)));
    for (const json& fault : {ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/1/jawab"), 500),
                              ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/jawab"))}) {
        const auto id = server.setFault(fault);
        EXPECT_FALSE(runTask(env.answers.flushPending(student.id, 1, attempt.examToken)));
        EXPECT_EQ(runTask(env.db.pendingAnswers(student.id, 1)).size(), 2u);
        server.removeFault(id);
    }
    EXPECT_TRUE(runTask(env.answers.flushPending(student.id, 1, attempt.examToken)));
    const auto held = serverAnswers(server, 1);
    EXPECT_EQ(held.at(attempt.questions[0].id), "96");
    EXPECT_EQ(held.at(attempt.questions[3].id), essay);
}

TEST(Submission, OutcomesByServerAnswer)
{
    struct Case {
        const char* name;
        ScriptedReply submitReply;
        bool serverDown;
        bool pending;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"refused with a message",
         {422, R"({"message":"Waktu ujian sudah habis."})"},
         false,
         false,
         QStringLiteral("Waktu ujian sudah habis.")},
        {"server error page",
         {500, "<html>oops</html>", "text/html"},
         false,
         false,
         QStringLiteral("Gagal mengumpulkan ujian. Silakan coba lagi.")},
        {"no reply in time", {200, "{}", "application/json", 0, true}, false, true, std::nullopt},
        {"answers cannot be delivered", {200, "{}"}, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptableHttpServer server;
        server.reply("POST", "/api/vexa/ujian/5/jawab", {200, "{}"});
        server.reply("POST", "/api/vexa/ujian/5/submit", c.submitReply);
        const std::string url =
            c.serverDown ? "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) : server.url().toStdString();
        FlowEnv env(url + "/api/vexa");
        ExamAttempt attempt;
        attempt.quizId = 5;
        attempt.examToken = QStringLiteral("tok");
        runTask(env.db.saveAttempt(3, attempt));
        runTask(vexa::test::queueAnswer(env.db, 3, 5, 50, QStringLiteral("A")));

        const SubmitResult result = runTask(env.results.submit(3, 5, QStringLiteral("tok")));
        server.release();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.pendingOffline, c.pending);
        EXPECT_EQ(result.message, c.message);
        const auto pending = runTask(env.db.pendingSubmitQuizIds(3));
        EXPECT_EQ(pending, c.pending ? std::vector<qint64>{5} : std::vector<qint64>{});
        // The attempt stays cached whatever happened.
        EXPECT_TRUE(runTask(env.db.loadAttempt(5, 3)).has_value());
        if (c.serverDown) {
            for (const RecordedRequest& r : server.requests())
                EXPECT_NE(r.path, "/api/vexa/ujian/5/submit");
        }
    }
}

TEST(Submission, SuccessStoresTheResultAndClearsTheAttempt)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const auto [student, attempt] = startOnServer(env, 1);
    runTask(env.db.markPendingSubmit(student.id, 1));
    ASSERT_TRUE(env.keepStored(student.id, 1, attempt.questions[0].id, QStringLiteral("96")));

    const SubmitResult result = runTask(env.results.submit(student.id, 1, attempt.examToken));
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(runTask(env.db.loadAttempt(1, student.id)).has_value());
    EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(student.id)).empty());
    const auto stored = runTask(env.db.loadResult(1, student.id));
    ASSERT_TRUE(stored.has_value());
    const json submitted = server.submissions().back()["result"];
    EXPECT_EQ(*stored, ExamResult::fromJson(submitted));
    EXPECT_EQ(serverAnswers(server, 1)[attempt.questions[0].id], "96");

    // Offline, the result screen still has the stored copy; another student has none.
    server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/hasil")));
    EXPECT_EQ(runTask(env.results.fetchResult(student.id, 1)), stored);
    EXPECT_FALSE(runTask(env.results.fetchResult(student.id + 1, 1)).has_value());
}

TEST(Submission, UnreadableResultReplyFallsBackToTheStoredCopy)
{
    ScriptableHttpServer server;
    // Valid JSON with status 200, but quiz_id is not a number, so the failure comes from reading
    // the result and not from the connection.
    server.reply("GET", "/api/vexa/ujian/5/hasil", {200, R"({"quiz_id":"not a number"})"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    const ExamResult stored =
        ExamResult::fromJson(json::parse(R"({"kuis": {"id": 5, "title": "IPA"}, "score": 85, "questions": []})"));
    // Only the student is passed; the quiz id, 5, comes from the result itself and is what
    // fetchResult looks for.
    runTask(env.db.saveResult(3, stored));
    EXPECT_EQ(runTask(env.results.fetchResult(3, 5)), stored);
    // Another student has no copy to fall back to, and the reply stored nothing for them.
    EXPECT_FALSE(runTask(env.results.fetchResult(4, 5)).has_value());
}

TEST(Submission, AcceptedButUnreadableReplyIsToldApartAndLosesNothing)
{
    ScriptableHttpServer server;
    server.reply("POST", "/api/vexa/ujian/5/jawab", {200, "{}"});
    // The status says accepted, but the body is an array where a result object is expected.
    server.reply("POST", "/api/vexa/ujian/5/submit", {200, R"(["not","a","result"])"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    ExamAttempt attempt;
    attempt.quizId = 5;
    attempt.examToken = QStringLiteral("tok");
    runTask(env.db.saveAttempt(3, attempt));
    // An exception instead of a SubmitResult: neither a plain failure nor a pending submission
    // would tell the caller that the server has already accepted the exam.
    EXPECT_THROW(runTask(env.results.submit(3, 5, QStringLiteral("tok"))), SubmitAfterAcceptanceError);
    EXPECT_TRUE(runTask(env.db.loadAttempt(5, 3)).has_value());
    // No pending mark, because a retry would submit an exam that was already accepted.
    EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(3)).empty());
}

TEST(Submission, RetrySkipsExamsWithoutACachedAttempt)
{
    ScriptableHttpServer server;
    server.reply("POST", "/api/vexa/ujian/8/submit", {500, "{}"});
    server.reply("POST", "/api/vexa/ujian/9/submit", {500, "{}"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    // Both exams are marked, but only 9 gets a cached attempt below, so tokenOf yields no token
    // for 8.
    runTask(env.db.markPendingSubmit(3, 8));
    runTask(env.db.markPendingSubmit(3, 9));
    ExamAttempt attempt;
    attempt.quizId = 9;
    attempt.examToken = QStringLiteral("tok9");
    runTask(env.db.saveAttempt(3, attempt));

    AppDatabase* db = &env.db;
    // The lambda is not a coroutine itself; it hands its values to tokenOf, which keeps copies, so
    // the running task does not depend on the lambda's captures.
    runTask(env.results.retryPendingSubmits(3, [db](qint64 quizId) { return tokenOf(db, quizId, 3); }));
    std::vector<std::string> submitted;
    // Path and token are joined into one string, so a single comparison shows that only exam 9 was
    // sent, once, and with its own token.
    for (const RecordedRequest& r : server.requests())
        if (r.path.ends_with("/submit"))
            submitted.push_back(r.path + " " + r.header("X-Exam-Token"));
    EXPECT_EQ(submitted, (std::vector<std::string>{"/api/vexa/ujian/9/submit tok9"}));
    // Refused: both stay pending.
    EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(3)).size(), 2u);
}
