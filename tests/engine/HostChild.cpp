// The Linux host's start-up over the test application library, for tests that need the whole
// program in a process of its own (ending it by destroying its window).

#include "host/LinuxHost.h"
#include "support/LsanDefaults.h"

int main(int argc, char** argv)
{
    vexa::engine::EngineProject project;
    project.appLibraryPath = u"data/test_app.so";
    for (int i = 1; i < argc; ++i)
        project.entryPointArguments.emplace_back(argv[i]);
    return vexa::host::runLinuxHost(std::move(project));
}
