// The readiness check's reports reach the reference exam server: the outcome at "Mulai" with the
// readiness id, and a remote-control program that starts during the exam, at once and counted.
#include "FlowEnv.h"

#include "services/DiagnosticEvents.h"
#include "services/readiness/ReadinessService.h"
#include "services/readiness/ReadinessSources.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

// The PC as this test makes it up (a remote-control program cannot be installed here).
class MadeUpPc final : public ReadinessSources {
public:
    explicit MadeUpPc(ReadinessFacts& facts)
        : _facts(facts)
    {
    }
    ReadinessFacts gather() override { return _facts; }

private:
    ReadinessFacts& _facts;
};

std::vector<json> eventsOf(ExamServerProcess& server, const char* code)
{
    std::vector<json> out;
    for (const json& d : server.diagnostics())
        if (d["event"] == code)
            out.push_back(d["body"]);
    return out;
}

} // namespace

TEST(ReadinessReport, TheCheckAndAChangeDuringTheExamReachTheServerWithTheReadinessId)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const Student andi = env.login(QStringLiteral("andi"), QStringLiteral("andi123"));
    ReadinessFacts facts;
    facts.cpuHypervisorBit = true;
    ReadinessService readiness(env.api, std::make_unique<MadeUpPc>(facts), ReadinessPolicy{});

    const ReadinessOutcome outcome = readiness.check();
    EXPECT_TRUE(outcome.warned());
    ASSERT_TRUE(runTask(readiness.report(outcome, QStringLiteral("exam_start"), 1, andi.id)));
    auto checks = eventsOf(server, diag::kReadinessCheck);
    ASSERT_EQ(checks.size(), 1u);
    const json& details = checks[0]["details"];
    EXPECT_EQ(details["readiness_id"], readiness.readinessId().toStdString());
    EXPECT_EQ(details["outcome"], "warn");
    EXPECT_EQ(details["quiz_id"], 1);
    EXPECT_EQ(details["items"][0]["item"], "virtual_machine");
    EXPECT_EQ(details["items"][0]["signals"][0]["name"], "cpuid_hypervisor");
    EXPECT_EQ(details["policy_source"], "default");

    // A remote-control program starts mid-exam: told, counted, reported at once; its going too.
    QSignalSpy alarms(&readiness, &ReadinessService::alarmed);
    readiness.startWatch(1, andi.id);
    facts.processes = {{4242, QStringLiteral("AnyDesk.exe"), {}}};
    readiness.watchOnce();
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(readiness.changeCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return eventsOf(server, diag::kReadinessChange).size() == 1; }));
    json change = eventsOf(server, diag::kReadinessChange)[0]["details"];
    EXPECT_EQ(change["readiness_id"], readiness.readinessId().toStdString());
    EXPECT_EQ(change["context"], "exam_watch");
    EXPECT_EQ(change["change_count"], 1);
    EXPECT_EQ(change["appeared"], json::array({"screen_tools/remote_control/AnyDesk.exe"}));

    readiness.watchOnce(); // nothing new: nothing sent
    facts.processes.clear();
    readiness.watchOnce();
    ASSERT_TRUE(spinUntil([&] { return eventsOf(server, diag::kReadinessChange).size() == 2; }));
    change = eventsOf(server, diag::kReadinessChange)[1]["details"];
    EXPECT_EQ(change["gone"], json::array({"screen_tools/remote_control/AnyDesk.exe"}));
    EXPECT_EQ(alarms.size(), 1); // a program going away is reported, not alarmed
    readiness.stopWatch();
    EXPECT_FALSE(readiness.watching());
}
