// One lab PC, two students in turn on one data folder, against the reference server: each
// student's answers, violations and submission reach the server on that student's own attempt,
// when that student is logged in, and never under the other's name.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>
#include <set>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kExam = 1;

// What the server holds for the exam per student: question id -> last answer.
std::map<qint64, std::map<qint64, std::string>> answersByStudent(ExamServerProcess& server)
{
    std::map<qint64, std::map<qint64, std::string>> held;
    for (const json& a : server.answers(kExam))
        held[a["student_id"].get<qint64>()][a["question_id"].get<qint64>()] = a["answer"].get<std::string>();
    return held;
}

std::multiset<qint64> studentsOf(const json& rows)
{
    std::multiset<qint64> out;
    for (const json& r : rows)
        if (r["exam_id"] == kExam)
            out.insert(r["student_id"].get<qint64>());
    return out;
}

void examEndpointsDown(ExamServerProcess& server)
{
    for (const char* action : {"jawab", "status", "violation", "submit"})
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/1/") + action));
}

} // namespace

TEST(SharedPc, EachStudentsRecordsGoOutOnTheirOwnAttemptWhenTheyNextLogIn)
{
    struct Case {
        const char* name;
        bool budiSubmits; // offline, so the submission is pending
    };
    for (const Case& c : {Case{"Budi submitted offline", true}, Case{"Budi left the exam unsubmitted", false}}) {
        SCOPED_TRACE(c.name);
        ExamServerProcess server;
        FlowEnv env(server.baseUrl());
        ExamListProvider list(env.listServices());

        // Budi answers three questions with the exam endpoints down and leaves one violation.
        const Student budi = env.login(QStringLiteral("budi"), QStringLiteral("budi123"));
        std::map<qint64, std::string> budiGave;
        {
            examEndpointsDown(server);
            ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
            ASSERT_TRUE(runTask(engine.start(budi.id, kExam, QStringLiteral("UAS"), budi)));
            for (int i = 0; i < 3; ++i) {
                engine.goToQuestion(i);
                const std::string text = "budi " + std::to_string(i);
                engine.answerCurrent(QString::fromStdString(text));
                budiGave[engine.currentQuestion()->id] = text;
            }
            runTask(engine.recordViolation(QStringLiteral("app_switch")));
            if (c.budiSubmits) {
                EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::pendingOffline);
            }
            ASSERT_TRUE(spinUntil([&] { return runTask(env.db.pendingAnswers(budi.id, kExam)).size() == 3; }));
            engine.dispose();
        }
        // Sends Budi's session still has under way (a request, or a read of the queue before one)
        // end before the server comes back.
        ASSERT_TRUE(spinUntil([&] { return env.api.http().requestsInFlight() == 0 && env.db.storageQuiet(); }));
        server.clearFaults();

        // Andi logs in on the same PC: his list load sends nothing of Budi's.
        const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        runTask(list.load(andi.id, andi));
        ASSERT_FALSE(list.errorMessage().has_value()) << list.errorMessage()->toStdString();
        for (const Exam& exam : list.exams()) {
            if (exam.id == kExam) {
                EXPECT_NE(exam.myStatus, QStringLiteral("in_progress"));
            }
        }
        EXPECT_TRUE(server.answers(kExam).empty()) << server.answers(kExam).dump();
        EXPECT_TRUE(server.violations(kExam).empty()) << server.violations(kExam).dump();
        EXPECT_TRUE(server.submissions().empty());

        // He opens the same exam: none of Budi's answers shows, and his one answer goes alone.
        {
            ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
            ASSERT_TRUE(runTask(engine.start(andi.id, kExam, QStringLiteral("UAS"), andi)));
            for (const Question& q : engine.attempt()->questions)
                EXPECT_FALSE(q.yourAnswer.has_value()) << q.id;
            engine.answerCurrent(QStringLiteral("andi 0"));
            EXPECT_EQ(runTask(engine.submit()), SubmitOutcome::success);
            engine.dispose();
        }
        const qint64 first = budiGave.begin()->first;
        EXPECT_EQ(answersByStudent(server),
                  (std::map<qint64, std::map<qint64, std::string>>{{andi.id, {{first, "andi 0"}}}}));
        EXPECT_EQ(studentsOf(server.submissions()), std::multiset<qint64>{andi.id});
        EXPECT_TRUE(server.violations(kExam).empty());
        // Budi's records stay as they were; the result is Andi's alone.
        EXPECT_EQ(runTask(env.db.pendingAnswers(budi.id, kExam)).size(), 3u);
        EXPECT_EQ(runTask(env.db.pendingViolations(budi.id, kExam)).size(), 1u);
        EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(budi.id)),
                  c.budiSubmits ? std::vector<qint64>{kExam} : std::vector<qint64>{});
        EXPECT_TRUE(runTask(env.db.loadAttempt(kExam, budi.id)).has_value());
        EXPECT_TRUE(runTask(env.db.loadResult(kExam, andi.id)).has_value());
        EXPECT_FALSE(runTask(env.db.loadResult(kExam, budi.id)).has_value());
        EXPECT_FALSE(runTask(env.db.loadAttempt(kExam, andi.id)).has_value());

        // Budi logs in again: his list load sends his answers, his violation and his submission.
        const Student again = env.login(QStringLiteral("budi"), QStringLiteral("budi123"));
        runTask(list.load(again.id, again));
        const auto held = answersByStudent(server);
        EXPECT_EQ(held.at(budi.id), budiGave);
        EXPECT_EQ(held.at(andi.id), (std::map<qint64, std::string>{{first, "andi 0"}}));
        EXPECT_EQ(studentsOf(server.violations(kExam)), std::multiset<qint64>{budi.id});
        EXPECT_EQ(studentsOf(server.submissions()),
                  (c.budiSubmits ? std::multiset<qint64>{andi.id, budi.id} : std::multiset<qint64>{andi.id}));
        EXPECT_TRUE(runTask(env.db.pendingAnswers(budi.id, kExam)).empty());
        EXPECT_TRUE(runTask(env.db.pendingViolations(budi.id, kExam)).empty());
        EXPECT_TRUE(runTask(env.db.pendingSubmitQuizIds(budi.id)).empty());
        if (!c.budiSubmits) {
            // The queue went out with the list load; going on with the exam still shows his answers.
            ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
            ASSERT_TRUE(runTask(engine.start(again.id, kExam, QStringLiteral("UAS"), again)));
            std::map<qint64, std::string> shown;
            for (int i = 0; i < 3; ++i) {
                engine.goToQuestion(i);
                if (engine.currentQuestion()->yourAnswer)
                    shown[engine.currentQuestion()->id] = engine.currentQuestion()->yourAnswer->toStdString();
            }
            EXPECT_EQ(shown, budiGave);
            engine.dispose();
        }
        // Submitted, his attempt is gone and his result kept; unsubmitted, he can go on with it.
        EXPECT_EQ(runTask(env.db.loadAttempt(kExam, budi.id)).has_value(), !c.budiSubmits);
        EXPECT_EQ(runTask(env.db.loadResult(kExam, budi.id)).has_value(), c.budiSubmits);
    }
}
