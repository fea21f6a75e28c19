#pragma once

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vexa::test {

// The real exam_server program on 127.0.0.1 with random ports and a fresh database, stopped on destruction.
//
// The admin helpers talk to its admin port synchronously and throw std::runtime_error when the server
// refuses or cannot be reached, so a test never goes on with a fault that was not set.
class ExamServerProcess {
public:
    using Json = nlohmann::ordered_json;

    struct Options {
        std::string certPath; // with keyPath: serve HTTPS
        std::string keyPath;
        std::string demoPath; // empty: the demo school of the source tree
    };

    ExamServerProcess();
    explicit ExamServerProcess(const Options& options);
    ~ExamServerProcess();
    ExamServerProcess(const ExamServerProcess&) = delete;
    ExamServerProcess& operator=(const ExamServerProcess&) = delete;

    int port() const { return _port; }
    int adminPort() const { return _adminPort; }
    std::string rootUrl() const;  // "http://127.0.0.1:<port>" (https with a certificate)
    std::string baseUrl() const;  // rootUrl() + "/api/vexa"
    std::string adminUrl() const; // "http://127.0.0.1:<admin port>/admin"
    // Full request path of an API path, for fault specs: apiPath("/ujian/*/jawab").
    static std::string apiPath(const std::string& path) { return "/api/vexa" + path; }
    // What the server wrote to its standard output (one line per request).
    std::string log() const;

    // Fault specs for setFault; add "method", "count" or "probability" to the returned object as needed.
    static Json statusFault(const std::string& path, int status, Json body = nullptr);
    static Json delayFault(const std::string& path, int delayMs);
    static Json dropFault(const std::string& path);
    static Json stallFault(const std::string& path);

    void reset();
    std::int64_t setFault(const Json& spec); // returns the fault's id
    void removeFault(std::int64_t id);
    void clearFaults();
    Json faults();

    Json answers(std::optional<std::int64_t> examId = std::nullopt);
    Json violations(std::optional<std::int64_t> examId = std::nullopt);
    Json diagnostics();
    Json submissions();
    Json attempts();
    Json requests();

    // Moves the deadline of the exam's attempts (one student's when given); returns the changed attempts.
    Json shiftDeadline(std::int64_t examId, std::chrono::seconds by, std::optional<std::int64_t> studentId = {});
    Json setDeadline(std::int64_t examId, const std::string& isoInstant, std::optional<std::int64_t> studentId = {});
    void setClockOffset(std::chrono::milliseconds offset);
    // Answers later than `grace` after the deadline get 422 (none: no limit); `repeatedSubmit` is
    // "result" or "conflict". A reset goes back to the defaults.
    void setRules(std::optional<std::chrono::seconds> grace, const std::string& repeatedSubmit = "result");

    Json adminGet(const std::string& route);
    Json adminSend(const std::string& method, const std::string& route, const Json& body = nullptr);

private:
    void stop();

    QTemporaryDir _dir;
    QProcess _process;
    bool _tls = false;
    int _port = 0;
    int _adminPort = 0;
};

} // namespace vexa::test
