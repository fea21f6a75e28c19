#pragma once

#include "plugins/ListenerList.h"
#include "plugins/connectivity/ConnectivityService.h"

#include <QObject>

namespace vexa {

// Reachability from Qt's network-information backend (NetworkManager, GLib, Windows' list
// manager). Local and site reachability count as online: the exam server is on the school network.
class QtConnectivityService : public QObject, public ConnectivityService {
public:
    // Call only when QNetworkInformation has a loaded backend.
    QtConnectivityService();

    Connectivity current() const override { return _current; }
    int addListener(Listener listener) override { return _listeners.add(std::move(listener)); }
    void removeListener(int id) override { _listeners.remove(id); }

private:
    void update();

    Connectivity _current = Connectivity::unknown;
    ListenerList<Connectivity> _listeners;
};

// For a platform without a backend: the state is unknown and never changes.
class NullConnectivityService : public ConnectivityService {
public:
    Connectivity current() const override { return Connectivity::unknown; }
    int addListener(Listener) override { return 0; }
    void removeListener(int) override {}
};

} // namespace vexa
