#include "host/HostEntry.h"

#include "base/KioskStatus.h"
#include "host/EngineWindow.h"
#include "host/KeyboardFilter.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>

namespace vexa::host {

namespace {

constexpr std::size_t kMaxArgumentUnits = 0x7fff;

bool isHighSurrogate(WCHAR unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(WCHAR unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// CommandLineToArgvW returns the pointer array and its strings as one block, so a single LocalFree
// releases them all.
struct LocalFreeDeleter {
    void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

} // namespace

void attachDebugConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    std::FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    engine::resyncOutputStreams();
}

// For a command line of `host.exe --x y` the count is 3 and the result is "--x", "y". An argument
// that cannot be converted is kept as an empty string, so those after it keep their positions. If
// the command line cannot be split, the list is empty.
std::vector<std::string> commandLineArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    std::unique_ptr<LPWSTR, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!argv)
        return arguments;
    // Element 0 is the program path, which the application never gets.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(argv.get()[i]));
    return arguments;
}

// Converts in two passes: the first call only measures, the second writes into a string of that
// size. The unit count is passed explicitly, so the length leaves out the terminator; "é" is one
// unit and gives length 2.
std::string utf8FromWide(const WCHAR* text)
{
    if (text == nullptr)
        return {};
    // Example of the cut: with a pair at indexes 32766 and 32767, the count drops from 32767 to
    // 32766 and both halves are left out.
    std::size_t units = wcsnlen(text, kMaxArgumentUnits);
    // A cut between the two halves of a surrogate pair would leave invalid text and lose the
    // whole argument; the cut moves before the pair instead.
    if (units == kMaxArgumentUnits && isHighSurrogate(text[units - 1]) && isLowSurrogate(text[units]))
        --units;
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    // Zero covers both an empty text and one with an unpaired surrogate, which
    // WC_ERR_INVALID_CHARS rejects instead of replacing.
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(units), utf8.data(), length, nullptr,
                            nullptr) == 0)
        return {};
    return utf8;
}

engine::EngineProject makeEngineProject(const std::u16string& dataFolder)
{
    engine::EngineProject project;
    project.assetsPath = dataFolder + u"\\" + engine::kAssetsFolderName;
    project.icuDataPath = dataFolder + u"\\icudtl.dat";
    project.appLibraryPath = dataFolder + u"\\app.so";
    return project;
}

} // namespace vexa::host

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    using namespace vexa;
    using namespace vexa::host;

    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachDebugConsole();
    // Without COM or Media Foundation the camera cannot open; the rest of the program still works.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com))
        std::fprintf(stderr, "[vexa_client] CoInitializeEx failed (0x%08x); the camera may not work\n",
                     static_cast<unsigned>(static_cast<std::uint32_t>(com)));
    const HRESULT mediaFoundation = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(mediaFoundation))
        std::fprintf(stderr, "[vexa_client] MFStartup failed (0x%08x); the camera will not work\n",
                     static_cast<unsigned>(static_cast<std::uint32_t>(mediaFoundation)));

    engine::EngineProject project = makeEngineProject(u"data");
    project.entryPointArguments = commandLineArguments();

    EngineWindow window(project);
    // The product's name (texts::appTitle), as the task bar shows it.
    if (!window.createWindow(u"VEXA Client", {10, 10}, {1280, 720}))
        return 1;
    window.setQuitOnClose(true);

    if (HWND handle = window.nativeHandle())
        applyCaptureProtection(handle);
    keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardFilter, instance, 0);
    if (keyboardHook == nullptr) {
        std::fprintf(stderr,
                     "[vexa_client] SetWindowsHookExW failed (error %lu): Alt+Tab, the Windows keys and Print Screen "
                     "are not blocked\n",
                     static_cast<unsigned long>(GetLastError()));
        _putenv_s(kKeyboardFilterVariable, kKeyboardFilterMissing);
    }

    MSG message;
    // -1 is an error, not a message: the loop ends on it instead of spinning.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    if (keyboardHook != nullptr) {
        UnhookWindowsHookEx(keyboardHook);
        keyboardHook = nullptr;
    }
    if (SUCCEEDED(mediaFoundation))
        MFShutdown();
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}
