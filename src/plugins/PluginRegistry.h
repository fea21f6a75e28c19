#pragma once

// The plug-ins the engine hands the application, looked up by name. Header-only and free of Qt so
// that the engine, the application library and the host agree on it without sharing a binary.
//
// Each plug-in interface names itself with `static constexpr const char* kPluginName`. Objects are
// kept as pointers to exactly that interface, so lookups need no RTTI across library boundaries.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa {

// Raised by a plug-in when the platform refuses an operation (a hot key taken by another program,
// a camera that does not open).
struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PluginRegistry {
public:
    template <class Interface>
    void add(Interface* plugin)
    {
        addRaw(Interface::kPluginName, static_cast<void*>(plugin));
    }

    // `plugin` must point to the interface registered under `name`.
    void addRaw(std::string_view name, void* plugin) { _entries[std::string(name)] = plugin; }

    // The plug-in registered for `Interface`, or null.
    template <class Interface>
    Interface* get() const
    {
        return static_cast<Interface*>(find(Interface::kPluginName));
    }

    void* find(std::string_view name) const
    {
        const auto it = _entries.find(name);
        return it == _entries.end() ? nullptr : it->second;
    }

    void remove(std::string_view name)
    {
        if (const auto it = _entries.find(name); it != _entries.end())
            _entries.erase(it);
    }

private:
    std::map<std::string, void*, std::less<>> _entries;
};

} // namespace vexa
