/*
 * Maps Qt's network reachability to three connectivity states and tells listeners when the mapped
 * state changes. The constructor takes the starting value and subscribes to Qt's signal; update()
 * compares each new value with the cached one.
 */
#include "plugins/connectivity/QtConnectivityService.h"

#include <QNetworkInformation>

namespace vexa {

const char* connectivityName(Connectivity value)
{
    switch (value) {
    case Connectivity::online:
        return "online";
    case Connectivity::offline:
        return "offline";
    case Connectivity::unknown:
        break;
    }
    return "unknown";
}

namespace {

Connectivity fromReachability(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        return Connectivity::online;
    case QNetworkInformation::Reachability::Disconnected:
        return Connectivity::offline;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return Connectivity::unknown;
}

} // namespace

QtConnectivityService::QtConnectivityService()
{
    // Null until a backend is loaded, and used right away, so loading has to come first.
    QNetworkInformation* information = QNetworkInformation::instance();
    _current = fromReachability(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this, [this] { update(); });
}

void QtConnectivityService::update()
{
    const Connectivity now = fromReachability(QNetworkInformation::instance()->reachability());
    // A move from Site to Online maps to online both times and notifies nobody.
    if (now == _current)
        return;
    // Stored before notifying, so a listener that asks current() gets the new state.
    _current = now;
    _listeners.notify(now);
}

} // namespace vexa
