#include "engine/AppEntry.h"
#include "app/AppStartup.h"
#include "services/Detached.h"

// The application's entry point, called by the engine once the window and the engine exist.
VEXA_APP_EXPORT int vexa_app_main(VexaAppContext* context)
{
    if (!context || !context->rootView || !context->plugins)
        return 1;
    vexa::startDetached(vexa::runStartup(context->rootView, *context->plugins), "[main] main");
    return 0;
}
