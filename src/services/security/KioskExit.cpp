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
} // namespace

void KioskExit::leave(const QString& how, End end)
{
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

bool KioskExit::hooked()
{
    return static_cast<bool>(hook());
}

} // namespace vexa
