// The probe that the login screen runs before adopting an address: every outcome and its exact
// message, against a real loopback server and real faults.
#include "ApiClientFixture.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

using namespace vexa;
using namespace vexa::test;

namespace {

// Adds nothing to the fixture. It gives these tests their own suite name, while `api` and `store`
// come from the base.
class ServerProbe : public ApiClientFixture {};

TEST_F(ServerProbe, PingAnswersDecideWhetherALumoraServerIsThere)
{
    ScriptableHttpServer server;
    const QString root = server.url();
    const QString connected = QStringLiteral("Terhubung ke server Lumora (%1).").arg(root);
    const QString notLumora = QStringLiteral("Alamat %1 merespons, tetapi bukan server Lumora.").arg(root);
    // The accepted rows show the rule: "lumora" counts in any letter case, inside a longer name,
    // in either field and even within a nested object, and it wins when "pelagon" is named too.
    // The body must still be a JSON object, so plain text and an array holding the same word are
    // turned down.
    const struct {
        int status;
        const char* body;
        const char* contentType;
        QString message;
        bool success;
    } cases[] = {
        {200, R"({"server":"Lumora Exam Server","app":null})", "application/json", connected, true},
        {200, R"({"server":null,"app":"ujian-LUMORA-v2"})", "application/json", connected, true},
        {200, R"({"server":"pelagon","app":"lumora"})", "application/json", connected, true},
        {200, R"({"app":"Pelagon Cloud"})", "application/json", ApiClient::cloudRefusalMessage(), false},
        {200, R"({"server":"nginx","app":"wordpress"})", "application/json", notLumora, false},
        {200, R"({"server":{"name":"lumora"}})", "application/json", connected, true},
        {200, "lumora", "text/plain", notLumora, false},
        {200, R"(["lumora"])", "application/json", notLumora, false},
        {204, "", "application/json", notLumora, false},
        {404, R"({"message":"Not found"})", "application/json",
         QStringLiteral("Alamat %1 merespons HTTP 404, bukan server Lumora.").arg(root), false},
        {503, "down", "text/plain", QStringLiteral("Alamat %1 merespons HTTP 503, bukan server Lumora.").arg(root),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each round replaces the answer for the same path on one server. Clearing the log
        // afterwards lets the count below mean this case alone.
        server.reply("GET", "/api/ping", {c.status, c.body, c.contentType});
        server.clearRequests();
        const ServerCheckResult result = runTask(api.checkLumoraServer(root.mid(7) + QStringLiteral("/api/vexa/")));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.message, c.message);
        // Exactly one request, so no retry. This is an ASSERT because the next lines index the
        // first entry.
        ASSERT_EQ(server.requests().size(), 1u);
        // The probe carries neither token nor device id.
        EXPECT_EQ(server.requests()[0].header("X-Device-Id"), "");
        EXPECT_EQ(server.requests()[0].header("Authorization"), "");
        EXPECT_EQ(server.requests()[0].header("Accept"), "application/json");
    }
    // The probe never changes the active address.
    EXPECT_EQ(AppConfig::activeBaseUrl(), AppConfig::defaultBaseUrl());
}

// Nobody listening, a connection that is never answered, one closed at once and a name that cannot
// resolve all have to end in the same message. The expected text goes through `serverRoot`, since
// the first address has no scheme and the message shows the converted form.
TEST_F(ServerProbe, UnreachableAddressesGiveTheLanHint)
{
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(unusedLoopbackPort());
    RawFaultListener hang(RawFaultListener::Mode::AcceptAndHang);
    RawFaultListener drop(RawFaultListener::Mode::AcceptAndClose);
    for (const QString& address :
         {refused, hang.url(), drop.url(), QStringLiteral("http://nama-yang-tidak-ada.invalid")}) {
        SCOPED_TRACE(address.toStdString());
        const ServerCheckResult result = runTask(api.checkLumoraServer(address));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, QStringLiteral("Server Lumora di %1 tidak dapat dihubungi. Periksa alamat IP, port, "
                                                 "dan jaringan LAN.")
                                      .arg(AppConfig::serverRoot(address)));
    }
}

TEST_F(ServerProbe, BlankAndCloudAddressesSendNothing)
{
    ScriptableHttpServer server;
    // One known entry is planted so that the count at the end can reveal an added or a removed
    // key.
    store->entries().insert(QStringLiteral("vexa_auth_token"), QStringLiteral("tok"));
    // Spaces, tabs and line breaks alone count as blank, just like the empty string.
    for (const char* blank : {"", "   ", "\t\n"}) {
        const ServerCheckResult r = runTask(api.checkLumoraServer(QString::fromUtf8(blank)));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, QStringLiteral("Alamat IP server Lumora wajib diisi."));
    }
    // The second address shows that a subdomain, capitals, a port and a path do not get a cloud
    // host past the refusal.
    for (const char* cloud : {"pelagon.id", "https://Sekolah.Pelagon.ID:8443/api"}) {
        const ServerCheckResult r = runTask(api.checkLumoraServer(QString::fromUtf8(cloud)), 2000);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, ApiClient::cloudRefusalMessage());
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(store->entries().size() == 1) << "the probe touched the secure store";
}

} // namespace
