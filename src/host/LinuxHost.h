#pragma once

#include "engine/EngineHost.h"

namespace vexa::host {

// The Linux program's start-up, in the Win32 host's order: engine, window, view controller, the
// six plug-ins, view as the window's content, shown on the first frame; the loop runs until the
// window is destroyed. Returns the exit code (1 when the window or view cannot be created).
int runLinuxHost(engine::EngineProject project);

} // namespace vexa::host
