#pragma once

#include <QCoroTask>

namespace vexa {

// Starts `task` without waiting for it. A task nobody awaits would swallow its exception, so
// whatever escapes is logged here under `what` (a component and operation name, no secrets).
void startDetached(QCoro::Task<> task, const char* what);

} // namespace vexa
