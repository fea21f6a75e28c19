// Diagnostic reports: true only for 200, never an exception, and the console line exactly when
// the report failed.
#include "ApiClientFixture.h"
#include "services/DiagnosticEvents.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

#include <QSysInfo>

using namespace vexa;
using namespace vexa::test;

namespace {

// Sends diagnostic reports to a loopback server and checks the JSON and headers that arrive, the
// boolean the caller gets, and the line captured from the console. SetUp points the client at the
// scriptable server, so a test scripts a reply, runs the coroutine to its end with runTask and
// reads back the recorded requests. The unreachable-server test replaces that base URL in its own
// body. The last test does without the fixture and checks only the table of event codes.
class DiagnosticLog : public ApiClientFixture {
protected:
    void SetUp() override { api.http().setBaseUrl(server.url() + QStringLiteral("/api/vexa")); }
    ScriptableHttpServer server;
};

TEST_F(DiagnosticLog, BodyKeysInOrderWithDefaults)
{
    server.reply("POST", "/api/vexa/diagnostics/log", {200, R"({"ok":true})"});
    // Stored before the first send, because that request is expected to carry it as a bearer
    // header.
    store->entries().insert(QStringLiteral("vexa_auth_token"), QStringLiteral("tok"));
    ConsoleCapture console;
    EXPECT_TRUE(runTask(api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraInitStart))));
    nlohmann::ordered_json details = {{"quiz_id", 3}, {"exams", {1, 2}}};
    EXPECT_TRUE(runTask(api.sendDiagnosticLog(QString::fromLatin1(diag::kExamStartParseError), details,
                                              QStringLiteral("boom"), QStringLiteral("#0 main"))));
    EXPECT_TRUE(console.lines().isEmpty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // ordered_json keeps the keys as they stood in the text; plain json would sort them, and the
    // order check below would prove nothing.
    const auto first = nlohmann::ordered_json::parse(requests[0].body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : first.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"event", "device_id", "os", "details", "error_message", "stack_trace"}));
    EXPECT_EQ(first["event"], "CAMERA_INIT_START");
    EXPECT_EQ(first["device_id"], store->entries().value(QStringLiteral("vexa_device_id")).toStdString());
    EXPECT_EQ(first["os"], QSysInfo::prettyProductName().toStdString());
    // Details left out arrive as an empty object, while the two texts left out arrive as null.
    EXPECT_EQ(first["details"], nlohmann::ordered_json::object());
    EXPECT_TRUE(first["error_message"].is_null());
    EXPECT_TRUE(first["stack_trace"].is_null());
    EXPECT_EQ(requests[0].header("X-Device-Id"), first["device_id"].get<std::string>());
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");

    const auto second = nlohmann::ordered_json::parse(requests[1].body);
    EXPECT_EQ(second["details"], details);
    EXPECT_EQ(second["error_message"], "boom");
    EXPECT_EQ(second["stack_trace"], "#0 main");
}

TEST_F(DiagnosticLog, OutcomesAndConsoleLine)
{
    const QString prefix = QStringLiteral("[VEXA DIAGNOSTIC] Gagal mengirim log ke server: ");
    // The flags are separate because 201 and 204 give false without a console line, while 500 and
    // 404 give false with one.
    const struct {
        int status;
        bool accepted;
        bool consoleLine;
    } cases[] = {{200, true, false}, {201, false, false}, {204, false, false}, {500, false, true}, {404, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.reply("POST", "/api/vexa/diagnostics/log", {c.status, "{}"});
        // A new capture for each status, so a line from an earlier round cannot count towards this
        // one.
        ConsoleCapture console;
        EXPECT_EQ(runTask(api.sendDiagnosticLog(QString::fromLatin1(diag::kManualDiagnosticReport))), c.accepted);
        if (c.consoleLine) {
            ASSERT_EQ(console.lines().size(), 1);
            EXPECT_TRUE(console.lines()[0].startsWith(prefix)) << console.lines()[0].toStdString();
            EXPECT_TRUE(console.lines()[0].contains(QString::number(c.status)));
        } else {
            EXPECT_TRUE(console.lines().isEmpty());
        }
    }
}

TEST_F(DiagnosticLog, UnreachableServerGivesFalseAndTheLineWithoutTheToken)
{
    api.http().setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api/vexa").arg(unusedLoopbackPort()));
    store->entries().insert(QStringLiteral("vexa_auth_token"), QStringLiteral("sangat-rahasia-123"));
    ConsoleCapture console;
    EXPECT_FALSE(runTask(api.sendDiagnosticLog(QString::fromLatin1(diag::kExamListHttpError))));
    // Asserted, not just expected, because the checks below index the first line.
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("[VEXA DIAGNOSTIC] Gagal mengirim log ke server: ")));
    EXPECT_TRUE(console.lines()[0].contains(QStringLiteral("connection error")));
    // Looks for part of the token only, so a shortened token in the line would fail too.
    EXPECT_FALSE(console.lines()[0].contains(QStringLiteral("sangat-rahasia")));
}

TEST(DiagnosticEvents, CatalogueCodesAreUpperSnakeWithTheirPrefix)
{
    QSet<QString> seen;
    for (const char* code : diag::kAllEvents) {
        const QString c = QString::fromLatin1(code);
        EXPECT_TRUE(c.startsWith(QStringLiteral("VEXA_")) || c.startsWith(QStringLiteral("CAMERA_"))) << code;
        EXPECT_EQ(c, c.toUpper()) << code;
        seen.insert(c);
    }
    // The set drops duplicates, so equal sizes mean that no code is listed twice.
    EXPECT_EQ(seen.size(), static_cast<qsizetype>(std::size(diag::kAllEvents)));
}

} // namespace
