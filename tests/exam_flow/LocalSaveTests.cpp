// A database that refuses writes in the middle of an exam (a full disk, a file turned read-only),
// against the reference exam server: every answer still reaches the server from memory, the save
// health fails with one diagnostic event per kind of failure, the submission's message tells the
// truth, and once the disk is back the held answers are written and the health is well again.
#include "FlowEnv.h"

#include "services/DiagnosticEvents.h"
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

std::vector<json> saveFailureEvents(ExamServerProcess& server)
{
    std::vector<json> found;
    for (const json& d : server.diagnostics())
        if (d["event"] == diag::kLocalSaveFailed)
            found.push_back(d["body"]);
    return found;
}

// Gives every question of the running attempt a draft and then a final answer, as a student
// moving through the exam does; returns what the server must end up with.
std::map<qint64, std::string> answerEverything(ExamSessionProvider& engine, const std::string& tag)
{
    std::map<qint64, std::string> given;
    const int questions = static_cast<int>(engine.attempt()->questions.size());
    for (const char* round : {"draft", "final"}) {
        for (int i = 0; i < questions; ++i) {
            engine.goToQuestion(i);
            const std::string text = std::string(round) + " " + tag + " " + std::to_string(i);
            engine.answerCurrent(QString::fromStdString(text));
            given[engine.currentQuestion()->id] = text;
            spinFor(5);
        }
    }
    return given;
}

bool submittedExam(ExamServerProcess& server, qint64 examId)
{
    for (const json& s : server.submissions())
        if (s.value("exam_id", std::int64_t{0}) == examId)
            return true;
    return false;
}

struct Refusal {
    int code;
    const char* kind;
};

class LocalSave : public testing::TestWithParam<Refusal> {};

} // namespace

TEST_P(LocalSave, WritesRefusedMidExamStillLetEveryAnswerReachTheServer)
{
    FaultVfs vfs; // before the database is opened, and gone after it
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    EXPECT_FALSE(engine.saveHealth().failing);

    // Mid-exam the disk fills up (or the file turns read-only).
    vfs.refuseWrites(GetParam().code);
    const auto given = answerEverything(engine, "a");
    ASSERT_TRUE(spinUntil([&] { return engine.saveHealth().failing; }));
    EXPECT_EQ(engine.saveHealth().kind, QString::fromLatin1(GetParam().kind));
    EXPECT_FALSE(env.answers.allStored(andi.id, 1));

    // The send timers take every answer from memory.
    ASSERT_TRUE(spinUntil([&] { return serverAnswers(server, 1) == given; }, 20000))
        << "server holds " << serverAnswers(server, 1).size() << " of " << given.size();
    // One event for the kind of failure, however many writes failed.
    ASSERT_TRUE(spinUntil([&] { return !saveFailureEvents(server).empty(); }));
    spinFor(300);
    const auto events = saveFailureEvents(server);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["details"]["kind"], GetParam().kind);
    EXPECT_EQ(events[0]["details"]["quiz_id"], 1);
    EXPECT_EQ(events[0]["details"]["sqlite_code"].get<int>() & 0xff, GetParam().code);
    EXPECT_GT(vfs.refusals(), 1);

    // The submission reaches the server. Its local bookkeeping fails, and the message says so:
    // it never claims that something was kept here.
    const SubmitOutcome outcome = runTask(engine.submit());
    EXPECT_TRUE(submittedExam(server, 1));
    EXPECT_EQ(serverAnswers(server, 1), given);
    if (outcome != SubmitOutcome::success) {
        ASSERT_TRUE(engine.message().has_value());
        EXPECT_FALSE(engine.message()->contains(QStringLiteral("tersimpan"))) << engine.message()->toStdString();
        EXPECT_TRUE(engine.message()->startsWith(QStringLiteral("Ujian sudah diterima server.")))
            << engine.message()->toStdString();
    }
    engine.dispose();
}

INSTANTIATE_TEST_SUITE_P(FullOrReadOnly, LocalSave,
                         testing::Values(Refusal{SQLITE_FULL, "disk_full"}, Refusal{SQLITE_READONLY, "read_only"}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.code == SQLITE_FULL ? "FullDisk" : "ReadOnlyFile");
                         });

TEST(LocalSaveOffline, ASubmissionThatFailsSaysTheAnswersWereNotKeptAndTheDiskComingBackMendsIt)
{
    FaultVfs vfs;
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));

    // Offline and a full disk: nothing is kept anywhere but in memory.
    for (const char* action : {"jawab", "status", "violation", "submit"})
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath(std::string("/ujian/1/") + action)));
    vfs.refuseWrites(SQLITE_FULL);
    const auto given = answerEverything(engine, "b");
    ASSERT_TRUE(spinUntil([&] { return engine.saveHealth().failing; }));

    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::error);
    ASSERT_TRUE(engine.message().has_value());
    const std::string message = engine.message()->toStdString();
    EXPECT_FALSE(engine.message()->contains(QStringLiteral("tersimpan"))) << message;
    EXPECT_TRUE(engine.message()->contains(QStringLiteral("tidak dapat disimpan di komputer ini"))) << message;
    EXPECT_FALSE(submittedExam(server, 1));

    // The disk is back: the next periodic flush writes what was held, and the health is well.
    vfs.refuseWrites(0);
    ASSERT_TRUE(spinUntil([&] { return !engine.saveHealth().failing; }, 10000))
        << engine.saveHealth().detail.toStdString();
    ASSERT_TRUE(spinUntil([&] { return env.answers.allStored(andi.id, 1); }, 10000));
    std::map<qint64, std::string> queued;
    for (const PendingAnswer& entry : runTask(env.db.pendingAnswers(andi.id, 1)))
        queued[entry.questionId] = entry.answer.value_or(QString()).toStdString();
    EXPECT_EQ(queued, given);

    // And with the server back the submission goes through, with every answer.
    server.clearFaults();
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
    EXPECT_TRUE(submittedExam(server, 1));
    EXPECT_EQ(serverAnswers(server, 1), given);
    engine.dispose();
}

// A message that speaks of the answers kept on this PC is given only when they are.
TEST(LocalSaveOffline, ASubmissionThatFailsWithTheAnswersStoredStillSaysSo)
{
    ExamServerProcess server;
    TempDataDir device;
    QHash<QString, QString> secureEntries;
    {
        // The answers are given and kept on this PC while the exam's endpoints are down.
        FlowEnv first(server.baseUrl(), device.path());
        const Student andi = first.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        dropAll(server, 1);
        ExamSessionProvider engine(first.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
        answerEverything(engine, "c");
        ASSERT_TRUE(runTask(first.answers.settle(andi.id, 1)));
        engine.dispose();
        ASSERT_TRUE(spinUntil([&] { return first.api.http().requestsInFlight() == 0 && first.db.storageQuiet(); }));
        secureEntries = first.store->entries();
    }
    server.clearFaults();
    // The next start cannot fetch the cache key (a locked keyring): the exam opens from the
    // server's attempt, and its submission must not go without the answers still on the disk.
    FlowEnv next(server.baseUrl(), device.path());
    next.store->entries() = secureEntries;
    const Student andi = next.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    next.store->failing = true;
    ExamSessionProvider engine(next.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(andi.id, 1, QStringLiteral("UAS"), andi)));
    EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::error);
    ASSERT_TRUE(engine.message().has_value());
    EXPECT_TRUE(engine.message()->contains(QStringLiteral("Jawaban tetap tersimpan di perangkat ini")))
        << engine.message()->toStdString();
    EXPECT_TRUE(server.submissions().empty());
    EXPECT_EQ(runTask(next.db.pendingSubmitQuizIds(andi.id)), std::vector<qint64>{1});
    engine.dispose();
}
