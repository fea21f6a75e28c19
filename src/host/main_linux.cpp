#include "host/LinuxHost.h"

#include <string>
#include <vector>

// The program users start on Linux. The project's paths resolve against the program's folder.
int main(int argc, char** argv)
{
    vexa::engine::EngineProject project;
    const std::u16string data = u"data";
    project.assetsPath = data + u"/" + vexa::engine::kAssetsFolderName;
    project.icuDataPath = data + u"/icudtl.dat";
    project.appLibraryPath = data + u"/app.so";
    // The program path is never passed on.
    for (int i = 1; i < argc; ++i)
        project.entryPointArguments.emplace_back(argv[i]);
    return vexa::host::runLinuxHost(std::move(project));
}
