// The HTTP client against real loopback faults: each failure must arrive as its own kind, since
// callers decide between "offline, keep the answer" and "refused, tell the student" by it.
#include "services/HttpClient.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"
#include "support/TempDataDir.h"

#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vexa;
using namespace vexa::test;
using namespace std::chrono_literals;

namespace {

// Runs HttpClient against real loopback sockets and checks which error kind, status, body and
// headers come out. The faults come from raw listeners, a scriptable server, an exam server
// process and a small trickling server. Single requests run to their end through runTask, and
// expectError turns the thrown error into a return value. The busy-host tests need many requests
// in flight, so they start sendInto coroutines and spin the event loop until each Outcome is done.
// Bounds are chosen per test so that only the one under test can run out first.
const HttpTimeouts kShort{400ms, 400ms, 400ms};

// Returns the HttpError the request throws, so a test can check it in plain statements. If the
// request succeeds, it records a failure and returns a filler error of kind Unknown, which also
// fails the caller's kind check. ADD_FAILURE is used because FAIL returns without a value and
// cannot stand in a function that returns one.
HttpError expectError(HttpClient& client, QByteArray method, QString path,
                      std::optional<nlohmann::ordered_json> body = std::nullopt)
{
    try {
        runTask(
            client.send(HttpRequest{std::move(method), std::move(path), HttpQuery{}, std::move(body), HttpHeaders{}}),
            15000);
    } catch (const HttpError& e) {
        return e;
    }
    ADD_FAILURE() << "the request succeeded";
    return HttpError(HttpErrorKind::Unknown, std::nullopt, QString(),
                     SentRequest{QByteArray(), QString(), HttpHeaders{}});
}

TEST(HttpClientFaults, RefusedPortIsAConnectionError)
{
    HttpClient client(QStringLiteral("http://127.0.0.1:%1/api/vexa").arg(unusedLoopbackPort()), kShort, HttpHeaders{});
    const HttpError e = expectError(client, "GET", QStringLiteral("/ujian"));
    EXPECT_EQ(e.kind(), HttpErrorKind::ConnectionError) << e.toString().toStdString();
    // Without an answer there is no response to look at, but the error still carries the request
    // with its full joined address.
    EXPECT_FALSE(e.response());
    EXPECT_TRUE(e.request().uri.endsWith(QStringLiteral("/api/vexa/ujian")));
}

TEST(HttpClientFaults, DroppedConnectionIsAConnectionError)
{
    // Unlike the refused port, the connection does open here before it is lost; callers still get
    // the same kind.
    RawFaultListener listener(RawFaultListener::Mode::AcceptAndClose);
    HttpClient client(listener.url(), kShort, HttpHeaders{});
    const HttpError e = expectError(client, "GET", QStringLiteral("/x"));
    EXPECT_EQ(e.kind(), HttpErrorKind::ConnectionError) << e.toString().toStdString();
}

TEST(HttpClientFaults, ListenerThatNeverAcceptsIsAConnectionTimeout)
{
    RawFaultListener listener(RawFaultListener::Mode::NeverAccept);
    HttpClient client(listener.url(), kShort, HttpHeaders{});
    const HttpError e = expectError(client, "GET", QStringLiteral("/x"));
    EXPECT_EQ(e.kind(), HttpErrorKind::ConnectionTimeout) << e.toString().toStdString();
}

TEST(HttpClientFaults, PeerThatNeverReadsABigBodyIsASendTimeout)
{
    // The same listener mode gives a receive time-out for a small GET in the next test. Only the
    // 16 MiB body makes the difference, because the upload is still unfinished when the bound runs
    // out.
    RawFaultListener listener(RawFaultListener::Mode::AcceptAndHang);
    HttpClient client(listener.url(), kShort, HttpHeaders{});
    // Larger than the loopback socket buffers, so the upload stalls part way.
    nlohmann::ordered_json body = {{"blob", std::string(16 * 1024 * 1024, 'a')}};
    const HttpError e = expectError(client, "POST", QStringLiteral("/x"), std::move(body));
    EXPECT_EQ(e.kind(), HttpErrorKind::SendTimeout) << e.toString().toStdString();
}

TEST(HttpClientFaults, AnswerThatNeverComesIsAReceiveTimeout)
{
    {
        // First a raw peer that sends nothing at all, then below an HTTP server that takes the
        // request and holds its reply.
        RawFaultListener listener(RawFaultListener::Mode::AcceptAndHang);
        HttpClient client(listener.url(), kShort, HttpHeaders{});
        const HttpError e = expectError(client, "GET", QStringLiteral("/x"));
        EXPECT_EQ(e.kind(), HttpErrorKind::ReceiveTimeout) << e.toString().toStdString();
    }
    ScriptableHttpServer server;
    server.reply("POST", "/api/vexa/ujian/1/jawab", {200, "{}", "application/json", 0, true});
    HttpClient client(server.url() + QStringLiteral("/api/vexa"), kShort, HttpHeaders{});
    const HttpError e = expectError(client, "POST", QStringLiteral("/ujian/1/jawab"), nlohmann::ordered_json{{"a", 1}});
    EXPECT_EQ(e.kind(), HttpErrorKind::ReceiveTimeout) << e.toString().toStdString();
    // Lets the held reply go before the server is destroyed.
    server.release();
}

// One request run to its end, its outcome kept.
struct Outcome {
    // Set last on both paths, so whoever sees it true can read the other fields as final.
    bool done = false;
    // Empty when no answer came. An error status fills both this and the failure: a 404 leaves 404
    // here and a failure kind beside it.
    std::optional<int> status;
    std::optional<HttpErrorKind> failure;
    QString message;
};

// Turns a request into a coroutine that reports through a pointer instead of throwing, so many can
// run side by side. The client and the Outcome must outlive it, while the request is held by value
// in the coroutine. An exception other than HttpError leaves done false, and the waiting test then
// fails at its spinUntil.
QCoro::Task<> sendInto(HttpClient* client, HttpRequest request, Outcome* out)
{
    try {
        out->status = (co_await client->send(std::move(request))).status;
    } catch (const HttpError& e) {
        out->failure = e.kind();
        out->message = e.message();
        out->status = e.response() ? std::optional<int>(e.response()->status) : std::nullopt;
    }
    out->done = true;
}

bool allDone(const std::vector<Outcome>& outcomes)
{
    return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; });
}

// Gives -1 for a fault the server does not list, which cannot be mistaken for a listed fault with
// 0 hits.
int hitsOf(ExamServerProcess& server, std::int64_t fault)
{
    for (const auto& f : server.faults())
        if (f.at("id") == fault)
            return f.at("hits").get<int>();
    return -1;
}

// The path is complete from the root, so the client must be built on rootUrl, without the API
// prefix.
HttpRequest ping()
{
    return HttpRequest{"GET", QStringLiteral("/api/ping"), HttpQuery{}, std::nullopt, HttpHeaders{}};
}

// Qt opens at most six connections to a host (HTTP/2 off). The requests beyond them wait for a
// free one, here 3 s behind a slow server, far longer than the connect bound: that wait is not a
// connection that failed to open, and every request is answered.
TEST(HttpClientBusyHost, RequestsWaitingForAConnectionToASlowServerAreAnswered)
{
    ExamServerProcess server;
    const auto slow = server.setFault(ExamServerProcess::delayFault("/api/ping", 3000));
    // With six connections, nine requests finish in two waves, at about 3 s and 6 s. The last
    // three wait three times the 1 s connect bound, yet stay within the 10 s receive bound.
    HttpClient client(QString::fromStdString(server.rootUrl()), HttpTimeouts{1000ms, 10s, 10s}, HttpHeaders{});
    // Sized in full before any pointer to an element is handed out; growing it later would move
    // the elements and leave the coroutines writing to freed memory.
    std::vector<Outcome> outcomes(HttpClient::kConnectionsPerHost + 3);
    std::vector<QCoro::Task<>> running;
    for (Outcome& out : outcomes)
        running.push_back(sendInto(&client, ping(), &out));
    ASSERT_TRUE(spinUntil([&] { return allDone(outcomes); }, 60000));
    for (const Outcome& out : outcomes) {
        EXPECT_FALSE(out.failure) << out.message.toStdString();
        EXPECT_EQ(out.status, 200);
    }
    // Equal counts show that each request reached the server once, with none lost and none sent
    // again.
    EXPECT_EQ(hitsOf(server, slow), static_cast<int>(outcomes.size()));
}

// A server that holds every request: each one ends, by the receive bound once it is out (also a
// POST without a body on a kept-alive connection, of which Qt used to report nothing), by the
// queued bound while it waits for a connection, and by the ceiling whatever it waits for.
TEST(HttpClientBusyHost, AHangingServerEndsEveryRequestWithinItsBound)
{
    ExamServerProcess server;
    // Only this path is held; the ping stays quick and can warm up a connection on the same
    // server.
    const auto stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath("/tahan")));
    const auto held = [](QByteArray method, std::optional<nlohmann::ordered_json> body = std::nullopt) {
        return HttpRequest{std::move(method), QStringLiteral("/api/vexa/tahan"), HttpQuery{}, std::move(body),
                           HttpHeaders{}};
    };

    // Once out, on a connection kept alive by the request before: a receive time-out.
    {
        HttpClient client(QString::fromStdString(server.rootUrl()), HttpTimeouts{800ms, 800ms, 800ms}, HttpHeaders{});
        const struct {
            const char* name;
            HttpRequest request;
        } cases[] = {
            {"GET", held("GET")},
            {"POST without a body", held("POST")},
            {"POST with a body", held("POST", nlohmann::ordered_json{{"answers", nlohmann::ordered_json::array()}})},
        };
        for (const auto& c : cases) {
            Outcome warm;
            auto warming = sendInto(&client, ping(), &warm);
            // The ping must be over before the held request starts, otherwise the second would
            // open its own connection and reuse would go untested.
            ASSERT_TRUE(spinUntil([&] { return warm.done; }));
            ASSERT_EQ(warm.status, 200) << c.name;
            Outcome out;
            auto sending = sendInto(&client, c.request, &out);
            ASSERT_TRUE(spinUntil([&] { return out.done; }, 30000)) << c.name;
            EXPECT_EQ(out.failure, HttpErrorKind::ReceiveTimeout) << c.name << ": " << out.message.toStdString();
        }
    }

    // More requests than connections: the first six end at their receive bound, the others wait
    // for their connections and then end the same way; none is called a connect time-out.
    {
        // The fourth value bounds the wait for a connection and the fifth the whole request; at 20
        // s and 30 s neither decides here. The three extra requests wait about 800 ms for a
        // connection and then run into their own 800 ms, some 1.6 s in all.
        HttpClient client(QString::fromStdString(server.rootUrl()), HttpTimeouts{800ms, 800ms, 800ms, 20s, 30s},
                          HttpHeaders{});
        std::vector<Outcome> outcomes(HttpClient::kConnectionsPerHost + 3);
        std::vector<QCoro::Task<>> running;
        for (Outcome& out : outcomes)
            running.push_back(sendInto(&client, held("GET"), &out));
        ASSERT_TRUE(spinUntil([&] { return allDone(outcomes); }, 60000));
        for (const Outcome& out : outcomes)
            EXPECT_EQ(out.failure, HttpErrorKind::ReceiveTimeout) << out.message.toStdString();
    }

    // Waiting for a connection has its own bound: the seventh request gives up while the six
    // ahead of it are still held.
    {
        // The blocks above have already added hits to this fault, so the wait below counts from
        // here: with 12 so far, it waits for 18.
        const int before = hitsOf(server, stall);
        // The 60 s receive bound keeps the first requests held while the 500 ms queued bound ends
        // the extra one.
        HttpClient client(QString::fromStdString(server.rootUrl()), HttpTimeouts{800ms, 800ms, 60s, 500ms, 90s},
                          HttpHeaders{});
        std::vector<Outcome> ahead(HttpClient::kConnectionsPerHost);
        std::vector<QCoro::Task<>> running;
        for (Outcome& out : ahead)
            running.push_back(sendInto(&client, held("GET"), &out));
        // All connections must be taken before the next request starts; otherwise it could find a
        // free one and simply be answered.
        ASSERT_TRUE(spinUntil([&] { return hitsOf(server, stall) == before + HttpClient::kConnectionsPerHost; }));
        Outcome waiting;
        running.push_back(sendInto(&client, ping(), &waiting));
        ASSERT_TRUE(spinUntil([&] { return waiting.done; }, 30000));
        // The kind is the same as for an answer that never came; only the message tells that the
        // request was still waiting for a connection.
        EXPECT_EQ(waiting.failure, HttpErrorKind::ReceiveTimeout);
        EXPECT_TRUE(waiting.message.contains(QStringLiteral("sibuk"))) << waiting.message.toStdString();
        // None of the held requests has ended, so no connection came free and the extra request
        // gave up on its own bound.
        EXPECT_FALSE(std::any_of(ahead.begin(), ahead.end(), [](const Outcome& o) { return o.done; }));
        server.removeFault(stall);
        ASSERT_TRUE(spinUntil([&] { return allDone(ahead); }, 30000));
        for (const Outcome& out : ahead) // answered once released (the path is unknown there: 404)
            EXPECT_EQ(out.status, 404) << out.message.toStdString();
    }
}

// Answers with a declared length and sends the body in pieces, `gapMs` apart.
class TrickleServer {
public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns. The thread serves one connection and then ends.
    TrickleServer(std::vector<std::string> pieces, int gapMs)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The zeroed address asks for port 0, which lets the system pick a free port; getsockname
        // then reads back which one it was.
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        ::listen(_fd, 1);
        _thread = std::thread([this, pieces = std::move(pieces), gapMs] {
            const int c = ::accept(_fd, nullptr, nullptr);
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
            // The declared length covers all pieces, so the client knows after each one that more
            // is to come. For the pieces of the slow-answer test it is 3 + 2 + 2 + 2 + 2 = 11
            // bytes.
            size_t total = 0;
            for (const auto& p : pieces)
                total += p.size();
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(total) +
                "\r\nConnection: close\r\n\r\n";
            (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
            for (const auto& p : pieces) {
                // The pause comes before each piece, the first included. MSG_NOSIGNAL on the send
                // matters when the client has already hung up: the call then fails instead of
                // killing the test process with SIGPIPE.
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                (void)::send(c, p.data(), p.size(), MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(c);
        });
    }
    // Waits for the thread before closing the socket it listens on. A client must have connected,
    // since the thread otherwise stays in accept, and a client that gives up early does not
    // shorten the remaining pauses.
    ~TrickleServer()
    {
        _thread.join();
        ::close(_fd);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

private:
    int _fd = -1;
    int _port = 0;
    std::thread _thread;
};

TEST(HttpClientFaults, SlowButSteadyAnswerIsNotCutOff)
{
    // Every piece arrives well within the bound (a third of it, so a loaded machine's delays do not
    // matter) although the whole answer takes longer than the bound.
    TrickleServer server({"[1,", "2,", "3,", "4,", "5]"}, 1000);
    // Five pieces 1 s apart take about 5 s against a receive bound of 3 s, so the test passes only
    // if that bound restarts with each piece.
    HttpClient client(server.url(), HttpTimeouts{3000ms, 3000ms, 3000ms}, HttpHeaders{});
    const HttpResponse r = runTask(client.get(QStringLiteral("/slow")));
    EXPECT_EQ(r.body, nlohmann::ordered_json::parse("[1,2,3,4,5]"));
}

// The ceiling bounds the whole request: an answer that keeps trickling in, each piece well within
// the receive bound, is still cut off.
TEST(HttpClientFaults, EndlessTrickleEndsAtTheCeiling)
{
    // Forty pieces 100 ms apart would take about 4 s, so the 1 s ceiling ends the request long
    // before the body is complete.
    TrickleServer server(std::vector<std::string>(40, " "), 100);
    HttpClient client(server.url(), HttpTimeouts{3000ms, 3000ms, 3000ms, 3000ms, 1000ms}, HttpHeaders{});
    const HttpError e = expectError(client, "GET", QStringLiteral("/slow"));
    // Hitting the ceiling is reported with the same kind as a silent server.
    EXPECT_EQ(e.kind(), HttpErrorKind::ReceiveTimeout) << e.toString().toStdString();
}

TEST(HttpClientFaults, SelfSignedCertificateIsABadCertificate)
{
    TempDataDir dir;
    const CertFiles cert = makeSelfSignedCert(dir.path());
    ScriptableHttpServer server(cert.certPath, cert.keyPath);
    // A good answer is scripted so that a client which accepted the certificate would succeed and
    // fail the test.
    server.reply("GET", "/api/ping", {200, R"({"server":"lumora"})"});
    HttpClient client(server.url(), kShort, HttpHeaders{});
    const HttpError e = expectError(client, "GET", QStringLiteral("/api/ping"));
    EXPECT_EQ(e.kind(), HttpErrorKind::BadCertificate) << e.toString().toStdString();
    // The refusal has to come during the TLS handshake, before any HTTP request is sent.
    EXPECT_TRUE(server.requests().empty()) << "the request went out over an unverified connection";
}

TEST(HttpClientFaults, ErrorStatusIsABadResponseWithStatusAndParsedBody)
{
    ScriptableHttpServer server;
    server.reply("GET", "/api/vexa/ujian/9/hasil", {404, R"({"message":"Hasil belum tersedia","code":7})"});
    server.reply("GET", "/api/vexa/boom", {500, "Internal Server Error", "text/plain"});
    HttpClient client(server.url() + QStringLiteral("/api/vexa"), kShort, HttpHeaders{});
    HttpError e = expectError(client, "GET", QStringLiteral("/ujian/9/hasil"));
    EXPECT_EQ(e.kind(), HttpErrorKind::BadResponse);
    ASSERT_TRUE(e.response());
    EXPECT_EQ(e.response()->status, 404);
    // A JSON body of an error answer is parsed, so callers can read the server's message from it.
    EXPECT_EQ(e.response()->body.value("message", ""), "Hasil belum tersedia");
    EXPECT_TRUE(e.toString().contains(QStringLiteral("404")));
    e = expectError(client, "GET", QStringLiteral("/boom"));
    ASSERT_TRUE(e.response());
    EXPECT_EQ(e.response()->status, 500);
    // A text/plain body is kept as a JSON string rather than dropped or treated as a parse error.
    EXPECT_EQ(e.response()->body, "Internal Server Error");
}

TEST(HttpClientFaults, CancelledRequestIsCancelled)
{
    ScriptableHttpServer server;
    server.reply("GET", "/wait", {200, "{}", "application/json", 0, true});
    // Default bounds instead of the short ones, so that the cancel after 100 ms comes before a
    // time-out.
    HttpClient client(server.url(), HttpTimeouts{}, HttpHeaders{});
    // Fires from the event loop while expectError is waiting for the request. With the client as
    // context object, the timer cannot call into a client that is already destroyed.
    QTimer::singleShot(100, &client, [&] { client.cancelAll(); });
    const HttpError e = expectError(client, "GET", QStringLiteral("/wait"));
    EXPECT_EQ(e.kind(), HttpErrorKind::Cancelled);
    server.release();
}

TEST(HttpClientRequests, UrlJoiningBodiesAndHeaders)
{
    ScriptableHttpServer server;
    server.reply("POST", "/api/vexa/auth/login", {200, R"({"ok":true})"});
    server.reply("GET", "/api/vexa/ujian", {200, "plain words", "text/plain"});
    server.reply("GET", "/api/vexa/empty", {204, "", "application/json"});
    // The base ends in a slash and the login path starts with two; the server must still see
    // single slashes.
    HttpClient client(server.url() + QStringLiteral("/api/vexa/"), kShort, HttpHeaders{{"Accept", "application/json"}});

    nlohmann::ordered_json body = {{"username", "siswa"}, {"password", "p@ss"}};
    HttpResponse r = runTask(client.post(QStringLiteral("//auth/login"), body, HttpHeaders{{"x-trace", "1"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, nlohmann::ordered_json::parse(R"({"ok":true})"));
    // The ampersand inside the value has to be escaped on the way out, or the server would read it
    // as the start of a second parameter.
    r = runTask(client.get(QStringLiteral("/ujian"), {{QStringLiteral("quiz_type"), QStringLiteral("ujian & kuis")}},
                           HttpHeaders{{"accept", "text/plain"}}));
    EXPECT_EQ(r.body, "plain words");
    r = runTask(client.get(QStringLiteral("/empty")));
    EXPECT_EQ(r.status, 204);
    // An empty body gives a null JSON value, even though the answer is labelled as JSON.
    EXPECT_TRUE(r.body.is_null());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/vexa/auth/login");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::ordered_json::parse(requests[0].body), body);
    EXPECT_EQ(requests[0].header("X-Trace"), "1");
    EXPECT_EQ(requests[1].query, "quiz_type=ujian & kuis");
    // The request's own "accept" replaced the default "Accept": one value, not two.
    EXPECT_EQ(requests[1].header("Accept"), "text/plain");
    // A GET without a body must not announce a content type.
    EXPECT_EQ(requests[1].header("Content-Type"), "");
}

TEST(HttpClientRequests, BuildUrlCollapsesDoubledSlashesAfterTheScheme)
{
    const struct {
        const char* base;
        const char* path;
        const char* url;
    } cases[] = {
        {"http://10.0.0.1:8000/api/vexa", "/ujian", "http://10.0.0.1:8000/api/vexa/ujian"},
        {"http://10.0.0.1:8000/api/vexa/", "/ujian/3/mulai", "http://10.0.0.1:8000/api/vexa/ujian/3/mulai"},
        {"https://host//api//vexa", "//diagnostics/log", "https://host/api/vexa/diagnostics/log"},
        {"", "https://host:8443//api/ping", "https://host:8443/api/ping"},
        {"http://other/api/vexa", "http://host/api/ping", "http://host/api/ping"},
    };
    for (const auto& c : cases) {
        HttpClient client(QString::fromUtf8(c.base), kShort, HttpHeaders{});
        EXPECT_EQ(client.buildUrl(QString::fromUtf8(c.path)).toStdString(), c.url);
    }
}

TEST(HttpHeaders, NamesAreCaseInsensitive)
{
    HttpHeaders h{{"Accept", "application/json"}, {"X-Device-Id", "a"}};
    h.set("accept", "text/plain");
    h.set("X-DEVICE-ID", "b");
    // Still two entries after two sets in other spellings: set replaced the values instead of
    // adding names.
    ASSERT_EQ(h.entries().size(), 2);
    EXPECT_EQ(h.get("ACCEPT"), QByteArray("text/plain"));
    EXPECT_EQ(h.get("x-device-id"), QByteArray("b"));
    h.remove("Accept");
    EXPECT_FALSE(h.contains("accept"));
}

} // namespace
