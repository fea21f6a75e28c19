// Fault injection through the admin port, and the server over HTTPS.
#include "StudentClient.h"
#include "support/ScriptableHttpServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace vexa::test {
namespace {

using Json = nlohmann::ordered_json;

const std::string kPing = "/api/ping";

// Each call builds a new client, so a connection that a fault dropped or stalled is not reused by
// the next ping. The result is false when no answer came within the read timeout.
httplib::Result ping(const ExamServerProcess& server, std::chrono::seconds readTimeout = std::chrono::seconds(30))
{
    httplib::Client client(server.rootUrl());
    client.set_read_timeout(readTimeout);
    return client.Get(kPing);
}

// One server process serves the whole suite, and SetUp resets it before each test. The tests lean
// on that reset: they read request log entry 0 as their own and expect the fault list to hold
// nothing they did not set. The static pointer is shared with StatusFaultTest, which works because
// one suite is torn down before the next is set up.
class ExamServerFaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<ExamServerProcess>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { server->reset(); }

    // Waits (bounded) until the fault has caught a request.
    static void waitForHit(std::int64_t faultId)
    {
        // 1500 polls with 10 ms sleeps give the request at least 15 seconds to arrive. FAIL leaves
        // only this helper, so the calling test still goes on to release its stalled request.
        for (int i = 0; i < 1500; ++i) {
            for (const Json& f : server->faults())
                if (f.at("id") == faultId && f.at("hits").get<int>() > 0)
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the stalled request never arrived";
    }

    static std::unique_ptr<ExamServerProcess> server;
};

std::unique_ptr<ExamServerProcess> ExamServerFaultTest::server;

// One row of the table below. The length of statuses also sets how many pings are sent.
struct StatusFaultCase {
    const char* name;
    Json extra;                // count, probability, method
    std::vector<int> statuses; // of consecutive pings
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of raw bytes.
void PrintTo(const StatusFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusFaultTest : public ExamServerFaultTest, public ::testing::WithParamInterface<StatusFaultCase> {};

TEST_P(StatusFaultTest, AnswersTheInjectedStatusAsOftenAsAsked)
{
    Json spec = ExamServerProcess::statusFault(kPing, 503, Json{{"message", "Server sibuk."}});
    // Keys from the row are merged over the basic 503 spec, adding to it or replacing what it
    // holds.
    spec.update(GetParam().extra);
    server->setFault(spec);
    std::vector<int> seen;
    for (std::size_t i = 0; i < GetParam().statuses.size(); ++i) {
        const auto res = ping(*server);
        ASSERT_TRUE(res);
        seen.push_back(res->status);
        // The message shows that the 503 is the injected one; a 200 comes from the real endpoint
        // and its body is left alone.
        if (res->status == 503) {
            EXPECT_EQ(Json::parse(res->body).at("message"), "Server sibuk.");
        }
    }
    EXPECT_EQ(seen, GetParam().statuses);
}

// With CountTwo the first two pings use up the fault, so pings three and four get 200.
// ProbabilityOne fires for certain but has a count of 1, hence 503 then 200. OtherMethodOnly never
// matches because ping sends a GET.
INSTANTIATE_TEST_SUITE_P(
    Counts, StatusFaultTest,
    ::testing::Values(StatusFaultCase{"Unlimited", Json::object(), {503, 503, 503}},
                      StatusFaultCase{"CountTwo", Json{{"count", 2}}, {503, 503, 200, 200}},
                      StatusFaultCase{"ProbabilityZero", Json{{"probability", 0.0}}, {200, 200, 200}},
                      StatusFaultCase{"ProbabilityOne", Json{{"probability", 1.0}, {"count", 1}}, {503, 200}},
                      StatusFaultCase{"OtherMethodOnly", Json{{"method", "post"}}, {200, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExamServerFaultTest, StatusFaultWithHtmlBodyAndGlobPath)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(1);
    // Set only after login and start, which must succeed to give the tokens that the later calls
    // send.
    server->setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/*/submit"), 500,
                                                    "<html>Internal Server Error</html>"));
    const auto refused = andi.post("/ujian/1/submit", std::string(), andi.examHeaders());
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, "<html>Internal Server Error</html>");
    // "*" stays within one path segment: other exam endpoints are untouched.
    EXPECT_EQ(andi.get("/ujian/1/status", andi.examHeaders()).status, 200);
    // The fault answers in place of the endpoint, so the refused submit must leave no submission
    // behind.
    EXPECT_TRUE(server->submissions().empty());
}

TEST_F(ExamServerFaultTest, DelayedRequestIsAnsweredAfterTheDelay)
{
    server->setFault(ExamServerProcess::delayFault(kPing, 300));
    const auto res = ping(*server);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The server records a request just after answering it.
    Json log = server->requests();
    // The answer can reach the client before the log entry exists, so the log is read again up to
    // 100 times, 50 ms apart, about 5 seconds in all.
    for (int i = 0; i < 100 && log.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = server->requests();
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().at("path"), kPing);
    EXPECT_GE(log.back().at("ms").get<int>(), 300) << "the server's own record of the wait";
}

TEST_F(ExamServerFaultTest, DelayWithStatusAnswersThatStatus)
{
    Json spec = ExamServerProcess::delayFault(kPing, 50);
    // Without a status a delayed request goes on to its normal 200, as in the test above; with
    // one, the wait ends in that status.
    spec["status"] = 429;
    server->setFault(spec);
    const auto res = ping(*server);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
}

TEST_F(ExamServerFaultTest, DroppedConnectionGetsNoAnswer)
{
    Json spec = ExamServerProcess::dropFault(kPing);
    // A count of 1 lets the second ping through, which shows that the server outlives the dropped
    // connection.
    spec["count"] = 1;
    server->setFault(spec);
    const auto dropped = ping(*server);
    EXPECT_FALSE(dropped);
    const auto next = ping(*server);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    // The dropped request came first, so it is entry 0, ahead of the ping that succeeded.
    EXPECT_EQ(server->requests().at(0).at("outcome"), "dropped");
}

TEST_F(ExamServerFaultTest, StalledRequestIsAnsweredOnceTheFaultIsCleared)
{
    const auto id = server->setFault(ExamServerProcess::stallFault(kPing));
    // The ping blocks until the fault is lifted, so it needs its own thread. No capture is needed
    // because server is a static member.
    auto stalled = std::async(std::launch::async, [] { return ping(*server); });
    // Without this wait the fault could be cleared before the ping arrives, and the ping would
    // pass without ever stalling.
    waitForHit(id);
    // Still unanswered after 200 ms, well short of the ping's own 30 second timeout.
    EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    server->clearFaults();
    const auto res = stalled.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(ExamServerFaultTest, StallOutlivesItsCountUntilRemoved)
{
    Json spec = ExamServerProcess::stallFault(kPing);
    spec["count"] = 1;
    const auto id = server->setFault(spec);
    auto stalled = std::async(std::launch::async, [] { return ping(*server); });
    // The background ping must take the single count first; otherwise the ping below could be the
    // one that stalls.
    waitForHit(id);
    const auto free = ping(*server);
    ASSERT_TRUE(free) << "only the first request stalls";
    EXPECT_EQ(free->status, 200);
    // The fault is used up by now, yet removing it by id must still release the request it holds.
    server->removeFault(id);
    const auto released = stalled.get();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->status, 200);
}

TEST_F(ExamServerFaultTest, StalledClientTimesOutOnItsOwnClock)
{
    server->setFault(ExamServerProcess::stallFault(kPing));
    const auto res = ping(*server, std::chrono::seconds(1));
    EXPECT_FALSE(res);
    // A Read error means the connection was made and the client gave up waiting for the answer.
    EXPECT_EQ(res.error(), httplib::Error::Read);
}

TEST_F(ExamServerFaultTest, BadFaultSpecsAreRefused)
{
    // In order: no path, an unknown action, a status fault without a status, a delay without a
    // duration, a probability above 1, and a count of 0.
    for (const Json& spec : {Json{{"action", "status"}, {"status", 500}}, Json{{"path", "/x"}, {"action", "explode"}},
                             Json{{"path", "/x"}, {"action", "status"}}, Json{{"path", "/x"}, {"action", "delay"}},
                             Json{{"path", "/x"}, {"action", "drop"}, {"probability", 1.5}},
                             Json{{"path", "/x"}, {"action", "drop"}, {"count", 0}}})
        EXPECT_THROW(server->setFault(spec), std::runtime_error) << spec;
    EXPECT_TRUE(server->faults().empty());
}

TEST_F(ExamServerFaultTest, StoppingReleasesStalledRequests)
{
    // This test stops the server, so it runs its own and leaves the shared one alive for the other
    // tests.
    std::optional<ExamServerProcess> own(std::in_place);
    own->setFault(ExamServerProcess::stallFault(kPing));
    auto stalled = std::async(std::launch::async, [&own] { return ping(*own); });
    // Waiting for the hit also protects the background thread: ping reads the server object only
    // to build its client, so once the request has arrived, destroying the object no longer races
    // with it.
    for (int i = 0; i < 1500 && own->faults().at(0).at("hits") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(own->faults().at(0).at("hits"), 1);
    own.reset();
    EXPECT_FALSE(stalled.get());
}

// Each test gets its own server with a new self-signed certificate.
class ExamServerHttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const CertFiles cert = makeSelfSignedCert(dir.path());
        options.certPath = cert.certPath;
        options.keyPath = cert.keyPath;
        server = std::make_unique<ExamServerProcess>(options);
    }

    std::unique_ptr<httplib::SSLClient> client(bool trustTheCertificate) const
    {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server->port());
        // Verification is on in both modes. A self-signed certificate passes only when it is
        // itself given as the CA, so leaving that out makes the handshake fail.
        c->enable_server_certificate_verification(true);
        if (trustTheCertificate)
            c->set_ca_cert_path(options.certPath.c_str());
        c->set_read_timeout(std::chrono::seconds(30));
        return c;
    }

    // Declared before server, so it is destroyed after it and the certificate files outlast the
    // process using them.
    QTemporaryDir dir;
    ExamServerProcess::Options options;
    std::unique_ptr<ExamServerProcess> server;
};

TEST_F(ExamServerHttpsTest, ServesTheApiWithTheGivenCertificate)
{
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(server->rootUrl().rfind("https://127.0.0.1:", 0), 0u);
    auto trusting = client(true);
    const auto res = trusting->Get(kPing);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);

    const auto login = trusting->Post(ExamServerProcess::apiPath("/auth/login"),
                                      R"({"username": "andi", "password": "andi123"})", "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    const std::string photo = Json::parse(login->body).at("student").at("photo_url").get<std::string>();
    EXPECT_EQ(photo.rfind("https://", 0), 0u) << photo;
}

TEST_F(ExamServerHttpsTest, UntrustedCertificateAndPlainHttpAreRejected)
{
    auto untrusting = client(false);
    const auto res = untrusting->Get(kPing);
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::SSLServerVerification);

    httplib::Client plain("127.0.0.1", server->port());
    plain.set_read_timeout(std::chrono::seconds(5));
    const auto plainRes = plain.Get(kPing);
    // A TLS port may close the connection or send some error to plain HTTP; both are accepted,
    // only a 200 is not.
    EXPECT_TRUE(!plainRes || plainRes->status != 200);
}

TEST_F(ExamServerHttpsTest, DropOverHttpsGetsNoAnswer)
{
    server->setFault(ExamServerProcess::dropFault(kPing));
    auto trusting = client(true);
    EXPECT_FALSE(trusting->Get(kPing));
}

} // namespace
} // namespace vexa::test
