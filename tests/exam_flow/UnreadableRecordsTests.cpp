// One record on this PC that cannot be read (written under another cache key: a keyring reset, a
// secure store that changed) never blocks an exam: it is set aside, kept as stored and never sent,
// reported once without content, and everything beside it goes on, against the reference server
// and a real database file.
#include "FlowEnv.h"

#include "base/UiTexts.h"
#include "services/DiagnosticEvents.h"
#include "services/db/AesGcmCipher.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

const AesGcmCipher& otherKey()
{
    static const AesGcmCipher cipher(QByteArray(32, '\x5a'));
    return cipher;
}

void run(AppDatabase& db, const char* sql, const QString& text, qint64 a, qint64 b)
{
    ASSERT_TRUE(db.drain());
    SqliteDatabase& file = *runTask(db.database());
    SqliteStatement(file, sql).bind(1, text).bind(2, a).bind(3, b).run();
}

// The student's cached attempt of the exam, rewritten under another key.
void attemptUnderAnotherKey(AppDatabase& db, qint64 studentId, qint64 examId)
{
    run(db, "UPDATE exam_attempts SET encrypted_blob = ? WHERE student_id = ? AND quiz_id = ?",
        CryptoHelper::encryptJsonWith(otherKey(), json{{"quiz_id", examId}}), studentId, examId);
}

struct KeptRow {
    std::string source;
    std::string reason;
    std::string record;
};

std::vector<KeptRow> keptRows(AppDatabase& db)
{
    EXPECT_TRUE(db.drain());
    SqliteDatabase& file = *runTask(db.database());
    SqliteStatement select(file, "SELECT source, reason, record FROM unreadable_records ORDER BY id");
    std::vector<KeptRow> out;
    while (select.step())
        out.push_back({select.columnText(0)->toStdString(), select.columnText(1)->toStdString(),
                       select.columnText(2)->toStdString()});
    return out;
}

std::vector<json> unreadableReports(ExamServerProcess& server)
{
    std::vector<json> out;
    for (const json& d : server.diagnostics())
        if (d["event"] == diag::kLocalRecordsUnreadable)
            out.push_back(d["body"]);
    return out;
}

int reportedCount(ExamServerProcess& server)
{
    int n = 0;
    for (const json& body : unreadableReports(server))
        n += body["details"]["count"].get<int>();
    return n;
}

bool quiet(FlowEnv& env)
{
    return env.api.http().requestsInFlight() == 0 && env.db.storageQuiet();
}

std::set<std::pair<qint64, qint64>> submitted(ExamServerProcess& server)
{
    std::set<std::pair<qint64, qint64>> out;
    for (const json& r : server.submissions())
        out.emplace(r["exam_id"].get<qint64>(), r["student_id"].get<qint64>());
    return out;
}

} // namespace

TEST(UnreadableRecords, TheGoodRowsAreSentTheExamOpensFromTheServerAndTheBadOnesAreSetAsideAndReportedOnce)
{
    constexpr qint64 kExam = 1;
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student budi = env.login(QStringLiteral("budi"), QStringLiteral("budi123"));

    // Budi answers three questions while the exam's endpoints are down: three rows queued.
    std::vector<qint64> questions;
    {
        dropAll(server, kExam);
        ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(budi.id, kExam, QStringLiteral("UAS"), budi)));
        for (int i = 0; i < 3; ++i) {
            engine.goToQuestion(i);
            engine.answerCurrent(QStringLiteral("jawaban %1").arg(i));
            questions.push_back(engine.currentQuestion()->id);
        }
        ASSERT_TRUE(spinUntil([&] { return runTask(env.db.pendingAnswers(budi.id, kExam)).size() == 3; }));
        engine.dispose();
    }
    ASSERT_TRUE(spinUntil([&] { return quiet(env); }));
    server.clearFaults();

    // The cached attempt and the second answer's row are under another key now.
    attemptUnderAnotherKey(env.db, budi.id, kExam);
    run(env.db, "UPDATE answer_queue SET encrypted_answer = ? WHERE student_id = ? AND question_id = ?",
        otherKey().encryptToText(QStringView(u"jawaban 1")), budi.id, questions[1]);

    // The list loads; the exam opens from the server's attempt and says what was not sent.
    ExamListProvider list(env.listServices());
    runTask(list.load(budi.id, budi));
    EXPECT_FALSE(list.errorMessage().has_value()) << list.errorMessage()->toStdString();
    {
        ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
        ASSERT_TRUE(runTask(engine.start(budi.id, kExam, QStringLiteral("UAS"), budi)))
            << engine.message()->toStdString();
        EXPECT_EQ(engine.notice(), texts::session::answersUnreadable(1));
        EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
        engine.dispose();
    }
    EXPECT_EQ(serverAnswers(server, kExam),
              (std::map<qint64, std::string>{{questions[0], "jawaban 0"}, {questions[2], "jawaban 2"}}));
    EXPECT_EQ(submitted(server), (std::set<std::pair<qint64, qint64>>{{kExam, budi.id}}));

    // Both rows are kept as they were stored, still encrypted.
    const std::vector<KeptRow> kept = keptRows(env.db);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].source, "exam_attempts");
    EXPECT_EQ(kept[1].source, "answer_queue");
    for (const KeptRow& row : kept) {
        EXPECT_EQ(row.reason, "decrypt");
        EXPECT_EQ(row.record.find("jawaban"), std::string::npos) << row.record;
    }

    // Reported once, counts only: further loads send nothing more.
    runTask(list.load(budi.id, budi));
    ASSERT_TRUE(spinUntil([&] { return reportedCount(server) == 2; })) << server.diagnostics().dump();
    runTask(list.load(budi.id, budi));
    ASSERT_TRUE(spinUntil([&] { return quiet(env); }));
    EXPECT_EQ(reportedCount(server), 2);
    for (const json& body : unreadableReports(server)) {
        EXPECT_EQ(body["details"].dump().find("jawaban"), std::string::npos) << body.dump();
        EXPECT_EQ(body["error_message"], diag::kLocalRecordsUnreadableMessage);
    }
}

TEST(UnreadableRecords, APendingSubmissionWhoseAttemptCannotBeReadDoesNotHoldBackTheNextOne)
{
    struct Case {
        const char* name;
        bool serverAttemptReachable; // the server's attempt of the first exam can be fetched
    };
    constexpr qint64 kFirst = 1;
    constexpr qint64 kSecond = 4;
    for (const Case& c : {Case{"the server's attempt serves", true}, Case{"the server's attempt is away", false}}) {
        SCOPED_TRACE(c.name);
        ExamServerProcess server;
        FlowEnv env(server.baseUrl());
        const Student budi = env.login(QStringLiteral("budi"), QStringLiteral("budi123"));

        // Both exams are answered and submitted offline: two submissions wait on this PC.
        for (const qint64 exam : {kFirst, kSecond}) {
            dropAll(server, exam);
            ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
            ASSERT_TRUE(runTask(engine.start(budi.id, exam, QStringLiteral("UAS"), budi)));
            engine.answerCurrent(QStringLiteral("jawaban"));
            EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::pendingOffline);
            engine.dispose();
        }
        ASSERT_TRUE(spinUntil([&] { return quiet(env); }));
        server.clearFaults();
        ASSERT_EQ(runTask(env.db.pendingSubmitQuizIds(budi.id)).size(), 2u);

        attemptUnderAnotherKey(env.db, budi.id, kFirst);
        if (!c.serverAttemptReachable)
            server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/1/mulai"), 500));

        ExamListProvider list(env.listServices());
        runTask(list.load(budi.id, budi));
        EXPECT_FALSE(list.errorMessage().has_value()) << list.errorMessage()->toStdString();
        if (c.serverAttemptReachable) {
            EXPECT_EQ(submitted(server), (std::set<std::pair<qint64, qint64>>{{kFirst, budi.id}, {kSecond, budi.id}}));
            EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(budi.id)).empty());
        } else {
            EXPECT_EQ(submitted(server), (std::set<std::pair<qint64, qint64>>{{kSecond, budi.id}}));
            EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(budi.id)), std::vector<qint64>{kFirst});
        }
        EXPECT_EQ(keptRows(env.db).size(), 1u);
    }
}
