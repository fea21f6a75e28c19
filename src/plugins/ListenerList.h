#pragma once

#include <functional>
#include <map>
#include <vector>

namespace vexa {

// Listeners keyed by the id `add` hands out. Notifying works on a copy, so a listener may remove
// itself (or another) while being called.
template <class... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    int add(Listener listener)
    {
        const int id = ++_lastId;
        _listeners.emplace(id, std::move(listener));
        return id;
    }

    void remove(int id) { _listeners.erase(id); }
    bool empty() const { return _listeners.empty(); }

    void notify(const Args&... args) const
    {
        std::vector<int> ids;
        ids.reserve(_listeners.size());
        for (const auto& entry : _listeners)
            ids.push_back(entry.first);
        for (int id : ids) {
            const auto it = _listeners.find(id);
            if (it == _listeners.end())
                continue;
            Listener listener = it->second; // survives its own removal during the call
            listener(args...);
        }
    }

private:
    std::map<int, Listener> _listeners;
    int _lastId = 0;
};

} // namespace vexa
