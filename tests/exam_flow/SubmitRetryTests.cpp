// A submission the server cannot take at once (no answer, busy) is tried again, spread out and
// within its budget; a refusal with the server's word is final at once. Counted in requests, not
// timed.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include "services/Detached.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;
using std::chrono::milliseconds;

namespace {

// How many requests ended in `suffix`, once the server logged every one the client finished: a
// request sent after them is logged after them.
int settledRequests(FlowEnv& env, ExamServerProcess& server, const QString& examToken, const std::string& suffix)
{
    const int polls = requestsTo(server, "/ujian/1/status");
    try {
        runTask(env.status.fetchStatus(1, examToken));
    } catch (const std::exception&) {
        // a submitted attempt's status may be refused; the request is logged all the same
    }
    EXPECT_TRUE(spinUntil([&] { return requestsTo(server, "/ujian/1/status") > polls; }));
    return requestsTo(server, suffix);
}

int submissionsOf(ExamServerProcess& server, qint64 studentId, bool repeated)
{
    int n = 0;
    for (const json& s : server.submissions())
        if (s["exam_id"] == 1 && s["student_id"] == studentId && s["repeated"].get<bool>() == repeated)
            ++n;
    return n;
}

struct RetryCase {
    const char* name;
    const char* path; // of the fault, below /ujian/1/
    json fault;       // action and its fields; count: how many requests it catches
    milliseconds budget;
    SubmitOutcome outcome;
    int minSubmits;
    int maxSubmits;
    bool handIn; // the exam's own hand-in (with retries), or a retry from the list (one try)
};

} // namespace

TEST(SubmitRetry, NoAnswerOrBusyIsTriedAgainWithinTheBudgetARefusalIsFinal)
{
    const json busy = {{"message", "Server sedang sibuk, coba lagi nanti."}};
    const json drop = {{"action", "drop"}};
    const json dropTwice = {{"action", "drop"}, {"count", 2}};
    const json busyTwice = {{"action", "status"}, {"status", 503}, {"body", busy}, {"count", 2}};
    const json closed = {
        {"action", "status"}, {"status", 422}, {"body", {{"message", "Ujian ini sudah ditutup oleh guru."}}}};
    const milliseconds enough(5000);
    // clang-format off
    const std::vector<RetryCase> cases = {
        {"busy twice, then takes it",             "submit", busyTwice, enough, SubmitOutcome::success, 3, 3, true},
        {"dropped twice, then takes it",          "submit", dropTwice, enough, SubmitOutcome::success, 3, 3, true},
        {"answers dropped twice, then delivered", "jawab",  dropTwice, enough, SubmitOutcome::success, 1, 1, true},
        {"away past the budget",                  "submit", drop, milliseconds(300), SubmitOutcome::pendingOffline,
         2, 40, true},
        {"refused with its reason",               "submit", closed, enough, SubmitOutcome::error, 1, 1, true},
        // One try: Qt itself sends a request once more when its kept-alive connection is dropped.
        {"a retry from the list tries once",      "submit", drop, enough, SubmitOutcome::pendingOffline, 1, 2, false},
    };
    // clang-format on
    ExamServerProcess server;
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        FlowEnv env(server.baseUrl(), {}, RetryPolicy{milliseconds(10), milliseconds(40), c.budget});
        const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
        const ExamAttempt attempt = runTask(env.sync.startExam(1, QStringLiteral("UAS"), andi));
        runTask(env.db.saveAttempt(andi.id, attempt));
        ASSERT_TRUE(env.keepStored(andi.id, 1, attempt.questions[0].id, QStringLiteral("96")));
        json fault = c.fault;
        fault["path"] = ExamServerProcess::apiPath(std::string("/ujian/1/") + c.path);
        server.setFault(fault);

        const SubmitResult result = runTask(env.results.submit(andi.id, 1, attempt.examToken, c.handIn));
        const SubmitOutcome outcome = result.success          ? SubmitOutcome::success
                                      : result.pendingOffline ? SubmitOutcome::pendingOffline
                                                              : SubmitOutcome::error;
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome));
        server.clearFaults(); // a spent fault is gone already
        const int submits = settledRequests(env, server, attempt.examToken, "/ujian/1/submit");
        EXPECT_GE(submits, c.minSubmits);
        EXPECT_LE(submits, c.maxSubmits);
        EXPECT_EQ(submissionsOf(server, andi.id, true), 0); // no submission taken twice
        EXPECT_EQ(submissionsOf(server, andi.id, false), c.outcome == SubmitOutcome::success ? 1 : 0);
        if (c.outcome == SubmitOutcome::success) {
            EXPECT_EQ(serverAnswers(server, 1)[attempt.questions[0].id], "96");
        }
        const auto pending = runTask(env.db.pendingSubmitQuizIds(andi.id));
        EXPECT_EQ(pending.size(), c.outcome == SubmitOutcome::pendingOffline ? 1u : 0u);
    }
}

// A lab handing in at the same second to a server that is busy for as many submissions as there
// are students: every one is taken, none twice, with one more try per refusal and no other.
TEST(SubmitRetry, ALabHandingInTogetherToABusyServerIsTakenWhole)
{
    ExamServerProcess server;
    std::vector<std::unique_ptr<FlowEnv>> lab;
    std::vector<Student> students;
    std::vector<ExamAttempt> attempts;
    for (const char* user : {"andi", "budi", "citra"}) { // the exam's class
        lab.push_back(std::make_unique<FlowEnv>(server.baseUrl(), QString{},
                                                RetryPolicy{milliseconds(20), milliseconds(80), milliseconds(10000)}));
        const QString name = QString::fromLatin1(user);
        students.push_back(lab.back()->login(name, name + QStringLiteral("123")));
        attempts.push_back(runTask(lab.back()->sync.startExam(1, QStringLiteral("UAS"), students.back())));
        runTask(lab.back()->db.saveAttempt(students.back().id, attempts.back()));
    }
    const int n = static_cast<int>(lab.size());
    server.setFault(
        {{"path", ExamServerProcess::apiPath("/ujian/1/submit")}, {"action", "status"}, {"status", 503}, {"count", n}});
    std::vector<std::optional<SubmitResult>> results(lab.size());
    for (std::size_t i = 0; i < lab.size(); ++i)
        startDetached(
            [](FlowEnv* env, qint64 id, QString token, std::optional<SubmitResult>* out) -> QCoro::Task<> {
                *out = co_await env->results.submit(id, 1, token, true);
            }(lab[i].get(), students[i].id, attempts[i].examToken, &results[i]),
            "test.submit");
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); }); }, 30000));
    for (const auto& r : results)
        EXPECT_TRUE(r->success);
    const int submits = settledRequests(*lab[0], server, attempts[0].examToken, "/ujian/1/submit");
    EXPECT_EQ(submits, 2 * n);
    for (const Student& s : students) {
        EXPECT_EQ(submissionsOf(server, s.id, false), 1);
        EXPECT_EQ(submissionsOf(server, s.id, true), 0);
    }
}
