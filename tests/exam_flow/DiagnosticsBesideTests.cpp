// Diagnostic reports go beside the flows they describe: with the diagnostics endpoint holding
// every request, a login, a list load and an exam start each end while their reports are still
// held, and no more than a bounded number wait.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;

TEST(DiagnosticsBeside, AStalledDiagnosticsEndpointHoldsUpNoLoginListOrExamStart)
{
    ExamServerProcess server;
    FlowEnv env(server.baseUrl());
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/diagnostics/log")));

    const AuthResult login = runTask(env.auth().login(QStringLiteral("budi"), QStringLiteral("budi123")));
    ASSERT_TRUE(login.success);
    ASSERT_TRUE(login.student.has_value());
    const Student budi = *login.student;
    // The login's report is still held by the server: the login did not wait for it.
    EXPECT_GE(env.api.diagnosticsInFlight(), 1);

    ExamListProvider list(env.listServices());
    runTask(list.load(budi.id, budi));
    EXPECT_FALSE(list.errorMessage().has_value()) << list.errorMessage()->toStdString();
    EXPECT_FALSE(list.exams().empty());

    ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
    ASSERT_TRUE(runTask(engine.start(budi.id, 1, QStringLiteral("UAS"), budi)));
    engine.dispose();

    // Login, list and start each posted a report; the first is held, the others wait behind it.
    ASSERT_TRUE(spinUntil([&] { return faultHits(server, stall) >= 1; }));
    EXPECT_EQ(faultHits(server, stall), 1);
    EXPECT_GE(env.api.diagnosticsInFlight(), 3);
    // Bounded: reports posted beyond the bound are left out, not piled up.
    for (int i = 0; i < 2 * ApiClient::kDiagnosticsQueued; ++i)
        env.api.postDiagnostic(QStringLiteral("VEXA_MANUAL_DIAGNOSTIC_REPORT"));
    EXPECT_EQ(env.api.diagnosticsInFlight(), ApiClient::kDiagnosticsQueued);

    // Once the endpoint answers again, every report held gets its answer.
    server.removeFault(stall);
    EXPECT_TRUE(spinUntil([&] { return env.api.diagnosticsInFlight() == 0; }, 20000));
}
