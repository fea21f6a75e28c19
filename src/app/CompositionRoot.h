#pragma once

// The composition root: the one place where the core is put together.

#include "services/CoreWiring.h"

#include <QString>

namespace vexa {

class Clock;
class PluginRegistry;

// What start-up decides besides the plug-ins.
struct CoreSettings {
    explicit CoreSettings(QString dataFolder = {}, Clock* clock = nullptr)
        : dataFolder(std::move(dataFolder))
        , clock(clock)
    {
    }

    // Where the database lives; the application passes defaultDataFolder() (base/DataFolder.h).
    QString dataFolder;
    // The login screen's address where the student has none stored: the application passes
    // readMachineServerPreset() (base/ServerPreset.h).
    QString serverPreset;
    // Not owned; null keeps the system clock.
    Clock* clock = nullptr;
    SessionTimings sessionTimings;
    HttpTimeouts apiTimeouts;
    HttpTimeouts probeTimeouts = CoreWiring{}.probeTimeouts;
};

// Wires the core, once per process, before any service's instance() is read: the plug-ins the
// engine published in `plugins` (VexaAppContext::plugins: secure store, window manager, hot keys,
// camera, connectivity, screen info) go to the services that use them, with the data folder, the
// clock and the periods of `settings`. From then on every instance() is built from this wiring.
// The application's entry point calls it first thing; tests call it with a registry of fakes.
// Throws CoreWiringError on a second call, without a secure store or without a data folder; the
// core is unwired then.
void wireCore(const PluginRegistry& plugins, const CoreSettings& settings);

} // namespace vexa
