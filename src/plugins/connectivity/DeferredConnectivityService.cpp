/*
 * Forwards each call to one service, built by whichever call comes first. The choice is kept, so a
 * listener id goes back to the object that issued it.
 */
#include "plugins/connectivity/DeferredConnectivityService.h"

#include "plugins/connectivity/QtConnectivityService.h"

#include <QNetworkInformation>

namespace vexa {

DeferredConnectivityService::DeferredConnectivityService() = default;
DeferredConnectivityService::~DeferredConnectivityService() = default;

ConnectivityService& DeferredConnectivityService::loaded() const
{
    // The backend has to load before QtConnectivityService is constructed. A failed load is not
    // retried: the state then stays unknown.
    if (!_service) {
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            _service = std::make_unique<QtConnectivityService>();
        else
            _service = std::make_unique<NullConnectivityService>();
    }
    return *_service;
}

Connectivity DeferredConnectivityService::current() const
{
    return loaded().current();
}

int DeferredConnectivityService::addListener(Listener listener)
{
    return loaded().addListener(std::move(listener));
}

void DeferredConnectivityService::removeListener(int id)
{
    loaded().removeListener(id);
}

} // namespace vexa
