/*
 * Runs two HTTP listeners over one store: a student API, plain or TLS, and a loopback admin
 * interface that inspects and steers it. A student request first meets the pre-routing hook, where
 * a matching fault may delay, replace or cut it; otherwise a route handler checks what it needs,
 * calls the store and writes JSON, and the logger records the outcome. The listeners' threads
 * share the store, the fault table, the mutex-guarded request log and an atomic clock offset.
 * start() opens the store before it registers routes and binds; stop() releases waiting faults
 * before it joins the threads.
 */
#include "ExamServer.h"

#include "ApiError.h"
#include "Crypto.h"
#include "FaultTable.h"
#include "SchoolStore.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vexa::server {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds the memory of a long run: past this many entries logRequest() discards the oldest.
constexpr std::size_t kRequestLogLimit = 5000;
// Stalled requests hold a worker each; keep enough for soak tests plus the client's keep-alive connections.
constexpr std::size_t kWorkerThreads = 64;

void sendJson(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Error answers without a body of their own (unknown routes) still carry a JSON "message".
httplib::Server::HandlerWithResponse jsonErrorAnswer(std::string notFound)
{
    // The text is captured by value because the handler outlives this call.
    return [notFound](const httplib::Request&, httplib::Response& res) {
        // The library also comes here for error statuses set by a route, such as an ApiError
        // answered through guarded(). Those already have a body, and Unhandled leaves it as it is.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        // Only a 404 gets the caller's text; other statuses the library sets itself share one
        // general refusal.
        sendJson(res, res.status, {{"message", res.status == 404 ? notFound : std::string("Permintaan ditolak.")}});
        return httplib::Server::HandlerResponse::Handled;
    };
}

Json headersJson(const httplib::Headers& headers)
{
    Json out = Json::object();
    for (const auto& [name, value] : headers) {
        // cpp-httplib files the connection's addresses among the headers; they were never sent.
        if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT")
            continue;
        out[name] = value;
    }
    return out;
}

Json parseObject(const httplib::Request& req)
{
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value and gets its own 400 message.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded())
        throw ApiError(400, "Format JSON tidak valid.");
    // A list or a bare number is valid JSON but has no keys, and the handlers look fields up by
    // name.
    if (!body.is_object())
        throw ApiError(400, "Isi permintaan harus berupa objek JSON.");
    return body;
}

// A missing key, a null and a value of another type all come back as an empty string, so callers
// need one check only: {"username": 5} ends in the same "required" error as {}.
std::string stringField(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trim(const std::string& s)
{
    // For "  ab \n" the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
    // Text of blanks alone has no first index and returns early.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string bearerToken(const httplib::Request& req)
{
    const std::string header = trim(req.get_header_value("Authorization"));
    // The prefix has 7 characters. As the header is already trimmed, a bare "Bearer   " has shrunk
    // to 6 and is refused, and anything longer than 7 ends in a visible character, so the returned
    // token is never empty.
    if (header.size() > 7 && (header.compare(0, 7, "Bearer ") == 0 || header.compare(0, 7, "bearer ") == 0))
        return trim(header.substr(7));
    throw ApiError(401, "Token autentikasi tidak ditemukan. Silakan login kembali.");
}

// Reads the first capture group, so it fits only routes whose first group is the exam id. Those
// groups match digits alone, which leaves overflow as the way to fail: 99999999999999999999 does
// not fit 64 bits and is answered as an unknown exam.
std::int64_t pathId(const httplib::Request& req)
{
    try {
        return std::stoll(req.matches[1].str());
    } catch (const std::exception&) {
        throw ApiError(404, "Ujian tidak ditemukan.");
    }
}

// Closes the connection that carries this request without answering it.
void dropConnection(const httplib::Request& req)
{
    int fd = -1;
    if (req.ssl) {
        // With TLS the library exposes the session, which knows its descriptor, so no search is
        // needed.
        fd = SSL_get_fd(req.ssl);
    } else {
        // The plain server does not hand out its socket: find ours by the two ports of the connection.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            int candidate = -1;
            try {
                // The entries of this directory are named after the descriptor numbers.
                candidate = std::stoi(entry.path().filename().string());
            } catch (const std::exception&) {
                continue;
            }
            sockaddr_storage local{}, peer{};
            socklen_t localLen = sizeof local, peerLen = sizeof peer;
            // Ordinary files fail the first call and listening sockets the second, as they have no
            // peer.
            if (getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
                getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
                local.ss_family != AF_INET || peer.ss_family != AF_INET)
                continue;
            const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
            const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
            // Both ports must match in this order. When the client lives in the same process, its
            // own socket has the same pair swapped: the server end may be local 8080, peer 50000,
            // and the client end local 50000, peer 8080. The ports are stored in network byte
            // order, hence ntohs.
            if (ntohs(l->sin_port) == req.local_port && ntohs(p->sin_port) == req.remote_port) {
                fd = candidate;
                break;
            }
        }
    }
    // Still -1 when no socket matched; then nothing is cut.
    if (fd >= 0) {
        // Linger zero: the peer sees a reset, as after a crashed server, not an orderly close.
        linger lg{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        // Shut down but not closed: the library owns the descriptor and closes it later. A close
        // here could let a new connection take the same number while the library still uses it.
        shutdown(fd, SHUT_RDWR);
    }
}

// Goes by the extension alone and compares lower case only, which matches the media route, whose
// pattern admits only lower-case extensions.
std::string mediaType(const fs::path& file)
{
    const auto ext = file.extension().string();
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

} // namespace

// State that the handlers and both listener threads reach through a captured pointer or reference,
// so it must stay in place until stop() has joined the threads.
struct ExamServer::Impl {
    explicit Impl(ServerOptions o)
        : options(std::move(o))
    {
    }

    ServerOptions options;
    // Parsed once in start() and kept, so a reset seeds the store again without reading the file.
    Json demo;
    fs::path mediaDir;
    // True only when start() made up the database path itself; the destructor then deletes the
    // files. A path given by the caller is left alone.
    bool ownsDb = false;
    // Added to the system time by now(). Atomic because an admin request may change it while API
    // workers read it.
    std::atomic<std::int64_t> clockOffsetMicros{0};
    std::unique_ptr<SchoolStore> store;
    FaultTable faults;
    // A pointer because start() picks the plain or the TLS class; the admin side is always plain
    // and can be a direct member. Null until start() gets that far.
    std::unique_ptr<httplib::Server> api;
    httplib::Server admin;
    std::thread apiThread, adminThread;
    // Zero until start() has bound the listeners, then the real ports, also where the options
    // asked for 0.
    int apiPort = 0, adminPortNo = 0;
    std::atomic<bool> stopped{false};

    // Guards requestLog, which API workers append to while admin requests read or clear it.
    std::mutex logMutex;
    std::deque<Json> requestLog;

    // start() hands this to the store as its clock, so one offset shifts the store's time together
    // with the times shown in answers and in the request log.
    Micros now() const { return systemNowMicros() + clockOffsetMicros.load(); }

    // Prefers the Host header, so that addresses built from the result work from where the client
    // stands; the configured host and bound port are the fallback. The scheme follows the
    // certificate option, as Host carries none.
    std::string origin(const httplib::Request& req) const
    {
        std::string host = req.get_header_value("Host");
        if (host.empty())
            host = options.host + ":" + std::to_string(apiPort);
        return std::string(options.certPath.empty() ? "http" : "https") + "://" + host;
    }

    void loadDemo();
    void resetToDemo();
    void routeApi();
    void routeAdmin();
    void logRequest(const httplib::Request& req, int status, std::int64_t ms, const char* note);

    // Wraps a route handler so that it can report errors by throwing. An ApiError brings its own
    // status and body, and a JSON error counts as bad client data. Json::exception is itself a
    // std::exception, so its catch must stay ahead of the general one, or wrong field types would
    // turn into 500. The handler is copied into the wrapper, which outlives this call.
    template <typename F>
    httplib::Server::Handler guarded(F f)
    {
        return [this, f](const httplib::Request& req, httplib::Response& res) {
            try {
                f(req, res);
            } catch (const ApiError& e) {
                sendJson(res, e.status, e.body());
            } catch (const Json::exception&) {
                sendJson(res, 400, {{"message", "Format data tidak valid."}});
            } catch (const std::exception& e) {
                // The exception's text goes to the log only; the client gets a neutral message.
                if (options.log)
                    *options.log << "error: " << e.what() << std::endl;
                sendJson(res, 500, {{"message", "Terjadi kesalahan pada server."}});
            }
        };
    }

    // Student id of the request's bearer token.
    std::int64_t student(const httplib::Request& req) { return store->studentForToken(bearerToken(req)); }

    // Attempt id authorised by the bearer token and the exam token of an exam request.
    std::int64_t attempt(const httplib::Request& req)
    {
        // The login token is checked first, so a request lacking both tokens gets 401, not 403.
        // The store then receives student, exam and exam token together to find the attempt.
        const auto studentId = student(req);
        const std::string examToken = trim(req.get_header_value("X-Exam-Token"));
        if (examToken.empty())
            throw ApiError(403, "Token ujian tidak ditemukan.");
        return store->attemptForExamToken(studentId, pathId(req), examToken);
    }
};

// The library runs the pre-routing handler, the route and the logger of a request on one worker
// thread, so thread-local values carry from the first to the last without a lock. The pre-routing
// handler sets both anew, because a worker serves many requests.
thread_local Clock::time_point tRequestStart;
thread_local bool tDropped = false;

void ExamServer::Impl::loadDemo()
{
    const fs::path path =
        options.demoPath.empty() ? fs::path(VEXA_EXAM_SERVER_DEFAULT_DEMO) : fs::path(options.demoPath);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read demo data " + path.string());
    // Throws on malformed text, so start() fails instead of serving without data.
    demo = Json::parse(in);
    // With the demo file at data/demo.json the pictures are looked for in data/media.
    mediaDir = options.mediaDir.empty() ? path.parent_path() / "media" : fs::path(options.mediaDir);
}

// Returns to the state right after start(). Clearing the faults also wakes stalled requests, the
// offset goes back before the store loads because the store reads its time through now(), and
// rules changed by an admin request give way to those of the options.
void ExamServer::Impl::resetToDemo()
{
    faults.clear();
    clockOffsetMicros = 0;
    store->loadDemo(demo);
    store->setRules(options.rules);
    std::lock_guard lock(logMutex);
    requestLog.clear();
}

// A note stands for the status when no answer was sent: the line then reads "GET /api/ping dropped
// 0ms", and the stored entry has a null status with the note as its outcome. Without a note the
// outcome is "answered".
void ExamServer::Impl::logRequest(const httplib::Request& req, int status, std::int64_t ms, const char* note)
{
    // Only method, path and status: never a body, a password or a token.
    if (options.log) {
        std::ostringstream line;
        line << req.method << ' ' << req.path << ' ' << (note ? note : std::to_string(status)) << ' ' << ms << "ms\n";
        *options.log << line.str() << std::flush;
    }
    // The stored entry holds more than the printed line: the query and the headers as received. A
    // parameter given twice keeps one value, as the later assignment overwrites the earlier.
    Json query = Json::object();
    for (const auto& [key, value] : req.params)
        query[key] = value;
    std::lock_guard lock(logMutex);
    requestLog.push_back({{"method", req.method},
                          {"path", req.path},
                          {"query", std::move(query)},
                          {"status", note ? Json(nullptr) : Json(status)},
                          {"outcome", note ? note : "answered"},
                          {"ms", ms},
                          {"at", formatInstant(now())},
                          {"headers", headersJson(req.headers)}});
    // Each call adds one entry, so removing one is enough to stay within the limit.
    if (requestLog.size() > kRequestLogLimit)
        requestLog.pop_front();
}

void ExamServer::Impl::routeApi()
{
    httplib::Server& s = *api;
    // The library calls this when it starts to listen and takes ownership of the returned pool.
    s.new_task_queue = [] {
        return new httplib::ThreadPool(kWorkerThreads);
    };
    // An idle kept-alive connection occupies a worker, so it gives the worker back after two
    // seconds.
    s.set_keep_alive_timeout(2);

    // Runs before route matching. Unhandled lets the request go on to its route; Handled sends the
    // response as filled in here, and the route does not run.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        tRequestStart = Clock::now();
        tDropped = false;
        // take() counts the hit and uses up the fault, so it must run just once per request. It
        // returns a copy, which stays valid if the table changes during a wait.
        const auto fault = faults.take(req.method, req.path);
        if (!fault)
            return httplib::Server::HandlerResponse::Unhandled;
        switch (fault->action) {
        case Fault::Action::Stall:
            // True means the fault was removed, and the request goes on as if nothing had
            // happened. False means shutdown, which falls through to the drop.
            if (faults.waitWhileStalled(fault->id))
                return httplib::Server::HandlerResponse::Unhandled;
            [[fallthrough]]; // stopping: the stalled client sees the connection go away
        case Fault::Action::Drop:
            // Tells the logger below to skip this request, as it is logged here.
            tDropped = true;
            // Noted before the connection goes: a client that retries at once must not find its
            // next request in the log ahead of this one.
            logRequest(req, 0, 0, "dropped");
            dropConnection(req);
            // Handled keeps the route from running, so a dropped request changes nothing in the
            // store.
            return httplib::Server::HandlerResponse::Handled;
        case Fault::Action::Delay:
            // A delay without a status only postpones the real answer; with delay_ms 3000 and
            // status 503 the client waits three seconds and then gets the 503. A shutdown ends the
            // wait early and lets the request go on to its route.
            if (!faults.sleepFor(fault->delayMs) || fault->status == 0)
                return httplib::Server::HandlerResponse::Unhandled;
            [[fallthrough]];
        case Fault::Action::Status:
            res.status = fault->status;
            // Fault::fromJson() has refused header values that are not text, so the conversion
            // holds.
            for (const auto& [name, value] : fault->headers.items())
                res.set_header(name, value.get<std::string>());
            // Text goes out as HTML, objects and lists as JSON. A null body does not get here,
            // since Fault::fromJson() replaces it with a default message.
            if (fault->body.is_string())
                res.set_content(fault->body.get<std::string>(), "text/html; charset=utf-8");
            else
                res.set_content(fault->body.dump(), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (tDropped)
            return;
        // Measured on the steady clock, so neither the admin clock offset nor a system time change
        // distorts it. Time spent in a delay or a lifted stall is included, because the start is
        // taken before the fault.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tRequestStart).count();
        logRequest(req, res.status, ms, nullptr);
    });
    s.set_error_handler(jsonErrorAnswer("Alamat tidak ditemukan."));
    // For exceptions that guarded() cannot catch, such as one from the pre-routing handler, which
    // runs outside it.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendJson(res, 500, {{"message", "Terjadi kesalahan pada server."}});
    });

    s.Get("/api/ping", guarded([this](const httplib::Request&, httplib::Response& res) {
              sendJson(res, 200,
                       {{"server", "Lumora Local Server"},
                        {"app", "Lumora Ujian"},
                        {"version", "1.0.0"},
                        {"api", "/api/vexa"},
                        {"server_time", formatInstant(now())}});
          }));
    // The pattern allows one dot and no slash, so the name is always a single entry directly in
    // mediaDir; a wider pattern would lose that.
    s.Get(R"(/media/([A-Za-z0-9_\-]+\.[a-z]+))", guarded([this](const httplib::Request& req, httplib::Response& res) {
              const fs::path file = mediaDir / req.matches[1].str();
              std::ifstream in(file, std::ios::binary);
              if (!in)
                  throw ApiError(404, "Gambar tidak ditemukan.");
              std::ostringstream data;
              data << in.rdbuf();
              res.set_content(data.str(), mediaType(file));
          }));

    const std::string base = "/api/vexa";
    s.Post(base + "/auth/login", guarded([this](const httplib::Request& req, httplib::Response& res) {
               const Json body = parseObject(req);
               // Both fields are checked before throwing, so a client that left out both learns of
               // both in one 422.
               Json errors = Json::object();
               if (stringField(body, "username").empty())
                   errors["username"] = Json::array({"Username atau NIS wajib diisi."});
               if (stringField(body, "password").empty())
                   errors["password"] = Json::array({"Password wajib diisi."});
               if (!errors.empty())
                   throw ApiError(422, "Data login belum lengkap.", errors);
               sendJson(res, 200,
                        store->login(trim(stringField(body, "username")), stringField(body, "password"),
                                     stringField(body, "device_id"), origin(req)));
           }));
    s.Post(base + "/auth/login-qr", guarded([this](const httplib::Request& req, httplib::Response& res) {
               const Json body = parseObject(req);
               const std::string code = trim(stringField(body, "qr_code"));
               if (code.empty())
                   throw ApiError(422, "Kode QR wajib diisi.", {{"qr_code", Json::array({"Kode QR wajib diisi."})}});
               sendJson(res, 200, store->loginQr(code, stringField(body, "device_id"), origin(req)));
           }));
    s.Post(base + "/auth/logout", guarded([this](const httplib::Request& req, httplib::Response& res) {
               const std::string token = bearerToken(req);
               // The returned id is not needed; an error thrown here ends the request before
               // logout() runs.
               store->studentForToken(token);
               store->logout(token);
               sendJson(res, 200, {{"message", "Logout berhasil."}});
           }));
    s.Get(base + "/ujian", guarded([this](const httplib::Request& req, httplib::Response& res) {
              const auto studentId = student(req);
              // An absent parameter becomes nullopt, an empty one becomes "", so the store can
              // tell the two apart.
              const auto quizType =
                  req.has_param("quiz_type") ? std::optional(req.get_param_value("quiz_type")) : std::nullopt;
              sendJson(res, 200, store->examList(studentId, quizType));
          }));
    s.Post(base + R"(/ujian/(\d+)/mulai)", guarded([this](const httplib::Request& req, httplib::Response& res) {
               // Asks for the login token only; the exam token is required by the routes that use
               // attempt().
               sendJson(res, 200, store->startExam(student(req), pathId(req), origin(req)));
           }));
    s.Post(base + R"(/ujian/(\d+)/jawab)", guarded([this](const httplib::Request& req, httplib::Response& res) {
               // A statement of its own, so that a bad token is reported before a malformed body.
               // As two arguments of one call the order would be unspecified.
               const auto attemptId = attempt(req);
               sendJson(res, 200, store->saveAnswers(attemptId, parseObject(req)));
           }));
    s.Get(base + R"(/ujian/(\d+)/status)", guarded([this](const httplib::Request& req, httplib::Response& res) {
              sendJson(res, 200, store->attemptStatus(attempt(req)));
          }));
    s.Post(base + R"(/ujian/(\d+)/violation)", guarded([this](const httplib::Request& req, httplib::Response& res) {
               // Resolved ahead of the body for the same reason as in the answer route.
               const auto attemptId = attempt(req);
               sendJson(res, 200, store->recordViolation(attemptId, parseObject(req)));
           }));
    s.Post(base + R"(/ujian/(\d+)/submit)", guarded([this](const httplib::Request& req, httplib::Response& res) {
               sendJson(res, 200, store->submit(attempt(req), origin(req)));
           }));
    s.Get(base + R"(/ujian/(\d+)/hasil)", guarded([this](const httplib::Request& req, httplib::Response& res) {
              // Like the start route, this needs no exam token, only the login and the exam id.
              sendJson(res, 200, store->result(student(req), pathId(req), origin(req)));
          }));
    s.Post(base + "/diagnostics/log", guarded([this](const httplib::Request& req, httplib::Response& res) {
               // Takes no token, so a client can report trouble without being logged in.
               sendJson(res, 200, store->recordDiagnostic(parseObject(req), headersJson(req.headers)));
           }));
}

void ExamServer::Impl::routeAdmin()
{
    // This server gets neither the fault hook nor the logger, so admin requests never trigger
    // faults or show up in /admin/requests.
    httplib::Server& s = admin;
    s.set_error_handler(jsonErrorAnswer("no such admin route"));
    // No parameter gives nullopt, which is not an error here; the receipt route, which needs an
    // exam, checks for it itself.
    auto examFilter = [](const httplib::Request& req) -> std::optional<std::int64_t> {
        if (!req.has_param("exam_id"))
            return std::nullopt;
        try {
            return std::stoll(req.get_param_value("exam_id"));
        } catch (const std::exception&) {
            throw ApiError(422, "exam_id must be an integer");
        }
    };
    // The handlers capture this by copy, because the local variable is gone once routeAdmin()
    // returns.
    auto ok = [](httplib::Response& res, const Json& data) {
        sendJson(res, 200, data);
    };

    s.Get(
        "/admin/health", guarded([this, ok](const httplib::Request&, httplib::Response& res) {
            // The ports are read when the request arrives, so the route can be registered before
            // they are bound.
            ok(res, {{"ok", true}, {"port", apiPort}, {"admin_port", adminPortNo}, {"tls", !options.certPath.empty()}});
        }));
    s.Post("/admin/reset", guarded([this, ok](const httplib::Request&, httplib::Response& res) {
               resetToDemo();
               ok(res, {{"ok", true}});
           }));
    s.Get("/admin/answers", guarded([this, ok, examFilter](const httplib::Request& req, httplib::Response& res) {
              ok(res, store->receivedAnswers(examFilter(req)));
          }));
    s.Get("/admin/violations", guarded([this, ok, examFilter](const httplib::Request& req, httplib::Response& res) {
              ok(res, store->violations(examFilter(req)));
          }));
    s.Get("/admin/diagnostics",
          guarded([this, ok](const httplib::Request&, httplib::Response& res) { ok(res, store->diagnostics()); }));
    s.Get("/admin/submissions",
          guarded([this, ok](const httplib::Request&, httplib::Response& res) { ok(res, store->submissions()); }));
    s.Get("/admin/attempts",
          guarded([this, ok](const httplib::Request&, httplib::Response& res) { ok(res, store->attempts()); }));
    s.Get("/admin/receipt", guarded([this, ok, examFilter](const httplib::Request& req, httplib::Response& res) {
              const std::optional<std::int64_t> examId = examFilter(req);
              std::optional<std::int64_t> studentId;
              // An unreadable student_id is left unset and so ends in the same 422 as a missing
              // one.
              try {
                  if (req.has_param("student_id"))
                      studentId = std::stoll(req.get_param_value("student_id"));
              } catch (const std::exception&) {
              }
              if (!examId || !studentId)
                  throw ApiError(422, "exam_id and student_id (integers) are required");
              ok(res, store->receipt(*examId, *studentId));
          }));
    s.Post("/admin/close", guarded([this, ok](const httplib::Request& req, httplib::Response& res) {
               const Json body = parseObject(req);
               // Each contains() must stand before its lookup: body is const, and operator[] on a
               // const object requires the key to exist.
               if (!body.contains("exam_id") || !body["exam_id"].is_number_integer() || !body.contains("student_id") ||
                   !body["student_id"].is_number_integer())
                   throw ApiError(422, "exam_id and student_id (integers) are required");
               // Pictures in the stored result point at the student API, not at this port.
               const std::string apiOrigin = std::string(options.certPath.empty() ? "http" : "https") + "://" +
                                             options.host + ":" + std::to_string(apiPort);
               ok(res, store->closeAttempt(body["exam_id"].get<std::int64_t>(), body["student_id"].get<std::int64_t>(),
                                           apiOrigin));
           }));
    s.Get("/admin/requests", guarded([this, ok](const httplib::Request&, httplib::Response& res) {
              // Held until the answer is built, so the list is one consistent snapshot; workers
              // that want to log wait meanwhile.
              std::lock_guard lock(logMutex);
              Json all = Json::array();
              for (const Json& entry : requestLog)
                  all.push_back(entry);
              ok(res, all);
          }));
    s.Get("/admin/faults",
          guarded([this, ok](const httplib::Request&, httplib::Response& res) { ok(res, faults.list()); }));
    s.Post("/admin/faults", guarded([this, ok](const httplib::Request& req, httplib::Response& res) {
               ok(res, faults.add(parseObject(req)));
           }));
    s.Delete("/admin/faults", guarded([this, ok](const httplib::Request&, httplib::Response& res) {
                 // Also wakes requests held by a stall, which then go on to their routes.
                 faults.clear();
                 ok(res, {{"ok", true}});
             }));
    s.Delete(R"(/admin/faults/(\d+))", guarded([this, ok](const httplib::Request& req, httplib::Response& res) {
                 if (!faults.remove(std::stoll(req.matches[1].str())))
                     throw ApiError(404, "no such fault");
                 ok(res, {{"ok", true}});
             }));
    s.Post("/admin/deadline", guarded([this, ok](const httplib::Request& req, httplib::Response& res) {
               ok(res, store->moveDeadline(parseObject(req)));
           }));
    s.Get("/admin/rules",
          guarded([this, ok](const httplib::Request&, httplib::Response& res) { ok(res, store->rules().toJson()); }));
    s.Post("/admin/rules", guarded([this, ok](const httplib::Request& req, httplib::Response& res) {
               // fromJson() throws before setRules() is called, so a malformed body leaves the
               // current rules in force.
               store->setRules(ExamRules::fromJson(parseObject(req)));
               ok(res, store->rules().toJson());
           }));
    s.Get("/admin/clock", guarded([this, ok](const httplib::Request&, httplib::Response& res) {
              ok(res, {{"offset_ms", clockOffsetMicros.load() / 1000}, {"server_time", formatInstant(now())}});
          }));
    s.Post("/admin/clock", guarded([this, ok](const httplib::Request& req, httplib::Response& res) {
               const Json body = parseObject(req);
               if (!body.contains("offset_ms") || !body["offset_ms"].is_number_integer())
                   throw ApiError(422, "offset_ms (integer) is required");
               // Replaces the offset rather than adding to it: posting 60000 twice stores
               // 60,000,000 microseconds both times, one minute ahead. A negative value sets the
               // clock back.
               clockOffsetMicros = body["offset_ms"].get<std::int64_t>() * 1000;
               ok(res, {{"offset_ms", clockOffsetMicros.load() / 1000}, {"server_time", formatInstant(now())}});
           }));
}

// Only stores the options; files, ports and threads wait for start().
ExamServer::ExamServer(ServerOptions options)
    : _impl(std::make_unique<Impl>(std::move(options)))
{
}

ExamServer::~ExamServer()
{
    // The order matters: handlers use the store, so the listeners end first, and the store is
    // closed before its files are deleted.
    stop();
    _impl->store.reset();
    if (_impl->ownsDb) {
        std::error_code ignored;
        // SQLite may leave a write-ahead log and a shared-memory file beside the database. Any of
        // them may be absent, so errors are ignored.
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(_impl->options.dbPath + suffix, ignored);
    }
}

void ExamServer::start()
{
    Impl& d = *_impl;
    // A dropped connection must not kill the process when a later write hits it.
    std::signal(SIGPIPE, SIG_IGN);

    // Comes first, so unreadable demo data fails before a database is created.
    d.loadDemo();
    if (d.options.dbPath.empty()) {
        // The random part keeps servers running side by side from sharing a file.
        d.options.dbPath = (fs::temp_directory_path() / ("exam_server-" + randomToken(8) + ".db")).string();
        d.ownsDb = true;
    }
    d.store = std::make_unique<SchoolStore>(d.options.dbPath, [&d] { return d.now(); });
    d.store->loadDemo(d.demo);
    d.store->setRules(d.options.rules);

    // Without this check a key given alone would quietly lead to plain HTTP.
    if (d.options.certPath.empty() != d.options.keyPath.empty())
        throw std::runtime_error("--cert and --key go together");
    if (!d.options.certPath.empty()) {
        d.api = std::make_unique<httplib::SSLServer>(d.options.certPath.c_str(), d.options.keyPath.c_str());
        // The constructor does not throw for unusable files; the failure shows only here.
        if (!d.api->is_valid())
            throw std::runtime_error("cannot load certificate " + d.options.certPath + " / key " + d.options.keyPath);
    } else {
        d.api = std::make_unique<httplib::Server>();
    }
    // Routes are registered before the listeners run, because the workers read the route tables
    // without a lock.
    d.routeApi();
    d.routeAdmin();

    // Brings the library's two calls to one result, the bound port or -1: one returns the chosen
    // port, the other only success or failure.
    auto bind = [](httplib::Server& server, const std::string& host, int port) {
        if (port == 0)
            return server.bind_to_any_port(host);
        return server.bind_to_port(host, port) ? port : -1;
    };
    // Both ports are bound here in the caller's thread, so a port in use surfaces as an exception
    // from start(), and port() is valid when it returns.
    d.apiPort = bind(*d.api, d.options.host, d.options.port);
    if (d.apiPort <= 0)
        throw std::runtime_error("cannot listen on " + d.options.host + ":" + std::to_string(d.options.port));
    d.adminPortNo = bind(d.admin, "127.0.0.1", d.options.adminPort);
    if (d.adminPortNo <= 0)
        throw std::runtime_error("cannot listen on admin port " + std::to_string(d.options.adminPort));
    d.apiThread = std::thread([&d] { d.api->listen_after_bind(); });
    d.adminThread = std::thread([&d] { d.admin.listen_after_bind(); });
    // A stop() that came before the listeners run would not reach them.
    while (!d.api->is_running() || !d.admin.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ExamServer::stop()
{
    Impl& d = *_impl;
    // Only the first call does the work; a later or parallel one returns at once. The flag is not
    // cleared again.
    if (d.stopped.exchange(true))
        return;
    // Must come before the joins: a worker held by a stall would otherwise never finish, and the
    // join would wait for it forever.
    d.faults.shutdown();
    // Null when start() failed before it created the server, or never ran; the destructor still
    // calls stop() then.
    if (d.api)
        d.api->stop();
    d.admin.stop();
    // Not joinable when start() threw before launching the threads.
    if (d.apiThread.joinable())
        d.apiThread.join();
    if (d.adminThread.joinable())
        d.adminThread.join();
}

int ExamServer::port() const
{
    return _impl->apiPort;
}

int ExamServer::adminPort() const
{
    return _impl->adminPortNo;
}

bool ExamServer::usesTls() const
{
    // Looking at the certificate is enough, since start() refuses one without a key.
    return !_impl->options.certPath.empty();
}

} // namespace vexa::server
