// ApiClient's stored address and its request headers, against a real database file and a real
// loopback server: which address is active after start-up decides where a student logs in.
#include "ApiClientFixture.h"
#include "support/FailingSecureStore.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

#include <QRegularExpression>
#include <sqlite3.h>

using namespace vexa;
using namespace vexa::test;

namespace {

// The tests seed and read this row directly, so the key has to be the one ApiClient itself uses.
// The same holds for the legacy key below, which names an entry in the secure store rather than a
// table row.
const QString kSetting = QStringLiteral("server_base_url");
const QString kLegacy = QStringLiteral("vexa_base_url");

// Gives the single-scenario tests a suite name of their own. The table of cases sits in a separate
// suite because GoogleTest does not allow TEST and TEST_F to share one.
class InitBaseUrl : public ApiClientFixture {};

// Where the address comes from at start-up: the settings table, else the legacy secure entry
// (moved into the table, normalised), else the machine's preset (used, never stored), else the
// default; a cloud address from any of them is dropped, a cloud preset kept aside for the login
// screen to show with its refusal. Each case starts from a fresh database and store.
TEST(InitBaseUrlCases, SettingLegacyEntryPresetOrDefault)
{
    // In the optional fields an empty optional means that no row or entry exists, which is not the
    // same as an empty string. With settingAfter it demands that start-up leaves no row behind.
    struct Case {
        const char* name;
        std::optional<QString> setting; // in the settings table before start-up
        std::optional<QString> legacy;  // in the legacy secure entry before start-up
        QString preset;                 // the machine's preset
        QString active;                 // empty: the default
        std::optional<QString> settingAfter;
        bool legacyKept;
        QString refusedPreset;
    };
    const QString lan = QStringLiteral("http://10.0.0.7:8000/api/vexa");
    const QString migrated = QStringLiteral("http://192.168.1.10:8000/api/vexa");
    const QString preset = QStringLiteral("10.20.30.40:8000");
    const QString presetUrl = QStringLiteral("http://10.20.30.40:8000/api/vexa");
    // The host is in capitals on purpose, so a cloud check that compares case-sensitively fails
    // the two rows that store it.
    const QString cloud = QStringLiteral("https://PELAGON.ID/api/vexa");
    const Case cases[] = {
        {"nothing stored keeps the default and writes nothing", {}, {}, {}, {}, {}, false, {}},
        {"stored address wins, legacy entry left alone", lan, QStringLiteral("10.9.9.9"), preset, lan, lan, true, {}},
        {"legacy address is migrated, normalised and deleted",
         {},
         QStringLiteral(" 192.168.1.10:8000/api/ "),
         preset,
         migrated,
         migrated,
         false,
         {}},
        {"cloud legacy value is deleted and dropped",
         {},
         QStringLiteral("https://sekolah.pelagon.id"),
         {},
         {},
         {},
         false,
         {}},
        {"stored cloud address is deleted, default kept", cloud, {}, {}, {}, {}, false, {}},
        {"the preset stands in for a missing address and is not stored", {}, {}, preset, presetUrl, {}, false, {}},
        {"the preset stands in for a deleted cloud address", cloud, {}, preset, presetUrl, {}, false, {}},
        {"a cloud preset is refused and kept aside",
         {},
         {},
         QStringLiteral(" sekolah.pelagon.id:8000 "),
         {},
         {},
         false,
         QStringLiteral("sekolah.pelagon.id:8000")},
    };
    // Parts is built anew inside the loop, so each case gets its own database and store, and its
    // constructor and destructor put the active address back to the default in between.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiClientFixture::Parts parts;
        // The refused preset is process-wide and Parts does not reset it. Starting from a stale
        // value proves that start-up replaces it, even in the cases that expect it to end up
        // empty.
        AppConfig::setRefusedPreset(QStringLiteral("left over"));
        if (c.setting)
            runTask(parts.database.setSetting(kSetting, *c.setting));
        if (c.legacy)
            parts.store->entries().insert(kLegacy, *c.legacy);
        // The preset has to be set before initBaseUrl, which is where the address is chosen.
        parts.api.setServerPreset(c.preset);
        runTask(parts.api.initBaseUrl());
        const QString active = c.active.isEmpty() ? AppConfig::defaultBaseUrl() : c.active;
        // The address is held in two places, AppConfig and the HTTP client, and start-up must
        // leave both the same.
        EXPECT_EQ(AppConfig::activeBaseUrl(), active);
        EXPECT_EQ(parts.api.http().baseUrl(), active);
        EXPECT_EQ(runTask(parts.database.getSetting(kSetting)), c.settingAfter);
        EXPECT_EQ(parts.store->entries().contains(kLegacy), c.legacyKept);
        EXPECT_EQ(AppConfig::refusedPreset(), c.refusedPreset);
    }
    // Parts restores only the active address, so the last case's refused preset is cleared by hand
    // to keep it out of later tests.
    AppConfig::setRefusedPreset({});
}

// A secure store that cannot be reached at all.
std::shared_ptr<FailingSecureStore> brokenStore()
{
    auto store = std::make_shared<FailingSecureStore>();
    store->failEverything = true;
    return store;
}

TEST_F(InitBaseUrl, UnreadableLegacyStoreCountsAsNoLegacyAddress)
{
    // Only the secure store is broken. The fixture's database still works and holds no address, so
    // start-up has to go on to the legacy lookup, absorb its failure and end at the default.
    SecureStorageService brokenStorage(brokenStore());
    ApiClient client(database, brokenStorage);
    EXPECT_NO_THROW(runTask(client.initBaseUrl()));
    EXPECT_EQ(AppConfig::activeBaseUrl(), AppConfig::defaultBaseUrl());
}

TEST_F(InitBaseUrl, DatabaseFailurePropagates)
{
    // Opening with WriteOnly truncates the file, and 2048 bytes of 'z' leave no SQLite header to
    // recognise. Unlike an unreadable legacy store, this failure must reach the caller.
    const QString path = database.filePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'z'));
    f.close();
    EXPECT_THROW(runTask(api.initBaseUrl()), DatabaseError);
}

class UpdateBaseUrl : public ApiClientFixture {};

TEST_F(UpdateBaseUrl, StoresTheNormalizedAddressAndUsesItForTheNextRequest)
{
    ScriptableHttpServer server;
    server.reply("GET", "/api/vexa/ujian", {200, "[]"});
    runTask(api.updateBaseUrl(server.url().mid(7) + QStringLiteral("/api")));
    EXPECT_EQ(AppConfig::activeBaseUrl(), server.url() + QStringLiteral("/api/vexa"));
    EXPECT_EQ(runTask(database.getSetting(kSetting)), server.url() + QStringLiteral("/api/vexa"));
    EXPECT_EQ(runTask(api.http().get(QStringLiteral("/ujian"))).status, 200);
    // ASSERT rather than EXPECT, because the next line indexes the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/vexa/ujian");
    // The local server is destroyed before the fixture's Parts, whose own drop would come too late
    // to keep the server from waiting on this connection.
    api.http().dropIdleConnections();
}

TEST_F(UpdateBaseUrl, CloudAddressIsRefusedAndNothingChanges)
{
    // A non-default address is put in place first; otherwise "nothing changes" could not be told
    // from a reset to the default.
    runTask(api.updateBaseUrl(QStringLiteral("10.0.0.3")));
    try {
        runTask(api.updateBaseUrl(QStringLiteral("app.pelagon.id:443")));
        FAIL() << "a cloud address was accepted";
    } catch (const InvalidServerAddress& e) {
        EXPECT_EQ(e.message(), ApiClient::cloudRefusalMessage());
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("VEXA Client tidak terhubung langsung ke Pelagon.")));
    }
    EXPECT_EQ(AppConfig::activeBaseUrl(), QStringLiteral("http://10.0.0.3/api/vexa"));
    EXPECT_EQ(runTask(database.getSetting(kSetting)), QStringLiteral("http://10.0.0.3/api/vexa"));
}

class RequestHeaders : public ApiClientFixture {
protected:
    void SetUp() override
    {
        server.reply("GET", "/api/vexa/ujian/5/status", {200, "{}"});
        api.http().setBaseUrl(server.url() + QStringLiteral("/api/vexa"));
    }
    // Clears earlier requests so that the one returned belongs to this call. ASSERT cannot be used
    // in a function that returns a value, hence the empty record when nothing arrived.
    RecordedRequest send(HttpHeaders extra = {})
    {
        server.clearRequests();
        runTask(api.http().get(QStringLiteral("/ujian/5/status"), {}, std::move(extra)));
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
    ScriptableHttpServer server;
};

TEST_F(RequestHeaders, TokenFormsAsStoredAndDeviceIdAlways)
{
    const struct {
        const char* stored; // nullptr: no entry
        const char* token;  // expected bare token, nullptr: no token headers
    } cases[] = {
        {nullptr, nullptr},
        {"   ", nullptr},
        {"", nullptr},
        {"abc123", "abc123"},
        {"  BeArEr   abc123 \n", "abc123"},
        {"Bearer xyz", "xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<none>");
        store->entries().remove(QStringLiteral("vexa_auth_token"));
        if (c.stored)
            store->entries().insert(QStringLiteral("vexa_auth_token"), QString::fromUtf8(c.stored));
        // Drops the token held from the previous case so that the store is read again. Without it
        // "abc123" would still be sent when the store already says "Bearer xyz".
        api.setAuthToken(std::nullopt);
        const RecordedRequest r = send();
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("X-Device-Id").size(), 36u);
        if (!c.token) {
            for (const char* h :
                 {"Authorization", "X-Authorization", "X-Forwarded-Authorization", "X-Auth-Token", "X-API-TOKEN"})
                EXPECT_EQ(r.header(h), "") << h;
            continue;
        }
        // The scheme is always sent in one spelling, whatever was stored: "  BeArEr   abc123 \n"
        // goes out as "Bearer abc123", and bare as "abc123" in the last two headers.
        const std::string bearer = std::string("Bearer ") + c.token;
        EXPECT_EQ(r.header("Authorization"), bearer);
        EXPECT_EQ(r.header("X-Authorization"), bearer);
        EXPECT_EQ(r.header("X-Forwarded-Authorization"), bearer);
        EXPECT_EQ(r.header("X-Auth-Token"), c.token);
        EXPECT_EQ(r.header("X-API-TOKEN"), c.token);
    }
}

TEST_F(RequestHeaders, HeldTokenWinsUntilClearedThenTheStoreIsReadAgain)
{
    store->entries().insert(QStringLiteral("vexa_auth_token"), QStringLiteral("stored"));
    api.setAuthToken(QStringLiteral("  held  "));
    EXPECT_EQ(send().header("X-Auth-Token"), "held");
    api.setAuthToken(std::nullopt);
    EXPECT_EQ(send().header("X-Auth-Token"), "stored");
    // The store's value is now held: a later change in the store does not displace it.
    store->entries().insert(QStringLiteral("vexa_auth_token"), QStringLiteral("newer"));
    EXPECT_EQ(send().header("X-Auth-Token"), "stored");
}

TEST_F(RequestHeaders, ExamHeadersAddTheExamTokenAndOverrideCaseInsensitively)
{
    store->entries().insert(QStringLiteral("vexa_auth_token"), QStringLiteral("tok"));
    HttpHeaders extra = ApiClient::examHeaders(QStringLiteral("exam-77"));
    // The name differs from the client's own header only in case, and the client's token must win
    // over the caller's value.
    extra.set("x-auth-token", QByteArray("spoof"));
    const RecordedRequest r = send(extra);
    EXPECT_EQ(r.header("X-Exam-Token"), "exam-77");
    EXPECT_EQ(r.header("X-Auth-Token"), "tok");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    // Looking a header up by name would not reveal a second one, so matching names are counted;
    // each comparison adds 0 or 1.
    int authTokenHeaders = 0;
    for (const auto& [name, value] : r.headers)
        authTokenHeaders += QByteArray::fromStdString(name).compare("X-Auth-Token", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(authTokenHeaders, 1);
    // The device id is created once and kept.
    EXPECT_EQ(send().header("X-Device-Id"), r.header("X-Device-Id"));
    EXPECT_EQ(store->entries().value(QStringLiteral("vexa_device_id")).toStdString(), r.header("X-Device-Id"));
}

TEST_F(RequestHeaders, SecureStoreFailureFailsTheRequestBeforeAnythingIsSent)
{
    SecureStorageService brokenStorage(brokenStore());
    ApiClient client(database, brokenStorage);
    // The address is valid and the path has a scripted reply, so only the secure store can make
    // this request fail.
    client.http().setBaseUrl(server.url() + QStringLiteral("/api/vexa"));
    server.clearRequests();
    EXPECT_THROW(runTask(client.http().get(QStringLiteral("/ujian/5/status"))), SecureStoreError);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
