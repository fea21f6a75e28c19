#pragma once

#include "ExamRules.h"

#include <memory>
#include <ostream>
#include <string>

namespace vexa::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;         // 0: a free port chosen by the system
    int adminPort = 0;    // the admin interface always listens on loopback
    std::string dbPath;   // empty: a fresh temporary file, removed when the server is destroyed
    std::string demoPath; // empty: the demo school of the source tree
    std::string mediaDir; // empty: "media" beside the demo file
    std::string certPath; // both set: HTTPS
    std::string keyPath;
    std::ostream* log = nullptr; // one line per request; none when null
    ExamRules rules;             // at start and after every reset
};

// The exam server: the student API under /api/vexa, /api/ping, /media, and the admin interface on its
// own port. Usable in-process (tests) and by the exam_server program.
class ExamServer {
public:
    explicit ExamServer(ServerOptions options);
    ~ExamServer();
    ExamServer(const ExamServer&) = delete;
    ExamServer& operator=(const ExamServer&) = delete;

    // Seeds the database, binds both ports and starts serving; throws std::runtime_error on failure.
    void start();
    // Releases stalled requests and stops both listeners; safe to call more than once.
    void stop();

    int port() const;
    int adminPort() const;
    bool usesTls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace vexa::server
