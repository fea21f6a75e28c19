#pragma once

// The contract between the engine and the application library it loads.

class QWidget;
namespace vexa {
class PluginRegistry;
}

extern "C" {

struct VexaAppContext {
    int argc; // entry-point arguments, UTF-8
    const char* const* argv;
    QWidget* rootView; // the engine's view; the application builds its UI inside it
    // The native plug-ins the host registered, by name (registry.get<WindowManager>()). Lives as
    // long as the engine.
    vexa::PluginRegistry* plugins;
};

// Returns 0 when the application started.
using VexaAppEntryFn = int (*)(VexaAppContext*);
}

#define VEXA_APP_DEFAULT_ENTRY "vexa_app_main"

#if defined(_WIN32)
#define VEXA_APP_EXPORT extern "C" __declspec(dllexport)
#else
#define VEXA_APP_EXPORT extern "C" __attribute__((visibility("default")))
#endif
