/*
 * Implements the host's engine interface with a bare Win32 window and no rendering, so a test can
 * steer the host and read back what it asked for. An engine is created first, then handed to a
 * view controller that owns it. A forced redraw posts a frame message to the view, whose window
 * procedure runs the pending next-frame callback. Two process-wide objects tie this together: the
 * switches, which a test sets before the calls they affect, and the record, which those calls
 * fill. Resetting both keeps one test's state out of the next.
 */
#include "plain_engine/PlainEngine.h"

#include "host/PluginRegistrations.h"

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#if defined(_WIN32)
#include <shellscalingapi.h>
#endif

namespace vexa::engine {

struct PluginRegistrar {
    std::string name;
};

struct Engine {
    EngineProject project;
    void (*nextFrame)(void*) = nullptr;
    void* nextFrameData = nullptr;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars;
};

// Deleting this frees the engine but not the window, so destroyViewController must end the window
// first.
struct ViewController {
    std::unique_ptr<Engine> engine;
    HWND view = nullptr;
    bool destroying = false;
};

} // namespace vexa::engine

namespace vexa::plain_engine {

namespace {

struct Switches {
    bool engineFails = false;
    bool viewFails = false;
    bool notRunning = false;
#if defined(_WIN32)
    bool log = true; // the Win32 smoke run reads it from outside
#else
    bool log = false;
#endif
    MessageHandler handler;
    // Borrowed, like `view` below: set once a view window exists and cleared when its controller
    // goes. The window procedure finds its engine here.
    engine::Engine* liveEngine = nullptr;
    HWND view = nullptr;
};

Switches& switches()
{
    static Switches s;
    return s;
}

// `format` must hold exactly one conversion for an unsigned long, such as %lu or 0x%02lx. The
// flush lets a reader on a pipe see each line at once.
void log(const char* format, unsigned long value)
{
    if (!switches().log)
        return;
    std::printf("[PlainEngine] ");
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

bool isKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kFrameMessage) {
        ++record().framesProduced;
        engine::Engine* engine = switches().liveEngine;
        if (engine != nullptr && engine->nextFrame != nullptr) {
            // The slot is emptied before the call, so each callback runs once and may itself
            // register the one for the following frame.
            auto* callback = std::exchange(engine->nextFrame, nullptr);
            callback(engine->nextFrameData);
        }
        return 0;
    }
    if (isKeyMessage(message)) {
        record().keysSeenByView.push_back(static_cast<DWORD>(wparam));
        log("view key 0x%02lx", static_cast<unsigned long>(wparam));
        // Keys end here: a system key such as Alt+F4 never reaches DefWindowProcW, which would
        // turn it into a close command.
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerViewClass()
{
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClassName;
    RegisterClassW(&viewClass); // already registered by an earlier view: fine
}

} // namespace

Record& record()
{
    static Record r;
    return r;
}

// Also drops the message handler and the borrowed engine and view, so a view still open counts
// frames but runs no callback.
void reset()
{
    record() = Record{};
    switches() = Switches{};
}

void setEngineCreationFails(bool fails)
{
    switches().engineFails = fails;
}
void setViewCreationFails(bool fails)
{
    switches().viewFails = fails;
}
void setEngineNotRunning(bool notRunning)
{
    switches().notRunning = notRunning;
}
void setMessageHandler(MessageHandler handler)
{
    switches().handler = std::move(handler);
}
void setLogToStdout(bool enabled)
{
    switches().log = enabled;
}
HWND viewWindow()
{
    return switches().view;
}

} // namespace vexa::plain_engine

namespace vexa::engine {

using plain_engine::log;
using plain_engine::record;
using plain_engine::switches;

Engine* createEngine(const EngineProject& project)
{
    // Noted before the failure switch is read, so a refused creation still shows which project was
    // passed; only successes are counted.
    record().project = project;
    if (switches().engineFails)
        return nullptr;
    ++record().enginesCreated;
    auto* engine = new Engine;
    engine->project = project;
    log("engine created with %lu arguments", static_cast<unsigned long>(project.entryPointArguments.size()));
    return engine;
}

// Takes ownership of `engine` at once, even when the view fails. The result is never null: failure
// shows as a null native window, and the controller must still be destroyed.
ViewController* createViewController(int width, int height, Engine* engine)
{
    auto* controller = new ViewController;
    controller->engine.reset(engine);
#if defined(_WIN32)
    // The smoke run starts the program once with a view that cannot be created.
    const bool viewFails =
        switches().viewFails || GetEnvironmentVariableW(L"VEXA_PLAIN_ENGINE_FAIL_VIEW", nullptr, 0) != 0;
#else
    const bool viewFails = switches().viewFails;
#endif
    if (engine == nullptr || viewFails) {
        std::fputs("Failed to create view controller.\n", stderr);
        return controller;
    }
    plain_engine::registerViewClass();
    // A WS_CHILD window needs a parent; the message-only one meets that, and the view stays off
    // screen until it is moved under a visible window.
    controller->view = CreateWindowExW(0, plain_engine::kViewClassName, VEXA_WIDE(""), WS_CHILD | WS_VISIBLE, 0, 0,
                                       width, height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (controller->view == nullptr) {
        std::fputs("Failed to create view controller.\n", stderr);
        return controller;
    }
    record().viewWidth = width;
    record().viewHeight = height;
    switches().liveEngine = engine;
    switches().view = controller->view;
    log("view %lu created", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(controller->view)));
    return controller;
}

void destroyViewController(ViewController* controller)
{
    if (controller == nullptr)
        return;
    // Set before the window goes, so top-level messages offered during the teardown are counted
    // separately.
    controller->destroying = true;
    // Destroying a parent window destroys its children too, so the view may already be gone.
    if (controller->view != nullptr && IsWindow(controller->view))
        DestroyWindow(controller->view);
    // Must come before the delete, which frees the engine the window procedure would otherwise
    // still reach. A different controller's live engine is left in place.
    if (switches().liveEngine == controller->engine.get()) {
        switches().liveEngine = nullptr;
        switches().view = nullptr;
    }
    ++record().controllersDestroyed;
    delete controller;
}

Engine* controllerEngine(ViewController* controller)
{
    return controller == nullptr ? nullptr : controller->engine.get();
}

NativeWindow viewNativeWindow(ViewController* controller)
{
    return controller == nullptr ? nullptr : controller->view;
}

// `controller` must not be null. The message is recorded whether or not a handler is set; without
// one the empty result means it was not handled.
std::optional<std::intptr_t> offerTopLevelMessage(ViewController* controller, NativeWindow, unsigned message,
                                                  std::uintptr_t wparam, std::intptr_t lparam)
{
    if (controller->destroying)
        ++record().offeredWhileDestroying;
    record().offeredMessages.push_back(message);
    if (switches().handler)
        return switches().handler(message, wparam, lparam);
    return std::nullopt;
}

void reloadSystemFonts(Engine*)
{
    ++record().fontReloads;
}

// There is one slot: a second registration before the next frame replaces the first, and a null
// callback cancels it.
void setNextFrameCallback(Engine* engine, void (*callback)(void*), void* userData)
{
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

// The engine owns the registrar, and the same name gives the same pointer again. Two requests for
// one name add two entries to the record but create one object.
PluginRegistrar* pluginRegistrar(Engine* engine, const char* name)
{
    if (engine == nullptr || switches().notRunning) {
        std::fputs("Cannot get plugin registrar on an engine that isn't running; call Run first.\n", stderr);
        return nullptr;
    }
    record().registrarsRequested.emplace_back(name);
    auto& slot = engine->registrars[name];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(PluginRegistrar{name});
    return slot.get();
}

// Posting returns at once, so the callback runs later, when the view's thread pumps its messages.
// The redraw is counted even without a view.
void forceRedraw(ViewController* controller)
{
    ++record().redraws;
    if (controller != nullptr && controller->view != nullptr)
        PostMessageW(controller->view, plain_engine::kFrameMessage, 0, 0);
}

unsigned monitorDpi(NativeMonitor monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A failed query or a zero result falls back to 96, the DPI of 100 % scaling.
    if (GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK || dpiX == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpiX;
}

void resyncOutputStreams()
{
    ++record().outputResyncs;
}

} // namespace vexa::engine

// The plug-ins' registration entries: each notes which entry got which registrar.
namespace vexa::plugins {

namespace {
// `registrar` must not be null, since its name is read. A registrar named "X" given to the camera
// entry is noted as "camera:X".
void note(const char* entry, engine::PluginRegistrar* registrar)
{
    plain_engine::record().pluginsRegistered.push_back(std::string(entry) + ":" + registrar->name);
}
} // namespace

void registerCameraPlugin(engine::PluginRegistrar* registrar)
{
    note("camera", registrar);
}
void registerConnectivityPlugin(engine::PluginRegistrar* registrar)
{
    note("connectivity", registrar);
}
void registerSecureStoragePlugin(engine::PluginRegistrar* registrar)
{
    note("secure_storage", registrar);
}
void registerHotkeysPlugin(engine::PluginRegistrar* registrar)
{
    note("hotkeys", registrar);
}
void registerScreenInfoPlugin(engine::PluginRegistrar* registrar)
{
    note("screen_info", registrar);
}
void registerWindowManagerPlugin(engine::PluginRegistrar* registrar)
{
    note("window_manager", registrar);
}

} // namespace vexa::plugins
