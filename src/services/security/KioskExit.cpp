#include "services/security/KioskExit.h"

#include "base/KioskStatus.h"

#include <QDebug>

namespace vexa {

namespace {
KioskExit::Hook& hook()
{
    static KioskExit::Hook current;
    return current;
}
bool& leaving()
{
    static bool value = false;
    return value;
}
KioskExit::Gate& gate()
{
    static KioskExit::Gate current;
    return current;
}
enum class GateState { closed, asking, passed };
GateState& gateState()
{
    static GateState value = GateState::closed;
    return value;
}
} // namespace

void KioskExit::leave(const QString& how, End end)
{
    if (gate() && gateState() != GateState::passed) {
        if (gateState() == GateState::asking)
            return;
        gateState() = GateState::asking;
        const Gate call = gate();
        call(how, [how, end = std::move(end)](bool pass) mutable {
            gateState() = pass ? GateState::passed : GateState::closed;
            if (pass)
                KioskExit::leave(how, std::move(end));
        });
        return;
    }
    qputenv(kLeftByVariable, how.toUtf8());
    if (!hook() || leaving()) {
        end();
        return;
    }
    leaving() = true;
    qInfo().noquote() << QStringLiteral("[KioskExit] %1 during an exam: recorded before the program ends").arg(how);
    // The hook may remove itself; the call keeps its own copy alive.
    const Hook call = hook();
    call(how, std::move(end));
}

void KioskExit::setHook(Hook value)
{
    hook() = std::move(value);
}

void KioskExit::setGate(Gate value)
{
    gate() = std::move(value);
    gateState() = GateState::closed;
}

bool KioskExit::hooked()
{
    return static_cast<bool>(hook());
}

} // namespace vexa
