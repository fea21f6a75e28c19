// A server that refuses late answers or a second submission, and the races around a submission:
// every scenario ends with the server holding a submitted attempt, the client without a pending
// mark, and no request sent over and over.
#include "FlowEnv.h"

#include "services/AuthService.h"
#include "services/DiagnosticEvents.h"
#include "services/db/SqliteDatabase.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

const QString kLate = QStringLiteral("Waktu ujian sudah habis. Jawaban tidak dapat disimpan.");

std::string attemptStatus(ExamServerProcess& server, qint64 examId, qint64 studentId)
{
    for (const json& a : server.attempts())
        if (a["exam_id"] == examId && a["student_id"] == studentId)
            return a["status"];
    return "none";
}

std::optional<std::string> header(const json& request, const std::string& name)
{
    for (const auto& [key, value] : request["headers"].items())
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return value.get<std::string>();
    return std::nullopt;
}

// What the device holds for the exam once a submission is over.
void expectSubmittedAndClean(FlowEnv& env, ExamServerProcess& server, qint64 studentId)
{
    EXPECT_NE(attemptStatus(server, 1, studentId), "in_progress");
    EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(studentId)).empty());
    EXPECT_FALSE(runTask(env.db.loadAttempt(1, studentId)).has_value());
    EXPECT_TRUE(runTask(env.db.loadResult(1, studentId)).has_value());
    EXPECT_TRUE(runTask(env.db.pendingAnswers(studentId, 1)).empty());
    EXPECT_TRUE(runTask(env.db.refusedAnswers(studentId, 1)).empty());
    EXPECT_TRUE(runTask(env.db.pendingViolations(studentId, 1)).empty());
}

// Two more loads of the exam list: neither sends an answer batch or a submission.
void expectNoMoreRequests(FlowEnv& env, ExamServerProcess& server, const Student& student)
{
    // The server logs a request just after answering it: let the last entries land first.
    spinFor(500);
    const int answers = requestsTo(server, "/ujian/1/jawab");
    const int submits = requestsTo(server, "/ujian/1/submit");
    ExamListProvider list(env.listServices());
    runTask(list.load(student.id, student));
    runTask(list.load(student.id, student));
    EXPECT_FALSE(list.errorMessage().has_value());
    EXPECT_EQ(requestsTo(server, "/ujian/1/jawab"), answers);
    EXPECT_EQ(requestsTo(server, "/ujian/1/submit"), submits);
}

// The reference server, one device, andi logged in and an engine running exam 1.
struct RunningExam {
    explicit RunningExam(std::optional<std::chrono::seconds> grace = std::nullopt,
                         const std::string& repeatedSubmit = "result")
    {
        server.setRules(grace, repeatedSubmit);
        EXPECT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    }

    ExamServerProcess server;
    FlowEnv env{server.baseUrl()};
    Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine{env.sessionServices(), FlowEnv::fastTimings()};
};

QCoro::Task<> submitInto(ExamSessionProvider* engine, std::optional<SubmitOutcome>* out)
{
    *out = co_await engine->submit();
}

// Requests of the exam so far, once the server logged every one the client finished: a status
// request sent now is logged after them.
std::pair<int, int> answerAndSubmitRequests(FlowEnv& env, ExamServerProcess& server, const QString& examToken)
{
    const int polls = requestsTo(server, "/ujian/1/status");
    try {
        runTask(env.status.fetchStatus(1, examToken));
    } catch (const std::exception&) {
        // a submitted attempt's status may be refused; the request is logged all the same
    }
    EXPECT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/1/status") > polls; }));
    return {requestsTo(server, "/ujian/1/jawab"), requestsTo(server, "/ujian/1/submit")};
}

QCoro::Task<> logoutInto(AuthService* auth, bool* done)
{
    co_await auth->logout();
    *done = true;
}

} // namespace

TEST(ExamRefusal, AnswerQueuedOfflinePastTheDeadlineIsKeptAsRefusedAndTheSubmissionGoesOn)
{
    ExamServerProcess server;
    server.setRules(std::chrono::seconds(0));
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    const ExamAttempt attempt = runTask(env.sync.startExam(1, QStringLiteral("UAS"), andi));
    runTask(env.db.saveAttempt(andi.id, attempt));
    const qint64 q = attempt.questions[0].id;

    // Given offline; the connection comes back after the deadline.
    const auto offline = server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/jawab")));
    ASSERT_TRUE(env.keepStored(andi.id, 1, q, QStringLiteral("96")));
    EXPECT_FALSE(runTask(env.answers.flushPending(andi.id, 1, attempt.examToken)));
    server.shiftDeadline(1, -std::chrono::hours(3));
    server.removeFault(offline);
    const int answersBefore = requestsTo(server, "/ujian/1/jawab");

    // The refused answer leaves the queue for the device's refused answers, with the server's reason.
    EXPECT_TRUE(runTask(env.answers.flushPending(andi.id, 1, attempt.examToken)));
    EXPECT_TRUE(runTask(env.db.pendingAnswers(andi.id, 1)).empty());
    const auto refused = runTask(env.db.refusedAnswers(andi.id, 1));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].questionId, q);
    EXPECT_EQ(refused[0].answer, QStringLiteral("96"));
    EXPECT_EQ(refused[0].status, 422);
    EXPECT_EQ(refused[0].message, kLate);
    EXPECT_FALSE(refused[0].refusedAt.isEmpty());

    // The submission goes on; once the server accepted it, the exam's records leave the device.
    const SubmitResult result = runTask(env.results.submit(andi.id, 1, attempt.examToken));
    EXPECT_TRUE(result.success);
    expectSubmittedAndClean(env, server, andi.id);
    // Refused once, not again.
    EXPECT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/1/jawab") - answersBefore == 1; }));
    EXPECT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/1/submit") == 1; }));
    // The server was told.
    ASSERT_TRUE(spinUntil([&] {
        for (const json& d : server.diagnostics())
            if (d["event"] == diag::kAnswersRefused)
                return true;
        return false;
    }));
    for (const json& d : server.diagnostics()) {
        if (d["event"] != diag::kAnswersRefused)
            continue;
        EXPECT_EQ(d["body"]["details"]["refused_count"], 1);
        EXPECT_EQ(d["body"]["details"]["status_code"], 422);
        EXPECT_EQ(d["body"]["error_message"], kLate.toStdString());
    }
    expectNoMoreRequests(env, server, andi);
}

TEST(ExamRefusal, RefusedEntriesAreIsolatedAndTheRestOfTheBatchIsDelivered)
{
    // Where questions of another exam (5001, 2001) sit among the exam's own in the queue.
    const std::vector<std::vector<int>> cases = {{0}, {2}, {1, 3}};
    for (const std::vector<int>& foreignAt : cases) {
        SCOPED_TRACE(testing::PrintToString(foreignAt));
        ExamServerProcess server;
        FlowEnv env(server.baseUrl());
        const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        const ExamAttempt attempt = runTask(env.sync.startExam(1, QStringLiteral("UAS"), andi));
        runTask(env.db.saveAttempt(andi.id, attempt));
        ASSERT_GE(attempt.questions.size(), 3u);

        std::map<qint64, std::string> own;
        std::set<qint64> foreign;
        const qint64 foreignIds[] = {5001, 2001};
        size_t nextOwn = 0;
        for (int slot = 0; slot < 5; ++slot) {
            const bool isForeign = std::find(foreignAt.begin(), foreignAt.end(), slot) != foreignAt.end();
            if (!isForeign && nextOwn == 3)
                continue;
            const qint64 q = isForeign ? foreignIds[foreign.size()] : attempt.questions[nextOwn++].id;
            const std::string text = "jawaban " + std::to_string(slot);
            if (isForeign)
                foreign.insert(q);
            else
                own[q] = text;
            ASSERT_TRUE(env.keepStored(andi.id, 1, q, QString::fromStdString(text)));
        }

        EXPECT_TRUE(runTask(env.answers.flushPending(andi.id, 1, attempt.examToken)));
        EXPECT_EQ(serverAnswers(server, 1), own);
        EXPECT_TRUE(runTask(env.db.pendingAnswers(andi.id, 1)).empty());
        std::set<qint64> refused;
        for (const auto& r : runTask(env.db.refusedAnswers(andi.id, 1))) {
            refused.insert(r.questionId);
            EXPECT_EQ(r.status, 422);
            EXPECT_EQ(r.message.toStdString(),
                      "Soal " + std::to_string(r.questionId) + " bukan bagian dari ujian ini.");
        }
        EXPECT_EQ(refused, foreign);
    }
}

TEST(ExamRefusal, TimeUpWithEveryAnswerDeliveredSubmitsAgainstAServerWithoutGrace)
{
    RunningExam exam(std::chrono::seconds(0));
    auto& [server, env, andi, engine] = exam;
    ASSERT_TRUE(engine.attempt().has_value());
    std::map<qint64, std::string> given;
    for (int i = 0; i < 3; ++i) {
        engine.goToQuestion(i);
        engine.answerCurrent(QStringLiteral("pilihan %1").arg(i));
        given[engine.currentQuestion()->id] = "pilihan " + std::to_string(i);
    }
    ASSERT_TRUE(spinUntil([&] { return serverAnswers(server, 1) == given; }));
    ASSERT_TRUE(spinUntil([&] { return runTask(env.db.pendingAnswers(andi.id, 1)).empty(); }));
    const int answersInTime = requestsTo(server, "/ujian/1/jawab");

    // The teacher ends the exam; the next status sync brings the deadline, the next tick submits.
    server.shiftDeadline(1, -std::chrono::hours(3));
    ASSERT_TRUE(spinUntil([&] { return server.submissions().size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !engine.areTimersRunning() && !engine.isSubmitting(); }));
    // The resend before the submission was refused (periodic flushes that overlapped it were
    // refused too), and nothing the server held changed.
    EXPECT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/1/jawab") > answersInTime; }));
    EXPECT_EQ(serverAnswers(server, 1), given);
    // Refused answers were kept until the submission was accepted, and reported.
    EXPECT_TRUE(spinUntil([&] {
        for (const json& d : server.diagnostics())
            if (d["event"] == "VEXA_ANSWERS_REFUSED")
                return true;
        return false;
    }));
    expectSubmittedAndClean(env, server, andi.id);
    engine.dispose();
    expectNoMoreRequests(env, server, andi);
}

TEST(ExamRefusal, SubmissionAnsweredAfterTheTimeOutIsFinishedByTheRetry)
{
    for (const std::string repeated : {"result", "conflict"}) {
        SCOPED_TRACE(repeated);
        RunningExam exam(std::nullopt, repeated);
        auto& [server, env, andi, engine] = exam;
        ASSERT_TRUE(engine.attempt().has_value());
        engine.answerCurrent(QStringLiteral("96"));

        // The server takes the submission but answers after the client's receive time-out.
        json slow = ExamServerProcess::delayFault(ExamServerProcess::apiPath("/ujian/1/submit"), 3000);
        slow["count"] = 1;
        server.setFault(slow);
        EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::pendingOffline);
        EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(andi.id)), std::vector<qint64>{1});
        ASSERT_TRUE(spinUntil([&] { return server.submissions().size() == 1; }));

        // Still on screen, the student tries to answer once more: the answers are frozen.
        engine.goToQuestion(1);
        engine.answerCurrent(QStringLiteral("benar"));
        EXPECT_FALSE(engine.attempt()->questions[1].yourAnswer.has_value());
        // The next status poll finds the attempt submitted on the server: the session ends as
        // after an accepted submission, without sending it again.
        ASSERT_TRUE(spinUntil([&] { return engine.isClosedByServer(); }));
        ASSERT_TRUE(spinUntil([&] { return runTask(env.db.pendingSubmitQuizIds(andi.id)).empty(); }));
        engine.dispose();
        EXPECT_TRUE(runTask(env.db.refusedAnswers(andi.id, 1)).empty());

        ExamListProvider list(env.listServices());
        runTask(list.load(andi.id, andi));
        expectSubmittedAndClean(env, server, andi.id);
        EXPECT_EQ(requestsTo(server, "/ujian/1/submit"), 1);
        EXPECT_EQ(server.submissions().size(), 1u);
        expectNoMoreRequests(env, server, andi);
    }
}

TEST(SubmissionRace, StatusPollInFlightDoesNotBringBackASubmittedAttempt)
{
    RunningExam exam;
    auto& [server, env, andi, engine] = exam;
    ASSERT_TRUE(engine.attempt().has_value());

    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/status")));
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) >= 1; })); // a status poll waits at the server
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
    EXPECT_FALSE(runTask(env.db.loadAttempt(1, andi.id)).has_value());
    server.removeFault(stall);
    // The poll's reply resumes it at once; its write, if any, is done before the read below.
    ASSERT_TRUE(spinUntil([&] { return env.api.http().requestsInFlight() == 0 && env.db.storageQuiet(); }));
    EXPECT_FALSE(runTask(env.db.loadAttempt(1, andi.id)).has_value());
    expectSubmittedAndClean(env, server, andi.id);
}

TEST(SubmissionRace, OneSubmissionAtATime)
{
    RunningExam exam;
    auto& [server, env, andi, engine] = exam;
    ASSERT_TRUE(engine.attempt().has_value());

    // The held submission must outlast everything below without timing out on a slow machine.
    env.api.http().setTimeouts({std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(30)});
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/submit")));
    std::optional<SubmitOutcome> manual, again;
    auto first = submitInto(&engine, &manual);
    ASSERT_TRUE(engine.isSubmitting());
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) == 1; })); // held at the server
    // Time runs out while the student's submission waits: the automatic one joins it, as does a
    // second press.
    server.shiftDeadline(1, -std::chrono::hours(3));
    ASSERT_TRUE(spinUntil([&] { return !engine.isCountdownRunning(); }));
    auto second = submitInto(&engine, &again);
    const QString token = engine.attempt()->examToken;
    server.removeFault(stall);
    ASSERT_TRUE(spinUntil([&] { return manual.has_value() && again.has_value(); }));
    EXPECT_EQ(*manual, SubmitOutcome::success);
    EXPECT_EQ(*again, SubmitOutcome::success);
    EXPECT_FALSE(engine.isSubmitting());
    EXPECT_EQ(answerAndSubmitRequests(env, server, token).second, 1);
    expectSubmittedAndClean(env, server, andi.id);
}

TEST(SubmissionRace, AnswerChangedWhileTheServerHoldsTheSubmissionIsLockedOut)
{
    RunningExam exam;
    auto& [server, env, andi, engine] = exam;
    ASSERT_TRUE(engine.attempt().has_value());
    env.api.http().setTimeouts({std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(30)});
    const qint64 q = engine.attempt()->questions[0].id;

    engine.answerCurrent(QStringLiteral("sebelum")); // given just before: part of the submission
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/submit")));
    std::optional<SubmitOutcome> outcome;
    auto running = submitInto(&engine, &outcome);
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) == 1; }));
    EXPECT_TRUE(engine.isAnswerLocked());
    engine.answerCurrent(QStringLiteral("selama"));
    server.removeFault(stall);
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, SubmitOutcome::success);

    // What the student sees is what was graded, and it stays so.
    EXPECT_EQ(serverAnswers(server, 1)[q], "sebelum");
    EXPECT_EQ(engine.attempt()->questions[0].yourAnswer.value_or(QString()).toStdString(), "sebelum");
    EXPECT_TRUE(engine.isAnswerLocked());
    engine.answerCurrent(QStringLiteral("sesudah"));
    EXPECT_EQ(engine.attempt()->questions[0].yourAnswer.value_or(QString()).toStdString(), "sebelum");
    expectSubmittedAndClean(env, server, andi.id);
}

TEST(SubmissionRace, SecondPressAfterTheTimeUpSubmissionSendsNothing)
{
    RunningExam exam;
    auto& [server, env, andi, engine] = exam;
    ASSERT_TRUE(engine.attempt().has_value());
    const QString token = engine.attempt()->examToken;
    engine.answerCurrent(QStringLiteral("96"));

    server.shiftDeadline(1, -std::chrono::hours(3));
    ASSERT_TRUE(spinUntil([&] { return engine.isSubmitted() && !engine.isSubmitting(); }));
    const auto before = answerAndSubmitRequests(env, server, token);
    EXPECT_EQ(before.second, 1);

    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
    EXPECT_EQ(answerAndSubmitRequests(env, server, token), before);
    expectSubmittedAndClean(env, server, andi.id);
}

TEST(SubmissionRace, AcceptedSubmissionWhoseLocalRecordFailsSaysSo)
{
    RunningExam exam;
    auto& [server, env, andi, engine] = exam;
    ASSERT_TRUE(engine.attempt().has_value());
    {
        SqliteDatabase other(env.db.filePath()); // the result cannot be written
        other.exec("DROP TABLE exam_results");
    }
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::error);
    ASSERT_TRUE(engine.message().has_value());
    EXPECT_TRUE(engine.message()->startsWith(QStringLiteral("Ujian sudah diterima server.")))
        << engine.message()->toStdString();
    EXPECT_FALSE(engine.areTimersRunning());
    EXPECT_NE(attemptStatus(server, 1, andi.id), "in_progress");
    EXPECT_FALSE(runTask(env.db.loadAttempt(1, andi.id)).has_value());
    EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(andi.id)).empty());
}

TEST(SubmissionRace, SecureStoreFailureNeitherStopsRequestsNorLosesThePendingMark)
{
    ExamServerProcess server;
    TempDataDir device;
    FlowEnv env(server.baseUrl(), device.path());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    const ExamAttempt attempt = runTask(env.sync.startExam(1, QStringLiteral("UAS"), andi));
    runTask(env.db.saveAttempt(andi.id, attempt));
    ASSERT_TRUE(env.keepStored(andi.id, 1, attempt.questions[0].id, QStringLiteral("96")));

    // A store that locks after the device id was read: the requests still carry it.
    env.store->failing = true;
    EXPECT_TRUE(runTask(env.results.submit(andi.id, 1, attempt.examToken)).success);
    EXPECT_EQ(serverAnswers(server, 1)[attempt.questions[0].id], "96");
    const std::string deviceId = env.store->entries().value(QStringLiteral("vexa_device_id")).toStdString();
    ASSERT_EQ(deviceId.size(), 36u);
    for (const json& r : server.requests())
        EXPECT_EQ(header(r, "X-Device-Id"), deviceId) << r["path"];

    // A program started with the store locked cannot even read its queue: the submission fails, and
    // the mark stays for the next load.
    server.reset();
    FlowEnv restarted(server.baseUrl(), device.path());
    const Student again = restarted.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    const ExamAttempt second = runTask(restarted.sync.startExam(1, QStringLiteral("UAS"), again));
    runTask(restarted.db.saveAttempt(again.id, second));
    ASSERT_TRUE(restarted.keepStored(again.id, 1, second.questions[0].id, QStringLiteral("96")));
    FlowEnv locked(server.baseUrl(), device.path());
    locked.api.setAuthToken(restarted.api.heldToken());
    locked.store->failing = true;
    EXPECT_ANY_THROW(runTask(locked.results.submit(again.id, 1, second.examToken)));
    EXPECT_EQ(runTask(locked.db.pendingSubmitQuizIds(again.id)), std::vector<qint64>{1});
    EXPECT_TRUE(server.submissions().empty());
}

TEST(SubmissionRace, NoRequestAfterLogoutCarriesTheOldToken)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    AuthService auth(env.api, env.storage);
    const AuthResult login = runTask(auth.login(QStringLiteral("andi"), QStringLiteral("andi123")));
    ASSERT_TRUE(login.success);

    env.store->writeDelay = std::chrono::seconds(4); // the store clears slowly
    bool loggedOut = false;
    auto running = logoutInto(&auth, &loggedOut);
    ASSERT_TRUE(spinUntil([&] { return requestsTo(server, "/auth/logout") == 1 && !env.api.heldToken(); }));
    ASSERT_FALSE(loggedOut);
    // Started while the store still holds the token.
    EXPECT_THROW(runTask(env.api.http().get(QStringLiteral("/ujian"))), HttpError);
    ASSERT_TRUE(spinUntil([&] { return loggedOut; }, 20000));
    EXPECT_THROW(runTask(env.api.http().get(QStringLiteral("/ujian"))), HttpError);
    ASSERT_TRUE(spinUntil([&] { return requestsTo(server, "/api/vexa/ujian") == 2; }));
    int checked = 0;
    for (const json& r : server.requests()) {
        if (r["path"] != ExamServerProcess::apiPath("/ujian"))
            continue;
        ++checked;
        EXPECT_FALSE(header(r, "Authorization"));
        EXPECT_FALSE(header(r, "X-Auth-Token"));
    }
    EXPECT_EQ(checked, 2);
    EXPECT_FALSE(env.api.heldToken().has_value());
}

// The submission waits for an answer send that is under way instead of racing it: no second batch
// goes out beside it, and the answers it carries, and the one changed meanwhile, are graded.
TEST(SubmissionRace, SubmissionWaitsForTheRunningAnswerSendAndIncludesIt)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    // Only the sends started here: no timer of the engine starts one.
    SessionTimings slow{std::chrono::milliseconds(1000), std::chrono::minutes(10), std::chrono::minutes(10),
                        std::chrono::minutes(10)};
    ExamSessionProvider engine(env.sessionServices(), slow);
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    env.api.http().setTimeouts({std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(30)});
    const QString token = engine.attempt()->examToken;
    const qint64 q1 = engine.attempt()->questions[0].id;
    const qint64 q2 = engine.attempt()->questions[1].id;

    engine.answerCurrent(QStringLiteral("pertama"));
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/jawab")));
    std::optional<bool> sent;
    auto sending = [](AnswerService* answers, qint64 student, QString token,
                      std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await answers->flushPending(student, 1, token);
    }(&env.answers, andi.id, token, &sent);
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) == 1; })); // "pertama" is held at the server

    engine.goToQuestion(1);
    engine.answerCurrent(QStringLiteral("kedua"));
    std::optional<SubmitOutcome> outcome;
    auto submitting = submitInto(&engine, &outcome);
    ASSERT_TRUE(spinUntil([&] { return env.answers.joinedSend(andi.id, 1) == 1; })); // the submission waits
    EXPECT_EQ(faultHits(server, stall), 1) << "a second batch raced the running one";
    EXPECT_FALSE(outcome.has_value());

    server.removeFault(stall);
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value() && sent.has_value(); }));
    EXPECT_EQ(*outcome, SubmitOutcome::success);
    EXPECT_TRUE(*sent);
    const auto graded = serverAnswers(server, 1);
    EXPECT_EQ(graded.at(q1), "pertama");
    EXPECT_EQ(graded.at(q2), "kedua");
    // The held batch, one more round for what changed meanwhile, then the submission.
    const auto [batches, submits] = answerAndSubmitRequests(env, server, token);
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(submits, 1);
    std::vector<std::string> order;
    for (const json& r : server.requests()) {
        const std::string path = r["path"];
        if (path.ends_with("/ujian/1/jawab") || path.ends_with("/ujian/1/submit"))
            order.push_back(path.substr(path.rfind('/') + 1));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"jawab", "jawab", "submit"}));
    expectSubmittedAndClean(env, server, andi.id);
    engine.dispose();
}

// The end of an exam under load: the server takes 3 s for every request, the last 40 answers were
// given in waves while earlier sends were still under way, and the student presses "Kumpulkan".
// The submission goes through with every answer; it is never reported as offline.
TEST(SubmissionUnderLoad, SlowServerAndFortyLateAnswersStillSubmit)
{
    TempDataDir dir;
    ExamServerProcess::Options options;
    options.demoPath = demoWithLargeExam(dir.path(), 40);
    ExamServerProcess server(options);
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    // The program's own periods and bounds.
    ExamSessionProvider engine(env.sessionServices(), SessionTimings{});
    ASSERT_TRUE(runTask(engine.start(andi.id, 99, QStringLiteral("Ujian Panjang"), andi)));
    ASSERT_EQ(engine.attempt()->questions.size(), 40u);
    env.api.http().setTimeouts(HttpTimeouts{});
    const auto slow = server.setFault(ExamServerProcess::delayFault(ExamServerProcess::apiPath("/ujian/99/*"), 3000));
    for (const char* path : {"/ujian", "/diagnostics/*"})
        server.setFault(ExamServerProcess::delayFault(ExamServerProcess::apiPath(path), 3000));

    std::map<qint64, std::string> given;
    const char* options4[] = {"A", "B", "C", "D"};
    for (int wave = 0; wave < 4; ++wave) {
        for (int i = wave * 10; i < wave * 10 + 10; ++i) {
            engine.goToQuestion(i);
            const std::string text = options4[(i + wave) % 4];
            engine.answerCurrent(QString::fromStdString(text));
            given[engine.currentQuestion()->id] = text;
        }
        // The next wave comes while this one's send is held by the slow server.
        const int before = faultHits(server, slow);
        ASSERT_TRUE(spinUntil([&] { return faultHits(server, slow) > before; }, 30000));
    }

    const auto outcome = runTask(engine.submit(), 120000);
    EXPECT_EQ(outcome, SubmitOutcome::success) << engine.message().value_or(QString()).toStdString();
    EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(andi.id)).empty());
    EXPECT_EQ(serverAnswers(server, 99), given);
    EXPECT_EQ(server.submissions().size(), 1u);
    server.clearFaults();
    engine.dispose();
}
