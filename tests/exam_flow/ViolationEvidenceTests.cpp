// Violations are evidence, against the reference exam server: a violation whose local write fails
// is still shown, counted and sent, and written once the disk is back; an accepted submission
// leaves unreported violations to go later; a refused row is set aside without holding up the
// rows after it; overlapping list loads and a report racing a submission send each violation
// once.
#include "FlowEnv.h"

#include "services/DiagnosticEvents.h"
#include "services/db/DbTimestamp.h"
#include "support/ExamServerProcess.h"
#include "support/FaultVfs.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

std::string violationPath(qint64 examId)
{
    return ExamServerProcess::apiPath("/ujian/" + std::to_string(examId) + "/violation");
}

// What the server holds of the exam: "type@occurred_at", in the order received.
std::vector<std::string> serverViolations(ExamServerProcess& server, qint64 examId)
{
    std::vector<std::string> out;
    for (const json& v : server.violations(examId))
        out.push_back(v.value("type", "") + "@" + v.value("occurred_at", ""));
    return out;
}

int refusalEvents(ExamServerProcess& server)
{
    int n = 0;
    for (const json& d : server.diagnostics())
        if (d["event"] == diag::kViolationRefused)
            ++n;
    return n;
}

// Nothing of the exam is left to report: no report runs, nothing is held, no row waits. From
// here on nothing more can reach the server, so its count is final.
bool settled(FlowEnv& env, qint64 studentId, qint64 examId)
{
    return env.violations.quiet() && env.violations.heldCount(studentId, examId) == 0 &&
           runTask(env.db.pendingViolations(studentId, examId)).empty();
}

// An exam started (its attempt cached) and `count` violations one second apart from `base`
// queued, as an earlier run of the program left them.
void leftByAnEarlierRun(FlowEnv& env, const Student& student, const QString& type, const QDateTime& base, int count)
{
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(student.id, 1, QStringLiteral("UAS"), student)));
    engine.dispose();
    for (int i = 0; i < count; ++i)
        runTask(env.db.queueViolation(student.id, 1, type, base.addSecs(i)));
}

} // namespace

TEST(ViolationEvidence, AViolationTheDiskRefusesIsShownSentAndWrittenOnceTheDiskIsBack)
{
    FaultVfs vfs; // before the database is opened, and gone after it
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    std::vector<std::pair<QString, int>> warned;
    engine.violationCallback = [&](const QString& type, int count) {
        warned.emplace_back(type, count);
    };

    // The disk fills up and the server cannot be reached: the switch is still told and counted.
    vfs.refuseWrites(SQLITE_FULL);
    const auto drop = server.setFault(ExamServerProcess::dropFault(violationPath(1)));
    runTask(engine.recordViolation(QStringLiteral("app_switch")));
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], std::make_pair(QStringLiteral("app_switch"), 1));
    ASSERT_TRUE(spinUntil([&] { return engine.saveHealth().failing; }));
    EXPECT_FALSE(engine.answersNotStored()); // the strip says it is the violations' record
    EXPECT_EQ(env.violations.heldCount(andi.id, 1), 1);

    // The disk comes back: the held violation is written by the next round, under its key.
    vfs.refuseWrites(0);
    ASSERT_TRUE(spinUntil([&] { return runTask(env.db.pendingViolations(andi.id, 1)).size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !engine.saveHealth().failing; }));
    EXPECT_FALSE(runTask(env.db.pendingViolations(andi.id, 1))[0].localKey.isEmpty());
    EXPECT_TRUE(server.violations(1).empty());

    // The server comes back: it gets the violation once, and the row goes.
    server.removeFault(drop);
    ASSERT_TRUE(spinUntil([&] { return settled(env, andi.id, 1); }, 20000));
    const auto held = serverViolations(server, 1);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].rfind("app_switch@", 0), 0u) << held[0];
    engine.dispose();
}

TEST(ViolationEvidence, AViolationSentWhileTheDiskRefusesReachesTheServerOnce)
{
    FaultVfs vfs;
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));

    vfs.refuseWrites(SQLITE_READONLY);
    runTask(engine.recordViolation(QStringLiteral("fullscreen_exit")));
    ASSERT_TRUE(spinUntil([&] { return serverViolations(server, 1).size() == 1; }));
    // Reported from memory: nothing is left to write when the disk comes back.
    vfs.refuseWrites(0);
    ASSERT_TRUE(spinUntil([&] { return settled(env, andi.id, 1); }));
    EXPECT_EQ(serverViolations(server, 1).size(), 1u);
    EXPECT_FALSE(engine.saveHealth().failing);
    engine.dispose();
}

TEST(ViolationEvidence, AnAcceptedSubmissionLeavesAnUnreportedViolationToGoAfterwards)
{
    ExamServerProcess server;
    TempDataDir device;
    {
        FlowEnv env(server.baseUrl(), device.path());
        const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        // Every report of this exam is dropped until the program ends.
        server.setFault(ExamServerProcess::dropFault(violationPath(1)));
        runTask(engine.recordViolation(QStringLiteral("app_switch")));
        ASSERT_TRUE(spinUntil([&] { return runTask(env.db.pendingViolations(andi.id, 1)).size() == 1; }));
        ASSERT_EQ(runTask(engine.submit()), SubmitOutcome::success);
        ASSERT_TRUE(spinUntil([&] { return env.violations.quiet(); }));
        // The accepted submission left the unreported row, with the token to send it under.
        const auto rows = runTask(env.db.pendingViolations(andi.id, 1));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].examToken.has_value());
        EXPECT_FALSE(runTask(env.db.loadAttempt(1, andi.id)).has_value()); // the attempt is gone
        engine.dispose();
    }
    server.clearFaults();
    // The next start's list load sends it.
    FlowEnv next(server.baseUrl(), device.path());
    const Student andi = next.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamListProvider list(next.listServices());
    runTask(list.load(andi.id, andi));
    ASSERT_TRUE(spinUntil([&] { return settled(next, andi.id, 1); }));
    EXPECT_EQ(serverViolations(server, 1).size(), 1u);
}

TEST(ViolationEvidence, ARefusedRowIsSetAsideAndTheRowsAfterItStillGo)
{
    ExamServerProcess server;
    TempDataDir device;
    FlowEnv env(server.baseUrl(), device.path());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    // Three rows an earlier run left; the server refuses the first for good.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-60);
    ASSERT_NO_FATAL_FAILURE(leftByAnEarlierRun(env, andi, QStringLiteral("app_switch"), base, 3));
    server.setFault([&] {
        json fault = ExamServerProcess::statusFault(violationPath(1), 422, {{"message", "Data tidak valid."}});
        fault["count"] = 1;
        return fault;
    }());
    ExamListProvider list(env.listServices());
    runTask(list.load(andi.id, andi));
    ASSERT_TRUE(spinUntil([&] { return settled(env, andi.id, 1); }));
    const auto held = serverViolations(server, 1);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], "app_switch@" + dbTimestamp(base.addSecs(1)).toStdString());
    EXPECT_EQ(held[1], "app_switch@" + dbTimestamp(base.addSecs(2)).toStdString());
    const auto aside = runTask(env.db.violationsSetAside(andi.id, 1));
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].row.occurredAt, dbTimestamp(base));
    EXPECT_EQ(aside[0].status, 422);
    EXPECT_EQ(aside[0].reason, QStringLiteral("Data tidak valid."));
    ASSERT_TRUE(spinUntil([&] { return refusalEvents(server) == 1; }));
    // Set aside is final: a later load sends nothing of it again.
    runTask(list.load(andi.id, andi));
    ASSERT_TRUE(spinUntil([&] { return settled(env, andi.id, 1); }));
    EXPECT_EQ(serverViolations(server, 1).size(), 2u);
}

TEST(ViolationEvidence, OverlappingListLoadsAndAReportRacingASubmissionSendEachViolationOnce)
{
    ExamServerProcess server;
    TempDataDir device;
    FlowEnv env(server.baseUrl(), device.path());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    const QDateTime base = QDateTime::currentDateTime().addSecs(-60);
    ASSERT_NO_FATAL_FAILURE(leftByAnEarlierRun(env, andi, QStringLiteral("fullscreen_exit"), base, 2));

    // Two loads at once (the reload gesture and the list coming back on top) while the server
    // holds the first report: both end, the rows go once.
    const auto stall = server.setFault(ExamServerProcess::stallFault(violationPath(1)));
    ExamListProvider list(env.listServices());
    bool firstDone = false;
    bool secondDone = false;
    auto first = [&]() -> QCoro::Task<> {
        co_await list.load(andi.id, andi);
        firstDone = true;
    };
    auto second = [&]() -> QCoro::Task<> {
        co_await list.load(andi.id, andi);
        secondDone = true;
    };
    auto firstTask = first();
    auto secondTask = second();
    ASSERT_TRUE(spinUntil([&] { return firstDone && secondDone; }));
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) >= 1; }));
    server.removeFault(stall);
    ASSERT_TRUE(spinUntil([&] { return settled(env, andi.id, 1); }));
    EXPECT_EQ(serverViolations(server, 1).size(), 2u);

    // A switch during the exam whose report the server holds, and a submission meanwhile (which
    // reports the exam's violations beside it): the server counts it once.
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    const auto hold = server.setFault(ExamServerProcess::stallFault(violationPath(1)));
    runTask(engine.recordViolation(QStringLiteral("app_switch")));
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, hold) >= 1; }));
    ASSERT_EQ(runTask(engine.submit()), SubmitOutcome::success);
    server.removeFault(hold);
    ASSERT_TRUE(spinUntil([&] { return settled(env, andi.id, 1); }));
    const auto held = serverViolations(server, 1);
    EXPECT_EQ(held.size(), 3u);
    EXPECT_EQ(
        std::count_if(held.begin(), held.end(), [](const std::string& v) { return v.rfind("app_switch@", 0) == 0; }),
        1);
    engine.dispose();
}

TEST(ViolationEvidence, ALoadOfAStudentWhoLoggedOutChangesNothingOfTheNextOne)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamListProvider list(env.listServices());
    // Andi's load waits on the server while he logs out and Dewi logs in.
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/ujian")));
    bool andiDone = false;
    auto loadAndi = [&]() -> QCoro::Task<> {
        co_await list.load(andi.id, andi);
        andiDone = true;
    };
    auto andiLoad = loadAndi();
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) >= 1; }));
    list.forgetStudent();
    EXPECT_TRUE(list.exams().empty());
    server.removeFault(stall);
    const Student dewi = env.login(QStringLiteral("dewi"), QStringLiteral("dewi123"));
    runTask(list.load(dewi.id, dewi));
    ASSERT_TRUE(spinUntil([&] { return andiDone; }));
    ASSERT_FALSE(list.exams().empty());
    for (const Exam& exam : list.exams())
        EXPECT_TRUE(exam.id == 6 || exam.id == 7) << "an exam of another class: " << exam.id;
    EXPECT_FALSE(list.isLoading());
}
