// A submission is final: from the moment it begins the answers are those it sends, on this PC and
// after a restart; the receipt the student sees is the one the server computes; an attempt the
// server closes ends the session; a deadline nobody can read submits nothing by itself; a late
// resend costs a few requests.
#include "FlowEnv.h"

#include "base/UiTexts.h"
#include "services/DiagnosticEvents.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

std::optional<std::string> serverReceipt(ExamServerProcess& server, qint64 examId, qint64 studentId)
{
    const json r =
        server.adminGet("/receipt?exam_id=" + std::to_string(examId) + "&student_id=" + std::to_string(studentId));
    if (!r.is_object() || !r.contains("receipt"))
        return std::nullopt;
    return r["receipt"].get<std::string>();
}

// The receipts the server was sent as diagnostic events.
std::vector<std::string> reportedReceipts(ExamServerProcess& server)
{
    std::vector<std::string> out;
    for (const json& d : server.diagnostics())
        if (d["event"] == diag::kSubmissionReceipt)
            out.push_back(d["body"]["details"]["receipt"].get<std::string>());
    return out;
}

bool pendingOnList(const ExamListProvider& list, qint64 examId)
{
    for (const Exam& exam : list.exams())
        if (exam.id == examId)
            return exam.pendingSince.has_value();
    return false;
}

} // namespace

TEST(SubmissionFreeze, AnOfflineSubmissionNeverOpensAgainAndTheRetrySendsExactlyItsAnswers)
{
    ExamServerProcess server;
    TempDataDir device;
    FlowEnv first(server.baseUrl(), device.path());
    const Student andi = first.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    std::map<qint64, std::string> frozen;
    QString receipt;
    {
        ExamSessionProvider engine(first.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        for (int i = 0; i < 3; ++i) {
            engine.goToQuestion(i);
            engine.answerCurrent(QStringLiteral("jawaban %1").arg(i));
            frozen[engine.currentQuestion()->id] = "jawaban " + std::to_string(i);
        }
        dropAll(server, 1);
        EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::pendingOffline);
        ASSERT_TRUE(engine.receipt().has_value());
        receipt = *engine.receipt();

        // Still on the screen: nothing changes any more.
        EXPECT_TRUE(engine.isAnswerLocked());
        engine.goToQuestion(0);
        engine.answerCurrent(QStringLiteral("diubah"));
        EXPECT_EQ(engine.attempt()->questions[0].yourAnswer, QStringLiteral("jawaban 0"));
        engine.dispose();
    }

    // Not from the cache, and not from the server's attempt that still runs there.
    const auto startsBefore = requestsTo(server, "/ujian/1/mulai");
    {
        ExamSessionProvider again(first.sessionServices(), FlowEnv::fastTimings());
        EXPECT_FALSE(runTask(again.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        EXPECT_FALSE(again.attempt().has_value());
        EXPECT_TRUE(again.message().value_or(QString()).contains(QStringLiteral("sudah Anda kumpulkan")))
            << again.message().value_or(QString()).toStdString();
        again.dispose();
    }
    EXPECT_EQ(requestsTo(server, "/ujian/1/mulai"), startsBefore);
    {
        // The list (its own endpoint answers) marks the exam; its retry cannot get through.
        ExamListProvider list(first.listServices());
        runTask(list.load(andi.id, andi));
        EXPECT_TRUE(pendingOnList(list, 1));
    }

    // Another student uses the PC in between; andi's exam stays his and stays frozen.
    const Student budi = first.login(QStringLiteral("budi"), QStringLiteral("budi123"));
    {
        ExamListProvider list(first.listServices());
        runTask(list.load(budi.id, budi));
        EXPECT_FALSE(pendingOnList(list, 1));
    }

    // The program starts again: still frozen.
    FlowEnv second(server.baseUrl(), device.path());
    const Student andiAgain = second.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    {
        ExamSessionProvider again(second.sessionServices(), FlowEnv::fastTimings());
        EXPECT_FALSE(runTask(again.start(andiAgain.id, 1, QStringLiteral("UAS"), andiAgain)));
        again.dispose();
    }

    // The connection is back: the next load sends exactly the frozen answers, once.
    server.clearFaults();
    ExamListProvider list(second.listServices());
    runTask(list.load(andiAgain.id, andiAgain));
    EXPECT_FALSE(pendingOnList(list, 1));
    EXPECT_EQ(serverAnswers(server, 1), frozen);
    ASSERT_EQ(server.submissions().size(), 1u);
    EXPECT_TRUE(runTask(second.db.pendingSubmitQuizIds(andiAgain.id)).empty());

    // The receipt: the student's, the one kept on the PC, the server's and the one reported agree.
    EXPECT_EQ(serverReceipt(server, 1, andi.id), receipt.toStdString());
    const auto kept = runTask(second.db.submission(andiAgain.id, 1));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->receipt, receipt);
    EXPECT_TRUE(kept->accepted);
    EXPECT_EQ(runTask(list.receipt(andiAgain.id, 1)), receipt);
    ASSERT_TRUE(spinUntil([&] { return !reportedReceipts(server).empty(); }));
    EXPECT_EQ(reportedReceipts(server), std::vector<std::string>{receipt.toStdString()});
    ASSERT_TRUE(spinUntil([&] { return runTask(second.db.submission(andiAgain.id, 1))->reported; }));
    // Reported once: a later load sends it no more.
    runTask(list.load(andiAgain.id, andiAgain));
    EXPECT_EQ(reportedReceipts(server).size(), 1u);
}

// A submission the server refuses freezes the answers too: the student may send again, not edit.
TEST(SubmissionFreeze, ARefusedSubmissionKeepsTheAnswersFrozenAndIsSentAgainAsItWas)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    engine.answerCurrent(QStringLiteral("96"));
    const qint64 first = engine.currentQuestion()->id;
    json refused = ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/1/submit"), 422,
                                                  json{{"message", "Pengumpulan ditolak sementara."}});
    refused["count"] = 1;
    server.setFault(refused);
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::error);
    EXPECT_EQ(engine.message(), QStringLiteral("Pengumpulan ditolak sementara."));
    EXPECT_TRUE(engine.isAnswerLocked());
    engine.answerCurrent(QStringLiteral("112"));
    EXPECT_EQ(engine.attempt()->questions[0].yourAnswer, QStringLiteral("96"));

    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
    EXPECT_EQ(serverAnswers(server, 1), (std::map<qint64, std::string>{{first, "96"}}));
    EXPECT_EQ(serverReceipt(server, 1, andi.id), engine.receipt().value_or(QString()).toStdString());
    engine.dispose();
}

// The teacher ends the attempt on the server while the exam is open: told by the status poll, or
// by the answers the server refuses when the poll cannot get through.
TEST(SubmissionFreeze, TheServerClosingTheAttemptEndsTheSessionAndNothingMoreIsQueued)
{
    for (const bool pollBlocked : {false, true}) {
        SCOPED_TRACE(pollBlocked ? "answers refused (409)" : "status poll");
        ExamServerProcess server;
        FlowEnv env(server.baseUrl());
        const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        engine.answerCurrent(QStringLiteral("96"));
        ASSERT_TRUE(spinUntil([&] { return !serverAnswers(server, 1).empty(); }));
        if (pollBlocked)
            server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/status")));

        server.adminSend("POST", "/close", json{{"exam_id", 1}, {"student_id", andi.id}});
        if (pollBlocked) {
            engine.goToQuestion(1);
            engine.answerCurrent(QStringLiteral("Benar"));
        }
        ASSERT_TRUE(spinUntil([&] { return engine.isClosedByServer(); }));
        EXPECT_TRUE(engine.isAnswerLocked());
        EXPECT_FALSE(engine.areTimersRunning());
        EXPECT_EQ(engine.message(), texts::exam::closedByServer);

        // The PC ends as after an accepted submission: result kept, nothing queued or pending.
        ASSERT_TRUE(spinUntil([&] { return runTask(env.db.loadResult(1, andi.id)).has_value(); }));
        EXPECT_TRUE(spinUntil([&] { return !runTask(env.db.loadAttempt(1, andi.id)).has_value(); }));
        EXPECT_TRUE(runTask(env.db.pendingAnswers(andi.id, 1)).empty());
        EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(andi.id)).empty());
        const int sends = requestsTo(server, "/ujian/1/jawab");
        engine.answerCurrent(QStringLiteral("Salah"));
        runTask(engine.recordViolation(QStringLiteral("app_switch")));
        EXPECT_TRUE(runTask(env.db.pendingAnswers(andi.id, 1)).empty());
        EXPECT_TRUE(runTask(env.db.pendingViolations(andi.id, 1)).empty());
        EXPECT_EQ(requestsTo(server, "/ujian/1/jawab"), sends);
        EXPECT_TRUE(spinUntil([&] {
            for (const json& d : server.diagnostics())
                if (d["event"] == diag::kExamClosedByServer)
                    return true;
            return false;
        }));
        server.clearFaults();
        engine.dispose();
    }
}

// A start response whose deadline cannot be read: with a duration the countdown runs from the
// start; without one the time is unknown and nothing is submitted by the clock.
TEST(SubmissionFreeze, NoAutomaticSubmissionWithoutAKnownEnd)
{
    for (const std::optional<int> minutes : {std::optional<int>{}, std::optional<int>{30}}) {
        SCOPED_TRACE(minutes ? "duration known" : "nothing known");
        ExamServerProcess server;
        FlowEnv env(server.baseUrl());
        const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        // The server's own attempt, its start response without a readable deadline.
        ExamAttempt real = runTask(env.sync.startExam(1, QStringLiteral("UAS"), andi));
        json body = real.toJson();
        body["kuis"] = json{{"id", 1}, {"title", "UAS"}, {"duration_minutes", minutes ? json(*minutes) : json()}};
        body["deadline_at"] = "sebentar lagi";
        body["server_time"] = real.serverTimeAtSync.toIso8601();
        server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/1/mulai"), 200, body));

        // No status poll brings the server's deadline meanwhile.
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/status")));

        ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        ASSERT_EQ(engine.attempt()->correctedDeadline(), std::nullopt);
        // Many ticks go by (20 ms each here).
        QSignalSpy ticks(&engine, &ExamSessionProvider::changed);
        ASSERT_TRUE(spinUntil([&] { return ticks.count() >= 10; }));
        EXPECT_FALSE(engine.isTimeUp());
        EXPECT_FALSE(engine.isSubmitting());
        EXPECT_TRUE(engine.isCountdownRunning());
        EXPECT_EQ(requestsTo(server, "/ujian/1/submit"), 0);
        if (minutes) {
            ASSERT_TRUE(engine.remaining().has_value());
            EXPECT_GT(*engine.remaining(), std::chrono::minutes(*minutes - 1));
            EXPECT_LE(*engine.remaining(), std::chrono::minutes(*minutes));
        } else {
            EXPECT_EQ(engine.remaining(), std::nullopt);
        }
        server.clearFaults();
        engine.dispose();
    }
}

// 64 answers held offline past the deadline: the resend is refused for the attempt's sake (its
// time is over), which is seen from both halves of the batch, not found out answer by answer.
TEST(SubmissionFreeze, ALateResendOfSixtyFourAnswersCostsAFewRequests)
{
    TempDataDir dir;
    ExamServerProcess::Options options;
    options.demoPath = demoWithLargeExam(dir.path(), 64);
    ExamServerProcess server(options);
    server.setRules(std::chrono::seconds(0));
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    const ExamAttempt attempt = runTask(env.sync.startExam(99, QStringLiteral("Ujian Panjang"), andi));
    runTask(env.db.saveAttempt(andi.id, attempt));
    ASSERT_EQ(attempt.questions.size(), 64u);
    std::vector<std::pair<qint64, QString>> answers;
    for (const Question& q : attempt.questions)
        answers.emplace_back(q.id, QStringLiteral("A"));
    ASSERT_TRUE(env.keepStored(andi.id, 99, answers));
    server.shiftDeadline(99, -std::chrono::hours(3));

    QSignalSpy refusedForAttempt(&env.answers, &AnswerService::attemptRefused);
    const int before = requestsTo(server, "/ujian/99/jawab");
    EXPECT_TRUE(runTask(env.answers.flushPending(andi.id, 99, attempt.examToken)));
    ASSERT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/99/jawab") - before >= 3; }));
    EXPECT_EQ(requestsTo(server, "/ujian/99/jawab") - before, 3); // the batch, then its two halves
    EXPECT_EQ(runTask(env.db.refusedAnswers(andi.id, 99)).size(), 64u);
    EXPECT_TRUE(runTask(env.db.pendingAnswers(andi.id, 99)).empty());
    ASSERT_EQ(refusedForAttempt.count(), 1);
    EXPECT_EQ(refusedForAttempt[0][2].toInt(), 422);
}
