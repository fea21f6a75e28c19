#pragma once

#include "ApiError.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vexa::server {

// Faults injected per endpoint by tests and demos.
//
// A fault matches a request by method (empty: any) and path, a glob in which "*" stands for any run of
// characters other than "/". It fires for its next `count` matching requests (unlimited when absent),
// each time with the given probability.
struct Fault {
    enum class Action { Status, Delay, Drop, Stall };

    std::int64_t id = 0;
    std::string method;
    std::string path;
    Action action = Action::Status;
    int status = 0; // Status: the answer's code; Delay: answer with it after the wait (0: go on normally)
    Json body;      // object: sent as JSON; text: sent as text/html
    Json headers = Json::object(); // extra answer headers (a redirect's Location), text values
    int delayMs = 0;
    std::optional<int> remaining;
    double probability = 1.0;
    int hits = 0;

    static Fault fromJson(const Json& spec); // ApiError 422 on a bad spec
    Json toJson() const;
};

bool globMatch(const std::string& pattern, const std::string& text);

class FaultTable {
public:
    Json add(const Json& spec);
    Json list() const;
    // Removes one fault (or all) and releases the requests it stalls.
    bool remove(std::int64_t id);
    void clear();

    // The fault that fires for this request, if any; counts it.
    std::optional<Fault> take(const std::string& method, const std::string& path);

    // Blocks until the stall fault is removed; false when the server stops first.
    bool waitWhileStalled(std::int64_t faultId);
    // Sleeps; false when the server stops first.
    bool sleepFor(int ms);
    void shutdown();

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Fault> _faults;
    std::int64_t _nextId = 1;
    bool _stopping = false;
    std::mt19937_64 _random{std::random_device{}()};
};

} // namespace vexa::server
