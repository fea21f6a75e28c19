/*
 * Launches the exam server as a child process and drives it over HTTP. The constructor does the
 * whole start-up: it passes the arguments, waits for the port file and stores both ports, on which
 * the URL getters build. The fault, deadline, clock, rule and listing helpers only shape a route
 * and a JSON body; adminSend makes the request and turns failures into exceptions. The database,
 * port file and log share one temporary folder that goes away with the object.
 */
#include "ExamServerProcess.h"

#include <httplib.h>

#include <QFile>
#include <QThread>

#include <csignal>
#include <stdexcept>

namespace vexa::test {
namespace {

// Applied twice in a row, to the process starting and then to its ports appearing, so a failing
// start can take about 30 seconds.
constexpr auto kStartTimeout = std::chrono::seconds(15);

} // namespace

ExamServerProcess::ExamServerProcess()
    : ExamServerProcess(Options{})
{
}

ExamServerProcess::ExamServerProcess(const Options& options)
{
#ifndef VEXA_EXAM_SERVER_EXE
    throw std::runtime_error("exam_server is not part of this build");
#else
    // Dropped connections are the point of some tests; a client write into one must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (!_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the exam server");
    const QString portFile = _dir.filePath(QStringLiteral("ports"));
    // Port 0 conventionally lets the system pick a free port, so tests running side by side do not
    // collide; the numbers chosen come back through the port file.
    QStringList args{QStringLiteral("--port"),       QStringLiteral("0"),
                     QStringLiteral("--admin-port"), QStringLiteral("0"),
                     QStringLiteral("--port-file"),  portFile,
                     QStringLiteral("--db"),         _dir.filePath(QStringLiteral("exam_server.db"))};
    if (!options.demoPath.empty())
        args << QStringLiteral("--demo") << QString::fromStdString(options.demoPath);
    // certPath alone decides on HTTPS: a keyPath without it is ignored.
    if (!options.certPath.empty()) {
        args << QStringLiteral("--cert") << QString::fromStdString(options.certPath) << QStringLiteral("--key")
             << QString::fromStdString(options.keyPath);
        _tls = true;
    }
    _process.setStandardOutputFile(_dir.filePath(QStringLiteral("stdout.log")));
    _process.setStandardErrorFile(_dir.filePath(QStringLiteral("stdout.log")), QIODevice::Append);
    _process.start(QStringLiteral(VEXA_EXAM_SERVER_EXE), args);
    if (!_process.waitForStarted(static_cast<int>(std::chrono::milliseconds(kStartTimeout).count())))
        throw std::runtime_error("cannot start " VEXA_EXAM_SERVER_EXE ": " + _process.errorString().toStdString());

    // The server renames the finished file into place, so it is either absent or complete.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    QFile file(portFile);
    while (!file.exists()) {
        if (_process.state() == QProcess::NotRunning)
            throw std::runtime_error("exam_server exited during start-up:\n" + log());
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run when a constructor throws, so the server is stopped
            // here, before log() is read for the message.
            stop();
            throw std::runtime_error("exam_server did not report its ports:\n" + log());
        }
        QThread::msleep(20);
    }
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the exam server's port file");
    // "40123 40124" with a line end is trimmed and split into two items, API port first and admin
    // port second; a single number or a doubled space gives another count and is rejected.
    const QList<QByteArray> ports = file.readAll().trimmed().split(' ');
    if (ports.size() != 2)
        throw std::runtime_error("malformed port file");
    _port = ports[0].toInt();
    _adminPort = ports[1].toInt();
#endif
}

ExamServerProcess::~ExamServerProcess()
{
    // Runs before the members are destroyed, so the server is stopped before _dir removes the
    // folder holding its database and log.
    stop();
}

void ExamServerProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // A polite request first, with five seconds to finish, then a kill with five more, so stopping
    // waits about ten seconds at most.
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

std::string ExamServerProcess::rootUrl() const
{
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
}

std::string ExamServerProcess::baseUrl() const
{
    return rootUrl() + "/api/vexa";
}

std::string ExamServerProcess::adminUrl() const
{
    return "http://127.0.0.1:" + std::to_string(_adminPort) + "/admin";
}

std::string ExamServerProcess::log() const
{
    QFile file(_dir.filePath(QStringLiteral("stdout.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Any method other than the exact strings "GET" and "DELETE" is sent as a POST, and only a POST
// carries the body.
ExamServerProcess::Json ExamServerProcess::adminSend(const std::string& method, const std::string& route,
                                                     const Json& body)
{
    httplib::Client client("127.0.0.1", _adminPort);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(30));
    const std::string path = "/admin" + route;
    // A null body becomes an empty object, so POST routes without parameters, such as /reset,
    // still send valid JSON.
    const std::string payload = body.is_null() ? std::string("{}") : body.dump();
    httplib::Result result = method == "GET"      ? client.Get(path)
                             : method == "DELETE" ? client.Delete(path)
                                                  : client.Post(path, payload, "application/json");
    // The result is empty when no response arrived, so this check must come before status or body
    // is read.
    if (!result)
        throw std::runtime_error("admin " + method + " " + path + ": " + httplib::to_string(result.error()));
    if (result->status != 200)
        throw std::runtime_error("admin " + method + " " + path + " answered " + std::to_string(result->status) + ": " +
                                 result->body);
    return Json::parse(result->body);
}

ExamServerProcess::Json ExamServerProcess::adminGet(const std::string& route)
{
    return adminSend("GET", route);
}

ExamServerProcess::Json ExamServerProcess::statusFault(const std::string& path, int status, Json body)
{
    Json spec{{"path", path}, {"action", "status"}, {"status", status}};
    if (!body.is_null())
        spec["body"] = std::move(body);
    return spec;
}

ExamServerProcess::Json ExamServerProcess::delayFault(const std::string& path, int delayMs)
{
    return Json{{"path", path}, {"action", "delay"}, {"delay_ms", delayMs}};
}

ExamServerProcess::Json ExamServerProcess::dropFault(const std::string& path)
{
    return Json{{"path", path}, {"action", "drop"}};
}

ExamServerProcess::Json ExamServerProcess::stallFault(const std::string& path)
{
    return Json{{"path", path}, {"action", "stall"}};
}

void ExamServerProcess::reset()
{
    adminSend("POST", "/reset");
}

std::int64_t ExamServerProcess::setFault(const Json& spec)
{
    return adminSend("POST", "/faults", spec).at("id").get<std::int64_t>();
}

void ExamServerProcess::removeFault(std::int64_t id)
{
    adminSend("DELETE", "/faults/" + std::to_string(id));
}

void ExamServerProcess::clearFaults()
{
    // Same route as removeFault without the id: /admin/faults/7 names one fault, /admin/faults
    // addresses them all.
    adminSend("DELETE", "/faults");
}

ExamServerProcess::Json ExamServerProcess::faults()
{
    return adminGet("/faults");
}

ExamServerProcess::Json ExamServerProcess::answers(std::optional<std::int64_t> examId)
{
    // The test is for presence, not value: exam 0 still gives "/answers?exam_id=0", and only
    // nullopt asks without a filter.
    return adminGet(examId ? "/answers?exam_id=" + std::to_string(*examId) : "/answers");
}

ExamServerProcess::Json ExamServerProcess::violations(std::optional<std::int64_t> examId)
{
    return adminGet(examId ? "/violations?exam_id=" + std::to_string(*examId) : "/violations");
}

ExamServerProcess::Json ExamServerProcess::diagnostics()
{
    return adminGet("/diagnostics");
}

ExamServerProcess::Json ExamServerProcess::submissions()
{
    return adminGet("/submissions");
}

ExamServerProcess::Json ExamServerProcess::attempts()
{
    return adminGet("/attempts");
}

ExamServerProcess::Json ExamServerProcess::requests()
{
    return adminGet("/requests");
}

ExamServerProcess::Json ExamServerProcess::shiftDeadline(std::int64_t examId, std::chrono::seconds by,
                                                         std::optional<std::int64_t> studentId)
{
    Json body{{"exam_id", examId}, {"shift_seconds", by.count()}};
    if (studentId)
        body["student_id"] = *studentId;
    return adminSend("POST", "/deadline", body);
}

ExamServerProcess::Json ExamServerProcess::setDeadline(std::int64_t examId, const std::string& isoInstant,
                                                       std::optional<std::int64_t> studentId)
{
    // Uses the same route as shiftDeadline; the key deadline_at in place of shift_seconds tells an
    // absolute time from a relative one.
    Json body{{"exam_id", examId}, {"deadline_at", isoInstant}};
    if (studentId)
        body["student_id"] = *studentId;
    return adminSend("POST", "/deadline", body);
}

void ExamServerProcess::setClockOffset(std::chrono::milliseconds offset)
{
    adminSend("POST", "/clock", Json{{"offset_ms", offset.count()}});
}

void ExamServerProcess::setRules(std::optional<std::chrono::seconds> grace, const std::string& repeatedSubmit)
{
    // No grace is sent as an explicit null, which differs from 0: 0 seconds is a limit, null is
    // none. Both keys are in the body each time, so a call that names only the grace also sets
    // repeated_submit to "result".
    adminSend("POST", "/rules",
              Json{{"answer_grace_seconds", grace ? Json(grace->count()) : Json(nullptr)},
                   {"repeated_submit", repeatedSubmit}});
}

} // namespace vexa::test
