#include "app/CompositionRoot.h"

#include "base/Clock.h"
#include "plugins/PluginRegistry.h"
#include "plugins/camera/CameraService.h"
#include "plugins/connectivity/ConnectivityService.h"
#include "plugins/hotkeys/HotkeyService.h"
#include "plugins/screen_info/ScreenInfoService.h"
#include "plugins/secure_storage/SecureStore.h"
#include "plugins/window_manager/WindowManager.h"

namespace vexa {

void wireCore(const PluginRegistry& plugins, const CoreSettings& settings)
{
    if (core::isWired())
        throw CoreWiringError("the core is wired once per process");
    CoreWiring wiring;
    wiring.secureStore = plugins.get<SecureStore>();
    wiring.windowManager = plugins.get<WindowManager>();
    wiring.hotkeys = plugins.get<HotkeyService>();
    wiring.camera = plugins.get<CameraService>();
    wiring.connectivity = plugins.get<ConnectivityService>();
    wiring.screenInfo = plugins.get<ScreenInfoService>();
    // Without these nothing the student does can be kept: refuse to start rather than run on a
    // store or folder of the core's own choosing.
    if (!wiring.secureStore)
        throw CoreWiringError("the secure_storage plug-in is missing");
    if (settings.dataFolder.isEmpty())
        throw CoreWiringError("no data folder");
    wiring.dataFolder = settings.dataFolder;
    wiring.serverPreset = settings.serverPreset;
    wiring.apiTimeouts = settings.apiTimeouts;
    wiring.probeTimeouts = settings.probeTimeouts;
    wiring.sessionTimings = settings.sessionTimings;
    core::install(std::move(wiring));
    Clock::setCurrent(settings.clock);
}

} // namespace vexa
