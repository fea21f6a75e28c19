#pragma once

#include <functional>

namespace vexa {

enum class Connectivity { online, offline, unknown };

// Whether the computer has a network connection. "online" includes a local network only: the
// exam server sits on the school's network.
class ConnectivityService {
public:
    static constexpr const char* kPluginName = "connectivity";
    using Listener = std::function<void(Connectivity)>;

    virtual ~ConnectivityService() = default;
    virtual Connectivity current() const = 0;
    // Called on the UI thread whenever the state changes.
    virtual int addListener(Listener listener) = 0;
    virtual void removeListener(int id) = 0;
};

const char* connectivityName(Connectivity value);

} // namespace vexa
