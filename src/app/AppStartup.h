#pragma once

#include <QCoroTask>

class QWidget;

namespace vexa {

class PluginRegistry;

// The start-up sequence: window manager, the window-ready callback (show, focus, full screen),
// the close-app hot key and exit chord, the stored server address (first use of the local
// database), then the shell inside `rootView`. A database that cannot be opened ends the sequence
// with a full-window message instead of the shell.
QCoro::Task<> runStartup(QWidget* rootView, PluginRegistry& plugins);

} // namespace vexa
