// The probe and the diagnostic report against the reference exam server program, with the
// faults its admin port injects: what a school's real server does on the wire.
#include "ApiClientFixture.h"
#include "services/DiagnosticEvents.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

using namespace vexa;
using namespace vexa::test;

namespace {

class ReferenceServer : public ApiClientFixture {
protected:
    QString root() const { return QString::fromStdString(server.rootUrl()); }
    ServerCheckResult probe(const QString& address) { return runTask(api.checkLumoraServer(address)); }
    QString unreachable() const
    {
        return QStringLiteral("Server Lumora di %1 tidak dapat dihubungi. Periksa alamat IP, port, dan jaringan LAN.")
            .arg(root());
    }
    ExamServerProcess server;
};

TEST_F(ReferenceServer, ProbeOutcomes)
{
    // Typed the way a teacher would: no scheme, trailing slash.
    const QString typed = root().mid(7) + QStringLiteral("/");
    ServerCheckResult r = probe(typed);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Terhubung ke server Lumora (%1).").arg(root()));

    const auto statusFault = server.setFault(ExamServerProcess::statusFault("/api/ping", 404, {{"message", "x"}}));
    r = probe(typed);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Alamat %1 merespons HTTP 404, bukan server Lumora.").arg(root()));
    server.removeFault(statusFault);

    for (const auto& fault : {ExamServerProcess::dropFault("/api/ping"), ExamServerProcess::stallFault("/api/ping")}) {
        SCOPED_TRACE(fault.dump());
        const auto id = server.setFault(fault);
        r = probe(typed);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, unreachable());
        server.removeFault(id);
    }
    EXPECT_TRUE(probe(typed).success);
}

TEST_F(ReferenceServer, DiagnosticReportIsRecordedWithItsDeviceId)
{
    api.http().setBaseUrl(QString::fromStdString(server.baseUrl()));
    nlohmann::ordered_json details = {{"count", 0}, {"note", "uji"}};
    EXPECT_TRUE(runTask(api.sendDiagnosticLog(QString::fromLatin1(diag::kExamListEmpty), details,
                                              QString::fromLatin1(diag::kExamListEmptyMessage))));
    const auto recorded = server.diagnostics();
    ASSERT_FALSE(recorded.empty()) << recorded.dump();
    const std::string text = recorded.dump();
    EXPECT_NE(text.find("VEXA_EXAM_LIST_EMPTY"), std::string::npos) << text;
    EXPECT_NE(text.find(store->entries().value(QStringLiteral("vexa_device_id")).toStdString()), std::string::npos);

    server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/diagnostics/log"), 500));
    ConsoleCapture console;
    EXPECT_FALSE(runTask(api.sendDiagnosticLog(QString::fromLatin1(diag::kExamListEmpty))));
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("[VEXA DIAGNOSTIC] Gagal mengirim log ke server: ")));
}

TEST(ReferenceServerTls, SelfSignedServerIsUnreachableForTheProbe)
{
    TempDataDir certDir;
    const CertFiles cert = makeSelfSignedCert(certDir.path());
    ExamServerProcess server(ExamServerProcess::Options{cert.certPath, cert.keyPath, {}});
    TempDataDir dir;
    AppDatabase database(dir.path());
    SecureStorageService storage(std::make_shared<MemorySecureStore>());
    ApiClient api(database, storage);
    const QString root = QString::fromStdString(server.rootUrl());
    ASSERT_TRUE(root.startsWith(QStringLiteral("https://")));
    const ServerCheckResult r = runTask(api.checkLumoraServer(root));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Server Lumora di %1 tidak dapat dihubungi. Periksa alamat IP, port, dan "
                                        "jaringan LAN.")
                             .arg(root));
}

} // namespace
