#pragma once

// Registration entries of the six native plug-ins. The plug-in libraries provide them in the real
// build; a test engine provides its own. The host hands each the registrar the engine gives out
// under the plug-in's name.

#include "engine/EngineHost.h"

namespace vexa::plugins {

inline constexpr const char kCameraPluginName[] = "camera";
inline constexpr const char kConnectivityPluginName[] = "connectivity";
inline constexpr const char kSecureStoragePluginName[] = "secure_storage";
inline constexpr const char kHotkeysPluginName[] = "hotkeys";
inline constexpr const char kScreenInfoPluginName[] = "screen_info";
inline constexpr const char kWindowManagerPluginName[] = "window_manager";

void registerCameraPlugin(engine::PluginRegistrar* registrar);
void registerConnectivityPlugin(engine::PluginRegistrar* registrar);
void registerSecureStoragePlugin(engine::PluginRegistrar* registrar);
void registerHotkeysPlugin(engine::PluginRegistrar* registrar);
void registerScreenInfoPlugin(engine::PluginRegistrar* registrar);
void registerWindowManagerPlugin(engine::PluginRegistrar* registrar);

struct NativePlugin {
    const char* name;
    void (*registerWith)(engine::PluginRegistrar*);
};

// In the order the application expects them.
inline constexpr NativePlugin kNativePlugins[] = {
    {kCameraPluginName, &registerCameraPlugin},
    {kConnectivityPluginName, &registerConnectivityPlugin},
    {kSecureStoragePluginName, &registerSecureStoragePlugin},
    {kHotkeysPluginName, &registerHotkeysPlugin},
    {kScreenInfoPluginName, &registerScreenInfoPlugin},
    {kWindowManagerPluginName, &registerWindowManagerPlugin},
};

// Hands each plug-in the registrar of its name. An engine that is not running has no registrar to
// give (it says so itself); a plug-in is never handed a null registrar.
inline void registerNativePlugins(engine::Engine* engine)
{
    for (const NativePlugin& plugin : kNativePlugins) {
        if (engine::PluginRegistrar* registrar = engine::pluginRegistrar(engine, plugin.name))
            plugin.registerWith(registrar);
    }
}

} // namespace vexa::plugins
