#pragma once

// The Qt side of the engine: what the Linux host, the plug-ins and the tests use beyond the
// Qt-free host interface in EngineHost.h.

#include "engine/EngineHost.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vexa {
class PluginRegistry;
}

namespace vexa::engine {

using TopLevelMessageDelegate = std::function<std::optional<std::intptr_t>(
    NativeWindow window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam)>;

// The engine's view widget; null when the controller has no view (or it was destroyed with the
// window it was embedded in).
QWidget* viewWidget(ViewController* controller);
// Why the engine could not load or start the application; empty while all is well.
QString engineErrorString(Engine* engine);
// True once the application's entry point has returned successfully.
bool applicationStarted(Engine* engine);

// What a plug-in receives at registration: the view, the registry the application reads, and a
// place for its top-level window message handler. The engine owns what a plug-in publishes.
struct PluginRegistrar {
public:
    PluginRegistrar(Engine* engine, std::string name);

    const std::string& name() const { return _name; }
    QWidget* view() const;

    // Makes `plugin` available to the application as `Interface` and keeps it alive until the
    // engine is destroyed.
    template <class Interface, class Impl>
    Interface* publish(std::unique_ptr<Impl> plugin)
    {
        Interface* iface = plugin.get();
        keep(std::shared_ptr<void>(std::move(plugin)));
        addToRegistry(Interface::kPluginName, static_cast<void*>(iface));
        return iface;
    }

    // The same for a plug-in that the application shares with other owners.
    template <class Interface>
    Interface* publishShared(std::shared_ptr<Interface> plugin)
    {
        Interface* iface = plugin.get();
        keep(std::shared_ptr<void>(std::move(plugin)));
        addToRegistry(Interface::kPluginName, static_cast<void*>(iface));
        return iface;
    }

    // The delegate sees every top-level window message before the host's window does.
    int addTopLevelMessageDelegate(TopLevelMessageDelegate delegate);
    void removeTopLevelMessageDelegate(int id);

private:
    void keep(std::shared_ptr<void> object);
    void addToRegistry(const char* name, void* iface);

    Engine* _engine;
    std::string _name;
};

} // namespace vexa::engine
