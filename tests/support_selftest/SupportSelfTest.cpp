// The test helpers every other test leans on: a broken helper would make other tests lie.
#include "support/FakeClock.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"
#include "support/TempDataDir.h"

#include <QCoroTimer>
#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdexcept>

using namespace vexa::test;

namespace {
// Suspends for 5 ms, so the value can only arrive if the caller keeps the event loop turning while
// it waits.
QCoro::Task<int> answerLater(int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5);
    co_await timer;
    co_return value;
}

// Awaits first so that the exception leaves a resumed coroutine, not the part that runs
// synchronously when the task is created.
QCoro::Task<int> failLater()
{
    co_await answerLater(0);
    throw std::runtime_error("boom");
}

QCoro::Task<int> slow()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(300);
    co_await timer;
    co_return 0;
}
} // namespace

TEST(RunTask, ReturnsValueRethrowsErrorAndBoundsTheWait)
{
    EXPECT_EQ(runTask(answerLater(42)), 42);
    EXPECT_THROW(runTask(failLater()), std::runtime_error);
    // The 50 ms bound ends well before the 300 ms timer, which leaves about 250 ms to run; the 400
    // ms spin below outlasts it.
    EXPECT_THROW(runTask(slow(), 50), TaskTimeout);
    // The abandoned task still finishes later without touching runTask's gone frame.
    spinFor(400);
}

TEST(FakeClock, InstallsItselfAndMovesOnlyWhenTold)
{
    {
        FakeClock clock;
        // Reads through Clock::current(), not through the local object, which proves that
        // constructing FakeClock installed it.
        const QDateTime start = vexa::Clock::current().now();
        clock.advanceSecs(90);
        // Exact equality is possible because the fake time does not run by itself between the two
        // readings.
        EXPECT_EQ(start.secsTo(vexa::Clock::current().now()), 90);
    }
    // Back on the system clock: close to the real time.
    EXPECT_LT(qAbs(vexa::Clock::current().now().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(TempDataDir, IsWritableAndRemoved)
{
    QString path;
    {
        TempDataDir dir;
        ASSERT_TRUE(dir.isValid());
        path = dir.path();
        // Declared after dir, so the file is closed before the directory is removed at the end of
        // the scope.
        QFile f(dir.filePath(QStringLiteral("x")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ScriptableHttpServer, AnswersScriptedRoutesAndRecordsRequests)
{
    ScriptableHttpServer server;
    server.reply("POST", "/api/x", {201, R"({"ok":true})"});
    httplib::Client client("127.0.0.1", server.port());
    client.set_default_headers({{"X-Test", "1"}});
    auto res = client.Post("/api/x", R"({"a":1})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, R"({"ok":true})");
    // An unscripted route still gets an answer, a 404, and is recorded too, which is why two
    // requests are expected below.
    auto missing = client.Get("/nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const auto requests = server.requests();
    // Stops the test on a wrong count, so the indexing below cannot run past the end.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    // The client sent the name as X-Test; asking in lower case checks that the look-up does not
    // depend on the sender's case.
    EXPECT_EQ(requests[0].header("x-test"), "1");
}

TEST(ScriptableHttpServer, StallHoldsUntilReleased)
{
    ScriptableHttpServer server;
    server.reply("GET", "/slow", {200, "{}", "application/json", 0, true});
    httplib::Client client("127.0.0.1", server.port());
    // The arguments are seconds and microseconds, so this is 0.2 s.
    client.set_read_timeout(0, 200 * 1000);
    EXPECT_FALSE(client.Get("/slow")); // read time-out while stalled
    server.release();
    // A new client opens its own connection, so nothing left over from the timed-out request can
    // be taken for this answer.
    httplib::Client again("127.0.0.1", server.port());
    auto res = again.Get("/slow");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST(RawFaultListener, ProducesEachFault)
{
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(unusedLoopbackPort()));
        EXPECT_FALSE(socket.waitForConnected(2000));
        EXPECT_EQ(socket.error(), QAbstractSocket::ConnectionRefusedError);
    }
    {
        RawFaultListener listener(RawFaultListener::Mode::NeverAccept);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(listener.port()));
        EXPECT_FALSE(socket.waitForConnected(500));
        // The error code separates this fault from the refused port above: both fail to connect,
        // but here no answer comes at all.
        EXPECT_EQ(socket.error(), QAbstractSocket::SocketTimeoutError);
    }
    {
        RawFaultListener listener(RawFaultListener::Mode::AcceptAndClose);
        httplib::Client client("127.0.0.1", listener.port());
        EXPECT_FALSE(client.Get("/"));
    }
    {
        RawFaultListener listener(RawFaultListener::Mode::AcceptAndHang);
        httplib::Client client("127.0.0.1", listener.port());
        client.set_read_timeout(0, 200 * 1000);
        auto res = client.Get("/");
        EXPECT_FALSE(res);
        // A read error, not a connection error, shows that the listener accepted and then stayed
        // silent.
        EXPECT_EQ(res.error(), httplib::Error::Read);
    }
}

TEST(SelfSignedCert, ServesHttpsThatStrictClientsRefuse)
{
    // Declared before the server, so the directory holding the certificate and key outlives it.
    TempDataDir dir;
    const CertFiles files = makeSelfSignedCert(dir.path());
    ScriptableHttpServer server(files.certPath, files.keyPath);
    server.reply("GET", "/ping", {200, "{}"});

    // The lax client shows that the server does answer over TLS, so the strict client's failure
    // below can be put down to the certificate.
    httplib::SSLClient lax("127.0.0.1", server.port());
    lax.enable_server_certificate_verification(false);
    auto ok = lax.Get("/ping");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);

    httplib::SSLClient strict("127.0.0.1", server.port());
    strict.enable_server_certificate_verification(true);
    EXPECT_FALSE(strict.Get("/ping"));
}
