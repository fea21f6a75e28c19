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

namespace {

// Logs Andi in on the server with a plain request and hands the bearer token to the client.
void logInAndi(ApiClient& api, const ExamServerProcess& server)
{
    api.http().setBaseUrl(QString::fromStdString(server.baseUrl()));
    const HttpResponse login = runTask(api.http().post(
        QStringLiteral("/auth/login"), nlohmann::ordered_json{{"username", "andi"}, {"password", "andi123"}}));
    api.setAuthToken(QString::fromStdString(login.body["token"].get<std::string>()));
}

} // namespace

// A redirect carries the standing headers (the bearer token among them) to its target, so only
// one to the server's own host is followed; one elsewhere is reported as the server's answer and
// nothing reaches the other host.
TEST_F(ReferenceServer, RedirectsAreFollowedOnTheServersHostOnly)
{
    logInAndi(api, server);
    const std::string own = "127.0.0.1:" + std::to_string(server.port());
    const std::string other = "localhost:" + std::to_string(server.port()); // the same port, another host
    const struct {
        std::string location;
        bool followed;
    } cases[] = {
        {"/api/vexa/ujian?quiz_type=ujian&hop=relative", true},
        {"http://" + own + "/api/vexa/ujian?quiz_type=ujian&hop=absolute", true},
        {"http://" + other + "/api/vexa/ujian?quiz_type=ujian&hop=elsewhere", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        auto fault = ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian"), 302, "");
        fault["headers"] = {{"Location", c.location}};
        fault["count"] = 1;
        server.setFault(fault);
        try {
            const HttpResponse list = runTask(
                api.http().get(QStringLiteral("/ujian"), {{QStringLiteral("quiz_type"), QStringLiteral("ujian")}}));
            EXPECT_TRUE(c.followed);
            EXPECT_TRUE(list.body["data"].is_array()) << list.body.dump();
        } catch (const HttpError& e) {
            EXPECT_FALSE(c.followed) << e.toString().toStdString();
            EXPECT_EQ(e.kind(), HttpErrorKind::BadResponse);
            EXPECT_EQ(e.status(), 302);
            EXPECT_TRUE(e.message().contains(QStringLiteral("localhost"))) << e.message().toStdString();
        }
        server.clearFaults();
    }
    const std::string received = server.requests().dump();
    EXPECT_NE(received.find("relative"), std::string::npos);
    EXPECT_NE(received.find("absolute"), std::string::npos);
    EXPECT_EQ(received.find("elsewhere"), std::string::npos) << received;
}

// An answer body larger than the cap is not read: the caller gets its own kind of failure.
TEST_F(ReferenceServer, AnswerBodyOverTheCapIsNotRead)
{
    logInAndi(api, server);
    // The server takes a while to write 8 MiB on a loaded machine; the cap, not a time-out, must end it.
    api.http().setTimeouts({std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::seconds(60)});
    const std::string filler(static_cast<std::size_t>(HttpClient::kMaxBodyBytes), 'x');
    server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian"), 200,
                                                   {{"data", nlohmann::ordered_json::array()}, {"filler", filler}}));
    try {
        runTask(api.http().get(QStringLiteral("/ujian")), 120000);
        FAIL() << "a body over the cap was read";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::ResponseTooLarge) << e.toString().toStdString();
        EXPECT_FALSE(e.response());
    }
    server.clearFaults();
    EXPECT_TRUE(
        runTask(api.http().get(QStringLiteral("/ujian"))).body["data"].is_array()); // the client goes on as before
}
