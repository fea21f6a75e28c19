// The running exam against the reference server: offline from the first answer to the end, a
// restart mid-exam, violations reported late with their own times, timers, and a soak with a
// server that fails a third of the requests.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

// The coroutine wrapper lets a test go on while the start is still waiting for the server; *out
// stays empty until engine->start() has returned. The student is taken by value, so the copy lives
// in the coroutine frame across the suspension, but engine and out are plain pointers that the
// caller must keep valid until the task ends.
QCoro::Task<> startInto(ExamSessionProvider* engine, Student student, qint64 examId, std::optional<bool>* out)
{
    *out = co_await engine->start(student.id, examId, QStringLiteral("Ujian"), student);
}

} // namespace

// Exam 1 is started online, then cut off while each question is answered three times and a
// submission is tried. What remains on the device, the queued answers and the pending mark, must
// be enough for the exam list to finish the job without the engine.
TEST(ExamSession, OfflineFromTheFirstAnswerToTheEndLosesNothing)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    // The faults go in after the start, which needs the server to hand out the questions.
    dropAll(server, 1);

    // Keyed by question id, so each round overwrites the one before: question index 4 passes
    // through "jawaban 0-4" and "jawaban 1-4" and ends as "jawaban 2-4".
    std::map<qint64, std::string> last;
    const int questions = static_cast<int>(engine.attempt()->questions.size());
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < questions; ++i) {
            engine.goToQuestion(i);
            const std::string text = "jawaban " + std::to_string(round) + "-" + std::to_string(i);
            engine.answerCurrent(QString::fromStdString(text));
            last[engine.currentQuestion()->id] = text;
            // Spinning between two answers gives timers and replies a chance to run, so saves and
            // failing sends overlap with the typing instead of following it.
            spinFor(10);
        }
    }
    spinFor(300); // send timers and periodic flushes all fail meanwhile
    // The queue holds one row per question, not one per change: three rounds over n questions
    // leave n rows, not 3n.
    EXPECT_EQ(runTask(env.db.pendingAnswers(andi.id, 1)).size(), last.size());

    // An unreachable server does not end the session. The submission is recorded as pending for
    // exam 1 and the timers keep running.
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::pendingOffline);
    EXPECT_TRUE(engine.areTimersRunning());
    EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(andi.id)), std::vector<qint64>{1});
    // The engine is stopped before the connection returns, so that its own timers cannot deliver
    // anything and the submission seen later can only come from the list load.
    engine.dispose();
    EXPECT_TRUE(server.submissions().empty());

    // Back online: the next load of the exam list submits it.
    server.clearFaults();
    ExamListProvider list(env.listServices());
    // The load is given only the student. Which exam to submit and which answers to send first has
    // to come from the device's database.
    runTask(list.load(andi.id, andi));
    EXPECT_FALSE(list.isLoading());
    EXPECT_FALSE(list.errorMessage().has_value());
    EXPECT_FALSE(list.exams().empty());
    const json submissions = server.submissions();
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0]["exam_id"], 1);
    // The text of the last round must arrive, which shows that the load emptied the answer queue
    // as well as sending the submission.
    EXPECT_EQ(serverAnswers(server, 1), last);
    EXPECT_TRUE(runTask(env.db.pendingAnswers(andi.id, 1)).empty());
    EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(andi.id)).empty());
}

// Two environments share one data directory, and the second stands for the program after a
// restart. It must take up the attempt from the device, keep the deadline, show the queued answers
// and then deliver them.
TEST(ExamSession, RestartResumesTheCachedAttemptAndDeliversTheQueue)
{
    ExamServerProcess server;
    TempDataDir device;
    FlowEnv first(server.baseUrl(), device.path());
    const Student andi = first.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    // Both values are declared outside the block because they are compared after the first engine
    // has been destroyed.
    std::optional<Timestamp> deadline;
    std::map<qint64, std::string> given;
    {
        ExamSessionProvider engine(first.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        // Only answer batches are dropped. Status polls still get through, so the cached attempt
        // may be rewritten while the newest answers exist only in the queue.
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/jawab")));
        for (int i = 0; i < 3; ++i) {
            engine.goToQuestion(i);
            engine.answerCurrent(QStringLiteral("pilihan %1").arg(i));
            given[engine.currentQuestion()->id] = "pilihan " + std::to_string(i);
        }
        spinFor(200);
        deadline = engine.attempt()->correctedDeadline();
        engine.dispose();
    }
    ASSERT_TRUE(deadline.has_value());
    const int startsBefore = requestsTo(server, "/ujian/1/mulai");

    // The program starts again on the same device.
    FlowEnv second(server.baseUrl(), device.path());
    // The second environment has not logged in, so it takes over the token held by the first; its
    // requests for the running attempt need it.
    second.api.setAuthToken(first.api.heldToken());
    ExamSessionProvider engine(second.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    // An unchanged count of start requests proves that the attempt came from the device and was
    // not fetched again.
    EXPECT_EQ(requestsTo(server, "/ujian/1/mulai"), startsBefore);
    const auto resumed = engine.attempt()->correctedDeadline();
    ASSERT_TRUE(resumed.has_value());
    // The absolute value limits a shift in either direction, so a restart can neither give nor
    // take a noticeable amount of time.
    EXPECT_LT(std::abs((*resumed - *deadline).count()), 1'000'000); // within a second
    // A missing remaining time becomes 0 here and fails the check just as an expired one does.
    EXPECT_GT(engine.remaining().value_or(std::chrono::microseconds(0)).count(), 0);
    // The screen shows the answers given before the restart, not the older cached ones.
    for (const Question& q : engine.attempt()->questions) {
        // The count() test also protects the map: given[q.id] on an unanswered question would
        // insert an empty entry, and the comparison with the server's answers further down could
        // then not succeed.
        if (given.count(q.id)) {
            EXPECT_EQ(q.yourAnswer, QString::fromStdString(given[q.id]));
        }
    }

    server.clearFaults();
    // No new answer is given after the restart, so the resumed engine has to send the inherited
    // queue by its own timers.
    EXPECT_TRUE(spinUntil([&] { return serverAnswers(server, 1) == given; }, 10000));
    engine.dispose();
}

// Answers delivered and taken off the queue, then the program ends before any status poll
// rewrote the cached attempt (the poll fails here): the restart still shows them.
TEST(ExamSession, RestartAfterTheQueueWasDeliveredShowsTheDeliveredAnswers)
{
    ExamServerProcess server;
    TempDataDir device;
    FlowEnv first(server.baseUrl(), device.path());
    const Student andi = first.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    std::map<qint64, std::string> given;
    {
        ExamSessionProvider engine(first.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/status")));
        for (int i = 0; i < 3; ++i) {
            engine.goToQuestion(i);
            engine.answerCurrent(QStringLiteral("terkirim %1").arg(i));
            given[engine.currentQuestion()->id] = "terkirim " + std::to_string(i);
        }
        // The conditions become true at different moments: the server has an answer before the
        // client has read the reply and removed its row. Stopping as soon as the server's answers
        // match could leave rows in the queue, and the restart would then restore from those
        // instead of from delivered answers.
        ASSERT_TRUE(spinUntil(
            [&] {
                return serverAnswers(server, 1) == given && runTask(first.db.pendingAnswers(andi.id, 1)).empty() &&
                       first.answers.heldAnswers(andi.id, 1).empty();
            },
            10000))
            << "queued: " << runTask(first.db.pendingAnswers(andi.id, 1)).size();
        engine.dispose();
    }

    FlowEnv second(server.baseUrl(), device.path());
    // The token is handed over because the second environment does not log in by itself.
    second.api.setAuthToken(first.api.heldToken());
    ExamSessionProvider engine(second.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    std::map<qint64, std::string> shown;
    for (const Question& q : engine.attempt()->questions)
        if (q.yourAnswer && given.count(q.id))
            shown[q.id] = q.yourAnswer->toStdString();
    // A given question that shows no answer is missing from shown, so the map comparison catches
    // lost answers as well as wrong ones.
    EXPECT_EQ(shown, given);
    engine.dispose();
}

// The order of delivery is tested in three steps: two violations while reports are dropped, a
// third whose flush meets a single error, and a fourth whose flush must carry all four in the
// order they happened.
TEST(ExamSession, ViolationsRecordedOfflineAreReportedLaterInOrderWithTheirTimes)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    SessionTimings timings = FlowEnv::fastTimings();
    timings.flush = std::chrono::milliseconds(60000); // only the violation's own flush runs
    ExamSessionProvider engine(env.sessionServices(), timings);
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));

    std::vector<std::pair<QString, int>> shown;
    // The count runs over both types together, which is why the first fullscreen_exit is expected
    // with 2 and not 1.
    engine.violationCallback = [&](const QString& type, int count) {
        shown.emplace_back(type, count);
    };
    const auto offline =
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/violation")));
    runTask(engine.recordViolation(QStringLiteral("app_switch")));
    spinFor(30);
    runTask(engine.recordViolation(QStringLiteral("fullscreen_exit")));
    spinFor(200);
    EXPECT_EQ(shown, (std::vector<std::pair<QString, int>>{{QStringLiteral("app_switch"), 1},
                                                           {QStringLiteral("fullscreen_exit"), 2}}));
    // These rows are kept as a copy to the end of the test, where their times are compared with
    // what the server received.
    const auto queued = runTask(env.db.pendingViolations(andi.id, 1));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(server.violations(1).empty());

    // One more report fails; the flush stops there, so nothing overtakes the older rows.
    server.removeFault(offline);
    json once = ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/1/violation"), 500);
    // The error is used up by one request. Had the flush gone on after it, the next row would have
    // been accepted and the check for an empty server list below would fail.
    once["count"] = 1;
    server.setFault(once);
    runTask(engine.recordViolation(QStringLiteral("app_switch")));
    // A flush that stops at its first failure sends one request here: the two dropped ones and the
    // one answered with 500 make three.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/1/violation") >= 3; }, 5000));
    spinFor(100);
    EXPECT_TRUE(server.violations(1).empty());

    runTask(engine.recordViolation(QStringLiteral("fullscreen_exit")));
    // One flush is enough for the three older rows and the new one, since the periodic flush is
    // set to 60 s and cannot help within the 10 s wait.
    ASSERT_TRUE(spinUntil([&] { return server.violations(1).size() == 4; }, 10000));
    const json reported = server.violations(1);
    std::vector<std::string> types;
    for (const json& v : reported)
        types.push_back(v["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"app_switch", "fullscreen_exit", "app_switch", "fullscreen_exit"}));
    // The reported time must equal the queued one exactly. A time taken when sending would differ,
    // because the first report is accepted only after several failed rounds.
    EXPECT_EQ(reported[0]["occurred_at"], queued[0].occurredAt.toStdString());
    EXPECT_EQ(reported[1]["occurred_at"], queued[1].occurredAt.toStdString());
    // The times go out without the "Z" that marks UTC in ISO 8601.
    EXPECT_EQ(reported[0]["occurred_at"].get<std::string>().find('Z'), std::string::npos);
    // The rows are removed only after the reply is read, so the queue may empty slightly later
    // than the server's list fills.
    EXPECT_TRUE(spinUntil([&] { return runTask(env.db.pendingViolations(andi.id, 1)).empty(); }, 5000));
    engine.dispose();
}

// Each refused start gets an engine of its own, so no message or state carries over. The last part
// leaves an engine while its start request is still held at the server.
TEST(ExamSession, StartOutcomesAndMessages)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));

    ExamSessionProvider empty(env.sessionServices(), FlowEnv::fastTimings());
    EXPECT_FALSE(runTask(empty.start(andi.id, 3, QStringLiteral("Kosong"), andi)));
    EXPECT_EQ(empty.message(),
              QStringLiteral("Ujian tidak dapat dimulai karena butir soal belum diinput oleh guru/pengawas."));
    EXPECT_FALSE(empty.attempt().has_value());

    ExamSessionProvider draft(env.sessionServices(), FlowEnv::fastTimings());
    EXPECT_FALSE(runTask(draft.start(andi.id, 2, QStringLiteral("Draf"), andi)));
    ASSERT_TRUE(draft.message().has_value());
    // Only the presence of a message is required here; its wording is left open, unlike the fixed
    // text for the exam without questions.
    EXPECT_FALSE(draft.message()->isEmpty());
    EXPECT_FALSE(draft.areTimersRunning());

    // Left while loading: nothing becomes live.
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian/1/mulai")));
    auto engine = std::make_unique<ExamSessionProvider>(env.sessionServices(), FlowEnv::fastTimings());
    std::optional<bool> started;
    // The task is kept in a variable while the request is held, and the engine must outlive it
    // too: dispose() below ends the session but does not destroy the object the coroutine still
    // uses.
    auto task = startInto(engine.get(), andi, 1, &started);
    spinFor(200);
    engine->dispose();
    server.removeFault(stall);
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }, 10000));
    // The server's reply does arrive after the stall is lifted, yet the start must report false
    // and leave no attempt and no timers behind.
    EXPECT_FALSE(*started);
    EXPECT_FALSE(engine->attempt().has_value());
    EXPECT_FALSE(engine->areTimersRunning());
}

TEST(ExamSession, SendTimersAndSubmissionOutcomes)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    SessionTimings timings = FlowEnv::fastTimings();
    // With 60 s no send timer fires during the test, so the timer counts below change only through
    // answers and submissions.
    timings.answerSend = std::chrono::milliseconds(60000);
    ExamSessionProvider engine(env.sessionServices(), timings);
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));

    engine.answerCurrent(QStringLiteral("86"));
    engine.answerCurrent(QStringLiteral("96"));
    // The second answer to the same question reuses its timer instead of adding one; a different
    // question gets its own, which makes two.
    EXPECT_EQ(engine.pendingAnswerTimers(), 1);
    engine.goToQuestion(1);
    engine.answerCurrent(QStringLiteral("x"));
    EXPECT_EQ(engine.pendingAnswerTimers(), 2);
    // Out of range: ignored, nobody notified.
    int notified = 0;
    // Connected only now, so the notifications of the earlier answers and of the valid move are
    // not counted.
    QObject::connect(&engine, &ExamSessionProvider::changed, [&] { ++notified; });
    engine.goToQuestion(-1);
    // The size is the first index past the end: with n questions the valid range is 0 to n-1.
    engine.goToQuestion(static_cast<int>(engine.attempt()->questions.size()));
    EXPECT_EQ(engine.currentIndex(), 1);
    EXPECT_EQ(notified, 0);

    dropAll(server, 1);
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::pendingOffline);
    EXPECT_TRUE(engine.areTimersRunning());
    // A submission that could not be sent leaves both send timers in place, so the answers still
    // have a way out; the accepted one below clears them.
    EXPECT_EQ(engine.pendingAnswerTimers(), 2);

    server.clearFaults();
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
    EXPECT_FALSE(engine.areTimersRunning());
    EXPECT_EQ(engine.pendingAnswerTimers(), 0);
    EXPECT_FALSE(engine.isSubmitting());
    // The later of the two quick changes must be the one graded, "96" and not "86".
    EXPECT_EQ(serverAnswers(server, 1)[engine.attempt()->questions[0].id], "96");
}

TEST(ExamSession, TimeRunningOutSubmitsByItself)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    engine.answerCurrent(QStringLiteral("96"));
    // Checked before the deadline moves, so that the zero at the end is known to come from the
    // shift.
    EXPECT_GT(engine.remaining().value_or(std::chrono::microseconds(0)).count(), 0);

    // The teacher ends the exam: the next status sync brings the deadline, the next tick submits.
    server.shiftDeadline(1, std::chrono::hours(-3));
    ASSERT_TRUE(spinUntil([&] { return server.submissions().size() == 1; }, 10000));
    // The server lists the submission before the client has handled the reply, so the engine's
    // stop needs a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return !engine.areTimersRunning(); }, 5000));
    // The remaining time stops at zero and does not turn negative once the deadline lies in the
    // past.
    EXPECT_EQ(engine.remaining(), std::chrono::microseconds(0));
    EXPECT_EQ(serverAnswers(server, 1)[engine.attempt()->questions[0].id], "96");
}

// Random moves, answers and violations run against injected failures. Afterwards the faults are
// lifted, late requests are allowed to finish, and the server's data is compared with what the
// test recorded itself.
TEST(ExamSession, SoakWithAFailingServerLosesNoAnswerAndNoViolation)
{
    TempDataDir dir;
    ExamServerProcess::Options options;
    options.demoPath = demoWithLargeExam(dir.path(), 100);
    ExamServerProcess server(options);
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 99, QStringLiteral("Ujian Panjang"), andi)));
    ASSERT_EQ(engine.attempt()->questions.size(), 100u);

    // About 30 % of the exam's requests fail: error statuses, dropped connections, stalls past
    // the receive time-out.
    for (const char* action : {"jawab", "status", "violation"}) {
        const std::string path = ExamServerProcess::apiPath(std::string("/ujian/99/") + action);
        json error = ExamServerProcess::statusFault(path, 503);
        json drop = ExamServerProcess::dropFault(path);
        // The delay lies above the 2000 ms that the final count takes as the client's time-out.
        // Such a request fails for the client although the server still carries it out.
        json stall = ExamServerProcess::delayFault(path, 2500);
        error["probability"] = 0.14;
        drop["probability"] = 0.14;
        stall["probability"] = 0.1;
        server.setFault(error);
        server.setFault(drop);
        server.setFault(stall);
    }

    // The fixed seed repeats the same sequence of operations in each run; which requests fail and
    // how they overlap can still vary.
    std::mt19937 random(20261215);
    const char* options4[] = {"A", "B", "C", "D"};
    std::map<qint64, std::string> last;
    std::vector<std::pair<std::string, std::pair<qint64, qint64>>> violations; // type, window
    const int operations = 3000;
    int answerChanges = 0;
    QElapsedTimer clock;
    clock.start();
    for (int op = 0; op < operations; ++op) {
        // Three draws in ten move to another question, the other seven change the current answer,
        // so questions are often answered several times in a row.
        if (random() % 10 < 3) {
            engine.goToQuestion(static_cast<int>(random() % 100));
        } else {
            const std::string text = options4[random() % 4];
            engine.answerCurrent(QString::fromStdString(text));
            last[engine.currentQuestion()->id] = text;
            ++answerChanges;
        }
        // Operations 0, 150, 300 up to 2850 record a violation, 20 in all, alternating from
        // app_switch at 0 to fullscreen_exit at 150.
        if (op % 150 == 0) {
            const std::string type = (op / 150) % 2 ? "fullscreen_exit" : "app_switch";
            // The time before and after the call encloses the moment of the violation; the
            // reported time is later checked against this window.
            const qint64 before = Timestamp::now().microsSinceEpoch();
            runTask(engine.recordViolation(QString::fromStdString(type)));
            violations.push_back({type, {before, Timestamp::now().microsSinceEpoch()}});
        }
        spinFor(op % 25 == 0 ? 15 : 0);
    }
    const qint64 busyMs = clock.elapsed();

    // The admin calls block this thread's loop, so the client sends nothing between the count of
    // delayed requests and the clearing.
    int delayed = 0;
    for (const json& f : server.faults())
        if (f["action"] == "delay")
            delayed += f["hits"].get<int>();
    server.clearFaults();
    // At least as many reports as violations are awaited, since repeated deliveries can make the
    // server's list longer. The empty queue is the real sign that nothing is left to send.
    ASSERT_TRUE(spinUntil(
        [&] {
            return server.violations(99).size() >= violations.size() &&
                   runTask(env.db.pendingViolations(andi.id, 99)).empty();
        },
        30000))
        << server.violations(99).size() << " of " << violations.size() << " violations reported, "
        << runTask(env.db.pendingViolations(andi.id, 99)).size() << " still queued";
    // Requests the server held past the client's time-out are still applied when they finish; let
    // them finish, as they would while the student reviews before submitting. The server logs each
    // once it answered, with the time it took.
    const auto heldAndAnswered = [&] {
        // The server's log is read anew on each call, counting exam 99's requests that took 2500
        // ms or more. The wait ends when this reaches the number of delayed requests, so no old
        // batch can land after the submission.
        int n = 0;
        for (const json& r : server.requests())
            if (r["path"].get<std::string>().starts_with(ExamServerProcess::apiPath("/ujian/99/")) &&
                r["ms"].get<std::int64_t>() >= 2500)
                ++n;
        return n;
    };
    ASSERT_TRUE(spinUntil([&] { return heldAndAnswered() >= delayed; }, 60000))
        << heldAndAnswered() << " of " << delayed << " held requests answered";
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);

    const auto held = serverAnswers(server, 99);
    int lost = 0;
    int stale = 0;
    // An answer missing on the server counts as lost, one with an older text as stale: if "C" was
    // given last and the server has "A", stale rises by one.
    for (const auto& [id, text] : last) {
        const auto it = held.find(id);
        if (it == held.end())
            ++lost;
        else if (it->second != text)
            ++stale;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(stale, 0);
    // With nothing lost, equal sizes also rule out answers to questions that were not answered in
    // this run.
    EXPECT_EQ(held.size(), last.size());

    // Delivery is at least once: a report the client gave up on may still have reached the server,
    // and is then sent again with the same time. Each violation counts once, in order.
    json reported = json::array();
    // Type and time together identify a violation. A repeated report has the same key, so insert()
    // refuses it and only the first arrival is kept, in the order of the server's list.
    std::set<std::string> seen;
    for (const json& v : server.violations(99))
        if (seen.insert(v["type"].get<std::string>() + "@" + v["occurred_at"].get<std::string>()).second)
            reported.push_back(v);
    // The loop below indexes both lists with the same i, so their lengths must match before it
    // starts.
    ASSERT_EQ(reported.size(), violations.size());
    for (size_t i = 0; i < violations.size(); ++i) {
        EXPECT_EQ(reported[i]["type"], violations[i].first);
        const auto at = Timestamp::parse(reported[i]["occurred_at"].get<std::string>());
        ASSERT_TRUE(at.has_value());
        // Both ends of the window are included, in microseconds, so a reported time cut to whole
        // seconds would usually fall before the lower end.
        EXPECT_GE(at->microsSinceEpoch(), violations[i].second.first);
        EXPECT_LE(at->microsSinceEpoch(), violations[i].second.second);
    }

    // These two numbers are only printed. How many requests fail depends on chance and timing, so
    // no check relies on them.
    int failed = 0;
    int total = 0;
    for (const json& r : server.requests()) {
        const std::string path = r["path"];
        // Starts and submissions are left out because no fault was set for them; counting them
        // would make the share of failures look smaller.
        if (path.find("/ujian/99/") == std::string::npos || path.ends_with("/mulai") || path.ends_with("/submit"))
            continue;
        ++total;
        // Dropped, an injected 503, or held past the client's receive time-out.
        if (r["outcome"] != "answered" || r["status"] == 503 || r["ms"].get<qint64>() >= 2000)
            ++failed;
    }
    std::printf("[soak] %d operations, %d answer changes over %zu questions, %zu violations, %lld ms; "
                "%d exam requests, %d failed by injection; lost %d, stale %d\n",
                operations, answerChanges, last.size(), violations.size(), static_cast<long long>(busyMs), total,
                failed, lost, stale);
    engine.dispose();
}
