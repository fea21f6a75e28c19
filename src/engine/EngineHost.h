#pragma once

// The UI engine's host interface: what the native host (the Win32 host, the Linux host, a plain
// test engine) sees of the engine. No Qt type appears here, so the host builds without Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::engine {

// Name of the engine's assets folder inside the project's data folder.
inline constexpr char16_t kAssetsFolderName[] = u"assets";

// What the host hands the engine. Paths are UTF-16, relative paths resolve against the folder of
// the program.
struct EngineProject {
    std::u16string assetsPath;
    std::u16string icuDataPath;
    std::u16string appLibraryPath;
    std::string entryPointName;                   // empty: the application's default entry point
    std::vector<std::string> entryPointArguments; // UTF-8
    int gpuPreference = 0;                        // further engine settings: 0 keeps the engine's default
    int uiThreadPolicy = 0;
};

// A native window handle: HWND on Windows, the X11 window id (as a pointer-sized value) elsewhere.
using NativeWindow = void*;
// A monitor handle: HMONITOR on Windows; elsewhere an index into the screen list.
using NativeMonitor = void*;

struct Engine;
struct ViewController;
struct PluginRegistrar;

// Creates the engine from the project; null when it cannot be created.
Engine* createEngine(const EngineProject& project);
// Creates a view controller of `width` x `height` physical pixels; it takes over `engine` (also on
// failure). On failure the controller has no view and "Failed to create view controller." is
// written to standard error.
ViewController* createViewController(int width, int height, Engine* engine);
// Destroys the controller and with it the engine.
void destroyViewController(ViewController* controller);
Engine* controllerEngine(ViewController* controller);
// The view's native window, or null when the controller has no view.
NativeWindow viewNativeWindow(ViewController* controller);

// Offers a top-level window message to the engine and its plug-ins; a value when one handled it.
std::optional<std::intptr_t> offerTopLevelMessage(ViewController* controller, NativeWindow window, unsigned message,
                                                  std::uintptr_t wparam, std::intptr_t lparam);
void reloadSystemFonts(Engine* engine);
// Called once, on the UI thread, after the engine's next frame has been produced.
void setNextFrameCallback(Engine* engine, void (*callback)(void*), void* userData);
// The registrar for the plug-in `name`; null (with a message on standard error) when the engine is
// not running.
PluginRegistrar* pluginRegistrar(Engine* engine, const char* name);
void forceRedraw(ViewController* controller);
// DPI of a monitor (96 when unknown).
unsigned monitorDpi(NativeMonitor monitor);

// Lets the engine's own output streams pick up a console attached after start.
void resyncOutputStreams();

} // namespace vexa::engine
