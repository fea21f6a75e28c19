/*
 * Keeps the one CoreWiring of the process: install fills the slot once, and since nothing replaces
 * it, references from wiring stay valid while the program runs.
 */
#include "services/CoreWiring.h"

#include <memory>

namespace vexa::core {

namespace {
std::unique_ptr<const CoreWiring>& installed()
{
    // Function-local, so it exists from the first call on.
    static std::unique_ptr<const CoreWiring> wiring;
    return wiring;
}
} // namespace

const CoreWiring& wiring()
{
    if (!installed())
        throw CoreWiringError("the core is used before the composition root wired it");
    return *installed();
}

bool isWired()
{
    return installed() != nullptr;
}

void install(CoreWiring wiring)
{
    if (installed())
        throw CoreWiringError("the core is wired once per process");
    installed() = std::make_unique<const CoreWiring>(std::move(wiring));
}

} // namespace vexa::core
