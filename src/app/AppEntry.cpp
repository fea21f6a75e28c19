#include "engine/AppEntry.h"
#include "app/AppStartup.h"
#include "app/CompositionRoot.h"
#include "base/DataFolder.h"
#include "base/ServerPreset.h"
#include "services/Detached.h"

#include <QDebug>

// The application's entry point, called by the engine once the window and the engine exist.
VEXA_APP_EXPORT int vexa_app_main(VexaAppContext* context)
{
    if (!context || !context->rootView || !context->plugins)
        return 1;
    try {
        vexa::CoreSettings settings{vexa::defaultDataFolder()};
        settings.serverPreset = vexa::readMachineServerPreset();
        vexa::wireCore(*context->plugins, settings);
    } catch (const std::exception& e) {
        qCritical().noquote() << "[main] the core cannot be wired:" << e.what();
        return 1;
    }
    vexa::startDetached(vexa::runStartup(context->rootView, *context->plugins), "[main] main");
    return 0;
}
