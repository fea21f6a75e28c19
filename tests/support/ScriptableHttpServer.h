#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace vexa::test {

// One request as the scriptable server saw it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const; // case-insensitive, "" when absent
};

// A canned answer; `stall` holds the request open until release() or the server stops.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    bool stall = false;
};

// An HTTP (or HTTPS) server on 127.0.0.1 with a random port, run on its own thread, whose
// answers a test scripts per method and path. Unscripted paths answer 404 with a JSON body.
class ScriptableHttpServer {
public:
    ScriptableHttpServer();
    // HTTPS with the given PEM files.
    ScriptableHttpServer(const std::string& certPath, const std::string& keyPath);
    ~ScriptableHttpServer();
    ScriptableHttpServer(const ScriptableHttpServer&) = delete;
    ScriptableHttpServer& operator=(const ScriptableHttpServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:<port>" (or https).
    QString url() const;

    void reply(const std::string& method, const std::string& path, ScriptedReply reply);
    // Full control: the handler fills the response (runs on the server thread).
    void handle(const std::string& method, const std::string& path,
                std::function<void(const httplib::Request&, httplib::Response&)> handler);

    // Ends every stalled request.
    void release();
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    void start();
    void dispatch(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    bool _tls = false;

    struct Route {
        std::string method;
        std::string path;
        std::function<void(const httplib::Request&, httplib::Response&)> handler;
    };
    mutable std::mutex _mutex;
    std::vector<Route> _routes;
    std::vector<RecordedRequest> _requests;
    std::atomic<bool> _released{false};
    std::atomic<bool> _stopping{false};
};

// Raw TCP faults on 127.0.0.1 that an HTTP library cannot script.
class RawFaultListener {
public:
    enum class Mode {
        NeverAccept,    // the accept queue is full: a new connection attempt times out
        AcceptAndClose, // connection accepted, then closed without a byte: dropped connection
        AcceptAndHang,  // connection accepted and read, never answered
    };
    explicit RawFaultListener(Mode mode);
    ~RawFaultListener();
    RawFaultListener(const RawFaultListener&) = delete;
    RawFaultListener& operator=(const RawFaultListener&) = delete;

    int port() const { return _port; }
    QString url() const;

private:
    Mode _mode;
    int _fd = -1;
    int _port = 0;
    std::vector<int> _fillers;
    std::vector<int> _accepted;
    std::thread _thread;
    std::atomic<bool> _stop{false};
};

// A port on 127.0.0.1 with nothing listening (connection refused).
int unusedLoopbackPort();

// Writes a fresh self-signed certificate for "127.0.0.1"/"localhost" and its key into `dir`.
struct CertFiles {
    std::string certPath;
    std::string keyPath;
};
CertFiles makeSelfSignedCert(const QString& dir);

} // namespace vexa::test
