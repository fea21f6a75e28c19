/*
 * Keeps the list of injected faults and decides whether one strikes a request. A JSON spec is
 * checked and turned into a Fault, which gets its id under the table's lock; take() picks the
 * first fault that fits, spends one use and returns a copy. The caller carries it out and blocks
 * in waitWhileStalled() or sleepFor(), which share one mutex and condition variable with remove(),
 * clear() and shutdown(). Once shutdown() has run, both waits end at once.
 */
#include "FaultTable.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace vexa::server {
namespace {

const char* actionName(Fault::Action a)
{
    switch (a) {
    case Fault::Action::Status:
        return "status";
    case Fault::Action::Delay:
        return "delay";
    case Fault::Action::Drop:
        return "drop";
    case Fault::Action::Stall:
        return "stall";
    }
    return "status";
}

} // namespace

bool globMatch(const std::string& pattern, const std::string& text)
{
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string::npos && text[starT] != '/') {
            // Let the last star swallow one more character, never a "/".
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "/a*" fits "/a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Fault Fault::fromJson(const Json& spec)
{
    // Builds the error without throwing it, so each check shows its own throw.
    auto bad = [](const std::string& what) {
        return ApiError(422, "bad fault: " + what);
    };
    if (!spec.is_object())
        throw bad("expected an object");
    Fault f;
    if (!spec.contains("path") || !spec["path"].is_string() || spec["path"].get<std::string>().empty())
        throw bad("\"path\" (text) is required");
    f.path = spec["path"].get<std::string>();
    if (spec.contains("method")) {
        if (!spec["method"].is_string())
            throw bad("\"method\" must be text");
        f.method = spec["method"].get<std::string>();
        std::transform(f.method.begin(), f.method.end(), f.method.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    // A missing action becomes an empty string and is refused by the last branch.
    const std::string action = spec.value("action", std::string());
    if (action == "status")
        f.action = Action::Status;
    else if (action == "delay")
        f.action = Action::Delay;
    else if (action == "drop")
        f.action = Action::Drop;
    else if (action == "stall")
        f.action = Action::Stall;
    else
        throw bad("\"action\" must be one of status, delay, drop, stall");

    if (spec.contains("status")) {
        if (!spec["status"].is_number_integer() || spec["status"].get<int>() < 100 || spec["status"].get<int>() > 599)
            throw bad("\"status\" must be an HTTP status code");
        f.status = spec["status"].get<int>();
    }
    // Zero stands for "no status given". Only this action insists on one; for a delay it is
    // optional and decides whether the fault answers itself.
    if (f.action == Action::Status && f.status == 0)
        throw bad("action status needs \"status\"");
    f.body = spec.value("body", Json(nullptr));
    if (!f.body.is_null() && !f.body.is_object() && !f.body.is_array() && !f.body.is_string())
        throw bad("\"body\" must be an object, a list or text");
    // A missing and a null body are treated alike, so a stored fault always has something to send.
    if (f.body.is_null())
        f.body = Json{{"message", "Server sedang mengalami gangguan. Silakan coba lagi."}};
    if (spec.contains("headers") && !spec["headers"].is_null()) {
        if (!spec["headers"].is_object())
            throw bad("\"headers\" must be an object of texts");
        // Checked here because the server later reads each value as text while a request is being
        // served.
        for (const auto& [name, value] : spec["headers"].items())
            if (!value.is_string() || name.empty())
                throw bad("\"headers\" must be an object of texts");
        f.headers = spec["headers"];
    }
    if (spec.contains("delay_ms")) {
        if (!spec["delay_ms"].is_number_integer() || spec["delay_ms"].get<int>() < 0)
            throw bad("\"delay_ms\" must be a non-negative integer");
        f.delayMs = spec["delay_ms"].get<int>();
    }
    if (f.action == Action::Delay && f.delayMs == 0)
        throw bad("action delay needs \"delay_ms\"");
    // Without a count, remaining is not set here; take() reads an unset value as no limit.
    if (spec.contains("count") && !spec["count"].is_null()) {
        if (!spec["count"].is_number_integer() || spec["count"].get<int>() < 1)
            throw bad("\"count\" must be a positive integer");
        f.remaining = spec["count"].get<int>();
    }
    if (spec.contains("probability")) {
        if (!spec["probability"].is_number() || spec["probability"].get<double>() < 0 ||
            spec["probability"].get<double>() > 1)
            throw bad("\"probability\" must be a number from 0 to 1");
        f.probability = spec["probability"].get<double>();
    }
    return f;
}

Json Fault::toJson() const
{
    return Json{{"id", id},
                {"method", method.empty() ? Json(nullptr) : Json(method)},
                {"path", path},
                {"action", actionName(action)},
                {"status", status == 0 ? Json(nullptr) : Json(status)},
                {"body", body},
                {"headers", headers},
                {"delay_ms", delayMs},
                {"remaining", remaining ? Json(*remaining) : Json(nullptr)},
                {"probability", probability},
                {"hits", hits}};
}

Json FaultTable::add(const Json& spec)
{
    // Parsed before locking, so a bad spec throws without touching the table. The id is drawn
    // under the lock, so specs arriving together get different ones.
    Fault f = Fault::fromJson(spec);
    std::lock_guard lock(_mutex);
    f.id = _nextId++;
    _faults.push_back(f);
    return f.toJson();
}

Json FaultTable::list() const
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    for (const Fault& f : _faults)
        out.push_back(f.toJson());
    return out;
}

bool FaultTable::remove(std::int64_t id)
{
    std::lock_guard lock(_mutex);
    const auto before = _faults.size();
    std::erase_if(_faults, [id](const Fault& f) { return f.id == id; });
    // Wakes all waiters, because each must check whether its own fault is the one that went.
    _changed.notify_all();
    return _faults.size() != before;
}

void FaultTable::clear()
{
    std::lock_guard lock(_mutex);
    _faults.clear();
    _changed.notify_all();
}

std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path)
{
    std::lock_guard lock(_mutex);
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        // Skips spent stalls, which stay in the list with 0 remaining. An empty method fits every
        // request.
        if ((it->remaining && *it->remaining == 0) || (!it->method.empty() && it->method != method) ||
            !globMatch(it->path, path))
            continue;
        // The draw lies in [0, 1), so probability 0 never fires and 0.3 fires about three times in
        // ten. A lost draw costs no use and lets later faults have their turn.
        if (it->probability < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(_random) >= it->probability)
            continue;
        ++it->hits;
        // Copied before the countdown, as erase() would destroy the entry. With a count of 1 the
        // copy still says 1 while the table's entry drops to 0 and goes.
        Fault fired = *it;
        // A spent stall stays listed: its requests wait until it is removed.
        if (it->remaining && --*it->remaining == 0 && it->action != Fault::Action::Stall)
            _faults.erase(it);
        return fired;
    }
    return std::nullopt;
}

bool FaultTable::waitWhileStalled(std::int64_t faultId)
{
    std::unique_lock lock(_mutex);
    // The condition is tested before sleeping, so a fault removed between take() and this call
    // does not leave the request hanging.
    _changed.wait(lock, [&] {
        return _stopping ||
               std::none_of(_faults.begin(), _faults.end(), [&](const Fault& f) { return f.id == faultId; });
    });
    return !_stopping;
}

bool FaultTable::sleepFor(int ms)
{
    std::unique_lock lock(_mutex);
    // The condition looks at _stopping alone, so wake-ups from remove() or clear() do not shorten
    // the delay. True means the full time has passed, false that shutdown cut it short.
    return !_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _stopping; });
}

void FaultTable::shutdown()
{
    std::lock_guard lock(_mutex);
    // Set under the mutex, so a waiter cannot miss it between testing its condition and going to
    // sleep.
    _stopping = true;
    _changed.notify_all();
}

} // namespace vexa::server
