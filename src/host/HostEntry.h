#pragma once

// The host executable's entry: process set-up, the kiosk window, the message loop, the teardown.

#include "engine/EngineHost.h"
#include "host/Win32Api.h"

#include <string>
#include <vector>

namespace vexa::host {

// A console of our own when started under a debugger without one, with the C and C++ standard
// streams and the engine's streams writing to it.
void attachDebugConsole();
// The program's arguments after its path, as UTF-8, in order.
std::vector<std::string> commandLineArguments();
// At most the first 32767 units; text that is not valid UTF-16 gives an empty string.
std::string utf8FromWide(const WCHAR* text);
// What the engine is created from: the engine's assets, ICU data and the application library
// under `dataFolder` beside the program.
engine::EngineProject makeEngineProject(const std::u16string& dataFolder);

} // namespace vexa::host

#if !defined(_WIN32)
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, PWSTR commandLine, int showCommand);
#endif
