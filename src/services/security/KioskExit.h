#pragma once

#include <QString>

#include <functional>

namespace vexa {

// The proctor's keys end the program through here. While an exam runs, a hook set by it records
// and reports the leave first and then ends the program itself (within a bound); a second press
// meanwhile ends it at once, so the keys always work.
class KioskExit {
public:
    using End = std::function<void()>;
    using Hook = std::function<void(const QString& how, End end)>;

    // `how`: "exit_chord" or "close_key". `end` ends the program (destroys the window).
    static void leave(const QString& how, End end);
    // One hook at a time; an empty one removes it.
    static void setHook(Hook hook);
    static bool hooked();

    // Asked before anything else when set (the proctor code): `done(true)` lets the leave go on,
    // `done(false)` keeps the program. Keys pressed while it asks are ignored.
    using Gate = std::function<void(const QString& how, std::function<void(bool pass)> done)>;
    static void setGate(Gate gate);
};

} // namespace vexa
