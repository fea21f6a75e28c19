#pragma once

#include "plugins/connectivity/ConnectivityService.h"

#include <memory>

namespace vexa {

// Loads Qt's network-information backend (its plug-ins and a system-bus connection) when the state
// is first asked for, not while the program starts: nothing before the first frame needs it.
class DeferredConnectivityService : public ConnectivityService {
public:
    DeferredConnectivityService();
    ~DeferredConnectivityService() override;

    Connectivity current() const override;
    int addListener(Listener listener) override;
    void removeListener(int id) override;

private:
    ConnectivityService& loaded() const;

    mutable std::unique_ptr<ConnectivityService> _service;
};

} // namespace vexa
