#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/AuthProvider.h"
#include "services/ApiClient.h"
#include "services/AuthService.h"
#include "services/HttpTypes.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"
#include "support/ExamServerProcess.h"
#include "support/FailingSecureStore.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"
#include "support/TempDataDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

// The tests seed and read the store under these names directly, so they have to match the names
// the storage service writes.
constexpr auto kTokenKey = "vexa_auth_token";
constexpr auto kProfileKey = "vexa_student_profile";

// A client and auth layer over a real database file and an in-memory secure store, pointed at
// `baseUrl`.
struct AuthStack {
    // The body runs once all members are built, so the address is in place before a test can send
    // its first request.
    explicit AuthStack(const QString& baseUrl) { api.http().setBaseUrl(baseUrl); }
    // Goes around SecureStorageService to what is really stored. A missing entry and a stored
    // empty token both read as an empty string here; has() tells them apart.
    QString token() const { return store->entries.value(QString::fromLatin1(kTokenKey)); }
    bool has(const char* key) const { return store->entries.contains(QString::fromLatin1(key)); }

    // The order of the members matters: each is built from ones above it, and they are destroyed
    // in reverse, so the provider goes before the service, the client, the store and the folder
    // under it.
    TempDataDir dir;
    AppDatabase database{dir.path()};
    // Shared, because the storage service takes a shared pointer while the tests keep this one to
    // seed entries, read them back and choose a key that fails.
    std::shared_ptr<FailingSecureStore> store = std::make_shared<FailingSecureStore>();
    SecureStorageService storage{store};
    // One and a half seconds for each limit keeps the cases that stall on purpose short.
    HttpTimeouts timeouts{std::chrono::milliseconds(1500), std::chrono::milliseconds(1500),
                          std::chrono::milliseconds(1500)};
    ApiClient api{database, storage, timeouts};
    AuthService auth{api, storage};
    AuthProvider provider{auth};
};

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives the body of the newest diagnostic the server received. The body may be JSON itself or a
// string holding JSON text; the string is parsed, so callers can index the result the same way in
// both cases.
Json lastDiagnosticBody(ExamServerProcess& server)
{
    const Json all = server.diagnostics();
    // No report yet gives a JSON null, which fails the caller's is_object() check instead of
    // reading the back of an empty list.
    if (all.empty())
        return nullptr;
    // A reference into `all`, which therefore has to stay a named local; the return copies the
    // value out. On a const value operator[] adds no missing key, so the entry must have a body.
    const Json& body = all.back()["body"];
    return body.is_string() ? Json::parse(body.get<std::string>()) : body;
}

} // namespace

class AuthAgainstExamServer : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so faults and diagnostics of one test
    // do not reach the next.
    ExamServerProcess server;
    // Declared after the server because it needs the server's address, and so also destroyed
    // before it.
    AuthStack stack{q(server.baseUrl())};
};

TEST_F(AuthAgainstExamServer, BothLoginsStoreTokenThenProfileAndReport)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>(AuthProvider&)> login;
    };
    const Case cases[] = {
        {"user name",
         [](AuthProvider& p) {
             return p.login(QStringLiteral("andi"), QStringLiteral("andi123"));
         }},
        {"NIS",
         [](AuthProvider& p) {
             return p.login(QStringLiteral("2024001"), QStringLiteral("andi123"));
         }},
        {"card code, padded",
         [](AuthProvider& p) {
             return p.loginQr(QStringLiteral("  VX-CARD-0101\n"));
         }},
        {"NISN",
         [](AuthProvider& p) {
             return p.loginQr(QStringLiteral("0061234501"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthStack fresh{q(server.baseUrl())};
        QSignalSpy changed(&fresh.provider, &AuthProvider::changed);
        ASSERT_TRUE(runTask(c.login(fresh.provider)));
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(fresh.provider.status(), AuthStatus::authenticated);
        EXPECT_FALSE(fresh.provider.isLoading());
        ASSERT_TRUE(fresh.provider.student());
        const Student& s = *fresh.provider.student();
        EXPECT_EQ(s.nis, QStringLiteral("2024001"));
        EXPECT_EQ(s.className, QStringLiteral("XII IPA 1"));

        const QString token = fresh.token();
        ASSERT_FALSE(token.isEmpty());
        EXPECT_EQ(token, token.trimmed());
        EXPECT_EQ(
            Student::fromJson(Json::parse(fresh.store->entries.value(QString::fromLatin1(kProfileKey)).toStdString())),
            s);

        // The report goes beside the login.
        ASSERT_TRUE(spinUntil([&] { return fresh.api.diagnosticsInFlight() == 0; }));
        const Json event = lastDiagnosticBody(server);
        ASSERT_TRUE(event.is_object());
        EXPECT_EQ(event["event"], "VEXA_AUTH_LOGIN_SUCCESS");
        const Json& details = event["details"];
        EXPECT_EQ(details["student_id"], s.id);
        EXPECT_EQ(details["nis"], "2024001");
        EXPECT_EQ(details["token_length"], token.size());
        EXPECT_EQ(q(details["token_preview"].get<std::string>()), token.left(8) + QStringLiteral("..."));
        // The token itself never reaches the report.
        EXPECT_EQ(event.dump().find(token.toStdString()), std::string::npos);
    }
}

// A refused or broken login must show the right text and leave the stored session as it was.
TEST_F(AuthAgainstExamServer, ServerRefusalsShowTheServersOwnWords)
{
    struct Case {
        const char* name;
        Json fault;
        QString expected;
    };
    const std::string login = ExamServerProcess::apiPath("/auth/login");
    // A text in "message" is shown as it is, otherwise the first string of the first entry in
    // "errors", otherwise the general login text. Order counts: "username" stands before
    // "password", and an object sorted by key would show "y" instead. In the third case the first
    // entry is no list, and "d" from the later one is not used. An HTML page is still an answer
    // and gets the general text; no answer at all gets the connection text.
    const Case cases[] = {
        {"message", ExamServerProcess::statusFault(login, 401, Json::parse(R"({"message": "Akun dinonaktifkan."})")),
         QStringLiteral("Akun dinonaktifkan.")},
        {"errors only",
         ExamServerProcess::statusFault(
             login, 422,
             Json::parse(R"({"errors": {"username": ["Nama pengguna wajib diisi.", "x"], "password": ["y"]}})")),
         QStringLiteral("Nama pengguna wajib diisi.")},
        {"message not text, errors first entry not a list",
         ExamServerProcess::statusFault(login, 422, Json::parse(R"({"message": 5, "errors": {"a": "b", "c": ["d"]}})")),
         QStringLiteral("Login gagal. Silakan coba lagi.")},
        {"empty errors", ExamServerProcess::statusFault(login, 422, Json::parse(R"({"errors": {}})")),
         QStringLiteral("Login gagal. Silakan coba lagi.")},
        {"HTML error page", ExamServerProcess::statusFault(login, 500, "<h1>Server Error</h1>"),
         QStringLiteral("Login gagal. Silakan coba lagi.")},
        {"receive time-out", ExamServerProcess::stallFault(login),
         QStringLiteral("Tidak dapat terhubung ke server. Periksa koneksi internet Anda.")},
        {"dropped connection", ExamServerProcess::dropFault(login),
         QStringLiteral("Tidak dapat terhubung ke server. Periksa koneksi internet Anda.")},
    };
    // A session from before must survive every failed attempt.
    stack.store->entries.insert(QString::fromLatin1(kTokenKey), QStringLiteral("old-token"));
    // Compared character by character after each attempt, so a rewrite with other spacing or
    // fields would show as well.
    stack.store->entries.insert(QString::fromLatin1(kProfileKey), QStringLiteral("{\"id\": 1}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = server.setFault(c.fault);
        EXPECT_FALSE(runTask(stack.provider.login(QStringLiteral("andi"), QStringLiteral("andi123"))));
        // Taken away before the checks, so the next case and the wrong password after the loop do
        // not run into it.
        server.removeFault(id);
        EXPECT_EQ(stack.provider.errorMessage(), c.expected);
        EXPECT_FALSE(stack.provider.isLoading());
        // A failed login does not decide the session: the status stays as it was before any
        // restore.
        EXPECT_EQ(stack.provider.status(), AuthStatus::unknown);
        EXPECT_EQ(stack.token(), QStringLiteral("old-token"));
        EXPECT_EQ(stack.store->entries.value(QString::fromLatin1(kProfileKey)), QStringLiteral("{\"id\": 1}"));
    }
    // No fault is set now, so the server itself turns the password down. Its exact words are its
    // own affair; they only have to be there and differ from the general text.
    EXPECT_FALSE(runTask(stack.provider.login(QStringLiteral("andi"), QStringLiteral("salah"))));
    ASSERT_TRUE(stack.provider.errorMessage());
    EXPECT_FALSE(stack.provider.errorMessage()->isEmpty());
    EXPECT_NE(*stack.provider.errorMessage(), QStringLiteral("Login gagal. Silakan coba lagi."));
}

// Each block has a peer and a stack of its own, so no error text carries over from one fault to
// the next.
TEST(AuthTransport, ConnectionFaultsGiveTheConnectionText)
{
    const QString connection = QStringLiteral("Tidak dapat terhubung ke server. Periksa koneksi internet Anda.");
    {
        SCOPED_TRACE("connection time-out");
        // Declared before the stack, so it is still there while the client is being torn down.
        RawFaultListener listener(RawFaultListener::Mode::NeverAccept);
        AuthStack stack{listener.url() + QStringLiteral("/api/vexa")};
        EXPECT_FALSE(runTask(stack.provider.login(QStringLiteral("andi"), QStringLiteral("andi123"))));
        EXPECT_EQ(stack.provider.errorMessage(), connection);
    }
    {
        SCOPED_TRACE("refused port");
        // Nothing listens on this port. The card login is used here, which shows that both ways in
        // give the connection text.
        AuthStack stack{QStringLiteral("http://127.0.0.1:%1/api/vexa").arg(unusedLoopbackPort())};
        EXPECT_FALSE(runTask(stack.provider.loginQr(QStringLiteral("VX-CARD-0101"))));
        EXPECT_EQ(stack.provider.errorMessage(), connection);
    }
    {
        SCOPED_TRACE("send time-out");
        RawFaultListener listener(RawFaultListener::Mode::AcceptAndHang);
        AuthStack stack{listener.url() + QStringLiteral("/api/vexa")};
        // Larger than the loopback socket buffers, so the upload stalls part way.
        const QString password(48 * 1024 * 1024, QLatin1Char('a'));
        // 50,331,648 characters of one byte each in UTF-8, and twice that in memory as a QString.
        EXPECT_FALSE(runTask(stack.provider.login(QStringLiteral("andi"), password)));
        // Unlike the two faults above, an upload that stalls ends in the general login text, not
        // the connection text.
        EXPECT_EQ(stack.provider.errorMessage(), QStringLiteral("Login gagal. Silakan coba lagi."));
    }
}

TEST(AuthAnswers, TokenAndStudentAreTakenFromEveryAcceptedShape)
{
    ScriptableHttpServer server;
    AuthStack stack{server.url() + QStringLiteral("/api/vexa")};
    struct Case {
        const char* body;
        QString token;
        qint64 studentId;
    };
    const Case cases[] = {
        {R"({"token": null, "access_token": "  abc.def  ", "student": {"id": 7}})", QStringLiteral("abc.def"), 7},
        {R"({"data": {"token": "t-1", "student": {"id": 8, "school": {"name": "SMA 1"}}}})", QStringLiteral("t-1"), 8},
        {R"({"token": 12345, "student": {"id": "9"}, "data": {"student": {"id": 1}}})", QStringLiteral("12345"), 9},
        {R"({"student": {"id": 10}})", QString(), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.reply("POST", "/api/vexa/auth/login", {200, c.body, "application/json"});
        const AuthResult result = runTask(stack.auth.login(QStringLiteral("andi"), QStringLiteral("pw")));
        ASSERT_TRUE(result.success);
        EXPECT_EQ(result.student->id, c.studentId);
        EXPECT_EQ(stack.token(), c.token);
    }
    // The empty token logs in, but the next start restores no session.
    EXPECT_EQ(runTask(stack.auth.restoreSession()), std::nullopt);

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const Json sent = Json::parse(requests.front().body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"username", "password", "device_id"}));
    EXPECT_EQ(q(sent["device_id"].get<std::string>()), stack.store->entries.value(QStringLiteral("vexa_device_id")));
    // The logins' reports went beside them: they end before the client goes.
    EXPECT_TRUE(spinUntil([&] { return stack.api.diagnosticsInFlight() == 0; }));
}

// Status 200 alone is no success: the student must be usable and the store must work, or neither
// token nor profile may be left behind.
TEST(AuthAnswers, AnUnusableAnswerOrDeviceIdFailsClearlyAndStoresNothing)
{
    ScriptableHttpServer server;
    struct Case {
        const char* body;
        // The store entry that is made to fail; the cases about the body name none.
        const char* failingKey;
        QString message;
    };
    // A list instead of an object, a missing student, a student given as text and a name given as
    // a number count as an unexpected answer. The last two bodies are fine and the store fails: on
    // the device id, which has a message of its own, or on the token, which gives the general
    // text.
    const Case cases[] = {
        {R"([{"token": "t"}])", "", AuthProvider::unexpectedAnswerMessage()},
        {R"({"token": "t"})", "", AuthProvider::unexpectedAnswerMessage()},
        {R"({"token": "t", "student": "andi"})", "", AuthProvider::unexpectedAnswerMessage()},
        {R"({"token": "t", "student": {"full_name": 42}})", "", AuthProvider::unexpectedAnswerMessage()},
        {R"({"token": "t", "student": {"id": 1}})", "vexa_device_id", AuthProvider::deviceIdMessage()},
        {R"({"token": "t", "student": {"id": 1}})", "vexa_auth_token",
         QStringLiteral("Login gagal. Silakan coba lagi.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        AuthStack stack{server.url() + QStringLiteral("/api/vexa")};
        stack.store->failingKey = QString::fromLatin1(c.failingKey);
        server.reply("POST", "/api/vexa/auth/login-qr", {200, c.body, "application/json"});
        QSignalSpy changed(&stack.provider, &AuthProvider::changed);
        EXPECT_FALSE(runTask(stack.provider.loginQr(QStringLiteral("VX-CARD-0101"))));
        // A failure is announced as often as a success, and loading must be over by then.
        EXPECT_EQ(changed.count(), 2);
        EXPECT_FALSE(stack.provider.isLoading());
        EXPECT_EQ(stack.provider.errorMessage(), c.message);
        EXPECT_FALSE(stack.has(kTokenKey));
        // Matters most in the last case: when the token cannot be stored, no profile may stand
        // there without it.
        EXPECT_FALSE(stack.has(kProfileKey));
    }
}

// The stored token and profile alone decide the outcome. A profile that cannot be read costs the
// student, not the token.
TEST(AuthSession, RestoreNeedsNoServerAndSurvivesABrokenProfile)
{
    ScriptableHttpServer server;
    // A harmless route whose only use is to show which headers the client sends after the restore.
    server.reply("GET", "/api/vexa/probe", {200, "{}", "application/json"});
    const Student andi = Student::fromJson(Json{{"id", 3}, {"full_name", "Andi"}, {"class_name", "XII IPA 1"}});
    struct Case {
        const char* name;
        // An absent value leaves the entry out of the store; an empty string stores an entry with
        // no text. Both occur below.
        std::optional<QString> token;
        std::optional<QString> profile;
        std::optional<Student> expected;
        // Kept apart from `expected`, because a token without a readable profile gives no student
        // while the client still carries the token.
        bool apiHoldsToken;
    };
    const QString profile = QString::fromStdString(andi.toJson().dump());
    const Case cases[] = {
        {"token and profile", QStringLiteral("tok-123456789"), profile, andi, true},
        {"token without profile", QStringLiteral("tok-123456789"), std::nullopt, std::nullopt, true},
        {"empty token", QString(), profile, std::nullopt, false},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, false},
        {"profile not JSON", QStringLiteral("tok-1"), QStringLiteral("{rusak"), std::nullopt, true},
        {"profile not an object", QStringLiteral("tok-1"), QStringLiteral("[1]"), std::nullopt, true},
        {"profile field of the wrong kind", QStringLiteral("tok-1"), QStringLiteral(R"({"full_name": 1})"),
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthStack stack{server.url() + QStringLiteral("/api/vexa")};
        if (c.token)
            stack.store->entries.insert(QString::fromLatin1(kTokenKey), *c.token);
        if (c.profile)
            stack.store->entries.insert(QString::fromLatin1(kProfileKey), *c.profile);
        runTask(stack.provider.restoreSession());
        EXPECT_EQ(stack.provider.student(), c.expected);
        EXPECT_EQ(stack.provider.status(), c.expected ? AuthStatus::authenticated : AuthStatus::unauthenticated);
        // Has to come before the probe, which is itself a request.
        EXPECT_TRUE(server.requests().empty());

        runTask(stack.api.http().get(QStringLiteral("/probe")));
        // Copied, since the list it is taken from may be a temporary.
        const auto headers = server.requests().back().headers;
        // HTTP header names do not depend on case, so "authorization" counts too.
        const bool carriesToken = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
            return QString::fromStdString(header.first).compare(QLatin1String("Authorization"), Qt::CaseInsensitive) ==
                   0;
        });
        EXPECT_EQ(carriesToken, c.apiHoldsToken);
        // Without this the next case would find this probe and fail its check that restoring sends
        // nothing.
        server.clearRequests();
    }
}

TEST(AuthSession, LogoutWithoutAServerStillClearsTheSession)
{
    // No server answers here, so the logout request cannot succeed; the local session has to go
    // all the same.
    AuthStack stack{QStringLiteral("http://127.0.0.1:%1/api/vexa").arg(unusedLoopbackPort())};
    stack.store->entries.insert(QString::fromLatin1(kTokenKey), QStringLiteral("tok-123456789"));
    stack.store->entries.insert(QString::fromLatin1(kProfileKey), QStringLiteral(R"({"id": 3})"));
    // The device id belongs to the PC and not to the session. A known value shows that logout
    // neither removes nor replaces it.
    stack.store->entries.insert(QStringLiteral("vexa_device_id"), QStringLiteral("device-1"));
    // Signs the provider in from the store, as a login would need a server.
    runTask(stack.provider.restoreSession());
    ASSERT_EQ(stack.provider.status(), AuthStatus::authenticated);

    runTask(stack.provider.logout());
    EXPECT_EQ(stack.provider.status(), AuthStatus::unauthenticated);
    EXPECT_FALSE(stack.provider.student());
    EXPECT_FALSE(stack.has(kTokenKey));
    EXPECT_FALSE(stack.has(kProfileKey));
    EXPECT_EQ(stack.store->entries.value(QStringLiteral("vexa_device_id")), QStringLiteral("device-1"));
}

TEST_F(AuthAgainstExamServer, LogoutEndsTheTokenOnTheServer)
{
    ASSERT_TRUE(runTask(stack.provider.login(QStringLiteral("budi"), QStringLiteral("budi123"))));
    // Shows that the token works before the logout; a refusal here would throw and end the test.
    runTask(stack.api.http().get(QStringLiteral("/ujian"), {{QStringLiteral("quiz_type"), QStringLiteral("ujian")}}));
    // Copied now, because logout removes it from the store.
    const QString token = stack.token();
    runTask(stack.provider.logout());
    EXPECT_EQ(stack.provider.status(), AuthStatus::unauthenticated);
    EXPECT_FALSE(stack.has(kTokenKey));

    // Puts the old token back by hand: the client could send it again, so only the server can
    // refuse it.
    stack.api.setAuthToken(token);
    try {
        runTask(stack.api.http().get(QStringLiteral("/ujian")));
        ADD_FAILURE() << "the old token still works";
    } catch (const HttpError& e) {
        // An HttpError can also come from a lost connection and then has no response; only a real
        // 401 proves that the token was ended.
        ASSERT_TRUE(e.response());
        EXPECT_EQ(e.response()->status, 401);
    }
}

// Of 41 characters eight are shown. With exactly eight or fewer the preview would be the whole
// token, so only the dots remain, and an empty token gives an empty text without dots.
TEST(AuthService, TokenPreviewNeverShowsMoreThanEightCharacters)
{
    EXPECT_EQ(AuthService::_tokenPreview(QString(40, QLatin1Char('k')) + QStringLiteral("x")),
              QStringLiteral("kkkkkkkk..."));
    EXPECT_EQ(AuthService::_tokenPreview(QStringLiteral("12345678")), QStringLiteral("..."));
    EXPECT_EQ(AuthService::_tokenPreview(QStringLiteral("1")), QStringLiteral("..."));
    EXPECT_EQ(AuthService::_tokenPreview(QString()), QString());
}
