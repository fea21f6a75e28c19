#pragma once

// A plain engine behind the engine's host interface, with no Qt: its view is an ordinary child
// window, a "frame" is a message the view handles, and everything the host asks of it is recorded.
// The simulated-desktop tests and the Win32 smoke program under Wine both use it.

#include "engine/EngineHost.h"
#include "host/Win32Api.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexa::plain_engine {

struct Record {
    std::optional<engine::EngineProject> project;
    int enginesCreated = 0;
    int controllersDestroyed = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    int fontReloads = 0;
    int redraws = 0;
    int framesProduced = 0;
    int outputResyncs = 0;
    std::vector<std::string> registrarsRequested;
    // "<entry>:<registrar name>" for every plug-in registration entry called.
    std::vector<std::string> pluginsRegistered;
    std::vector<UINT> offeredMessages;
    // Messages offered to a controller that was being destroyed: a use of a dying engine.
    int offeredWhileDestroying = 0;
    std::vector<DWORD> keysSeenByView;
};

Record& record();
// Forgets the record and every switch.
void reset();

void setEngineCreationFails(bool fails);
void setViewCreationFails(bool fails);
void setEngineNotRunning(bool notRunning);
// Answers offered top-level messages; without one the engine handles none.
using MessageHandler = std::function<std::optional<std::intptr_t>(UINT message, WPARAM wparam, LPARAM lparam)>;
void setMessageHandler(MessageHandler handler);
// Writes what happens to standard output, for a run that is watched from outside.
void setLogToStdout(bool enabled);

HWND viewWindow();
inline constexpr UINT kFrameMessage = WM_APP + 1;
inline constexpr const WCHAR* kViewClassName = VEXA_WIDE("VEXA_PLAIN_ENGINE_VIEW");

} // namespace vexa::plain_engine
