#pragma once

#include "services/HttpTypes.h"
#include "services/RetryPolicy.h"

#include <QString>
#include <chrono>
#include <stdexcept>

namespace vexa {

class CameraService;
class HotkeyService;
class ScreenInfoService;
class SecureStore;
class WindowManager;

// Periods of the running exam; tests shorten them.
struct SessionTimings {
    std::chrono::milliseconds tick{1000};
    std::chrono::milliseconds statusSync{45000};
    std::chrono::milliseconds flush{15000};
    std::chrono::milliseconds answerSend{2000};
};

// What the composition root (app/CompositionRoot.h) builds the services from: the plug-ins and
// the settings of this run, and nothing the core would pick for itself.
struct CoreWiring {
    // The platform as the engine's plug-ins publish it. Not owned: the engine keeps them until the
    // application's view is gone.
    SecureStore* secureStore = nullptr;
    WindowManager* windowManager = nullptr;
    HotkeyService* hotkeys = nullptr;
    CameraService* camera = nullptr;
    ScreenInfoService* screenInfo = nullptr;

    // Where the database lives.
    QString dataFolder;
    // The machine's preset server address (base/ServerPreset.h); empty: none.
    QString serverPreset;
    HttpTimeouts apiTimeouts;
    HttpTimeouts probeTimeouts{std::chrono::seconds(5), std::chrono::milliseconds(0), std::chrono::seconds(5)};
    SessionTimings sessionTimings;
    // A submission the server could not take now (no connection, busy) is tried again by this.
    RetryPolicy submitRetry;
};

// Thrown when the core cannot be built from what start-up has (no secure store, no data folder).
class CoreWiringError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace vexa
