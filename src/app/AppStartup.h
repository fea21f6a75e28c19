#pragma once

#include <QCoroTask>

class QWidget;

namespace vexa {

class Core;

// The start-up sequence over the core the composition root built: the window-ready callback
// (show, focus, full screen), the close-app hot key and exit chord, the stored server address
// (first use of the local database), then the shell inside `rootView`. A database that cannot be
// opened ends the sequence with a full-window message instead of the shell.
QCoro::Task<> runStartup(QWidget* rootView, Core& core);

} // namespace vexa
