// exam_server: the reference exam server for demos and the client's tests.
#include "ExamServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

const char* const kUsage =
    "usage: exam_server [--host 127.0.0.1] [--port N] [--admin-port N] [--db PATH] [--demo PATH]\n"
    "                   [--port-file PATH] [--cert PEM --key PEM]\n"
    "                   [--answer-grace SECONDS] [--repeated-submit result|conflict]\n";

// Ends the process with status 2, apart from the 1 of a failed start. Because it never returns,
// the argument parsers below need no return value after calling it.
[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "exam_server: " << problem << "\n" << kUsage;
    std::exit(2);
}

int portArg(const std::string& value)
{
    try {
        std::size_t used = 0;
        const int port = std::stoi(value, &used);
        // std::stoi stops at the first character it can't use, so "80x" would pass as 80;
        // comparing used (2) with the length (3) rejects it. Empty or overflowing text throws and
        // ends in the same usage error.
        if (used == value.size() && port >= 0 && port <= 65535)
            return port;
    } catch (const std::exception&) {
    }
    usage("bad port " + value);
}

std::int64_t graceArg(const std::string& value)
{
    try {
        std::size_t used = 0;
        const long long seconds = std::stoll(value, &used);
        if (used == value.size() && seconds >= 0)
            return seconds;
    } catch (const std::exception&) {
    }
    usage("bad grace period " + value);
}

// Written under a temporary name and renamed, so a reader never sees half of it.
void writePortFile(const std::string& path, int port, int adminPort)
{
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename. The temporary file sits beside the
        // target, so the rename stays within one directory.
        std::ofstream out(tmp, std::ios::trunc);
        out << port << ' ' << adminPort << '\n';
        // Flushing here brings a write error to light while the old port file is still untouched;
        // main reports the exception and returns 1.
        if (!out.flush())
            throw std::runtime_error("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, path);
}

} // namespace

int main(int argc, char** argv)
{
    vexa::server::ServerOptions options;
    options.log = &std::cout;
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Each option past this point takes a value, which is why help is handled before it and
        // the value can be fetched in one place.
        if (i + 1 >= argc)
            usage("missing value for " + arg);
        const std::string value = argv[++i];
        if (arg == "--host")
            options.host = value;
        else if (arg == "--port")
            options.port = portArg(value);
        else if (arg == "--admin-port")
            options.adminPort = portArg(value);
        else if (arg == "--db")
            options.dbPath = value;
        else if (arg == "--demo")
            options.demoPath = value;
        else if (arg == "--port-file")
            portFile = value;
        else if (arg == "--cert")
            options.certPath = value;
        else if (arg == "--key")
            options.keyPath = value;
        else if (arg == "--answer-grace")
            options.rules.answerGraceSeconds = graceArg(value);
        else if (arg == "--repeated-submit") {
            if (value != "result" && value != "conflict")
                usage("--repeated-submit takes result or conflict");
            options.rules.repeatedSubmitConflict = value == "conflict";
        } else
            usage("unknown option " + arg);
    }

    // Every thread inherits the blocked signals; only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the server is constructed and started, since a thread takes its signal mask
    // from its creator. Unblocked, SIGTERM would by default kill the process before server.stop()
    // could run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vexa::server::ExamServer server(options);
    try {
        server.start();
        // Written only once start() has returned, so whoever waits for the file finds the ports
        // the running server reports.
        if (!portFile.empty())
            writePortFile(portFile, server.port(), server.adminPort());
    } catch (const std::exception& e) {
        std::cerr << "exam_server: " << e.what() << "\n";
        return 1;
    }
    std::cout << "exam_server: " << (server.usesTls() ? "https" : "http") << "://" << options.host << ':'
              << server.port() << "/api/vexa (admin http://127.0.0.1:" << server.adminPort() << "/admin)" << std::endl;

    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM is pending, then stops the server in
    // ordinary code, free of the limits on signal handlers.
    sigwait(&stopSignals, &received);
    std::cout << "exam_server: stopping" << std::endl;
    server.stop();
    return 0;
}
