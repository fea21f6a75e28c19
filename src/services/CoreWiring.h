#pragma once

#include "services/HttpTypes.h"

#include <QString>
#include <chrono>

namespace vexa {

class CameraService;
class ConnectivityService;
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

// What the services are built from. The composition root (app/CompositionRoot.h) installs it once
// at start-up; every instance() reads it when it is first created, so the core holds exactly what
// the root wired and nothing it picked for itself.
struct CoreWiring {
    // The platform as the engine's plug-ins publish it. Not owned: the engine keeps them until the
    // application's view is gone.
    SecureStore* secureStore = nullptr;
    WindowManager* windowManager = nullptr;
    HotkeyService* hotkeys = nullptr;
    CameraService* camera = nullptr;
    ConnectivityService* connectivity = nullptr;
    ScreenInfoService* screenInfo = nullptr;

    // Where the database lives.
    QString dataFolder;
    // The machine's preset server address (base/ServerPreset.h); empty: none.
    QString serverPreset;
    HttpTimeouts apiTimeouts;
    HttpTimeouts probeTimeouts{std::chrono::seconds(5), std::chrono::milliseconds(0), std::chrono::seconds(5)};
    SessionTimings sessionTimings;
};

// Thrown when the core is used before it is wired, or wired twice.
class CoreWiringError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace core {

// The wiring installed at start-up; throws CoreWiringError before that.
const CoreWiring& wiring();
bool isWired();
// Once per process, before the first instance(); a second call throws CoreWiringError.
void install(CoreWiring wiring);

} // namespace core

} // namespace vexa
