// Starts vexa_client.exe, waits for its window, types at the desktop with SendInput and checks what
// gets through: this program's own low-level hook, installed before the client's, sees only what
// the client's filter passes on. Ends the client with the exit chord and checks its exit code.
// Usage: smoke_driver <vexa_client.exe> <client log file>

#include <windows.h>

#include "vexa/BuildSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Going through unsigned char keeps a key code of 0x80 or more from being sign-extended if the
// setting is a plain char.
constexpr WORD kArm = static_cast<unsigned char>(vexa::build::kExitChordArmKey);
constexpr WORD kExit = static_cast<unsigned char>(vexa::build::kExitChordExitKey);

// Presses and releases both land here, while seenKeyDowns holds presses alone. Windows calls a
// low-level hook on the thread that installed it, so recorder and the checks share these lists
// without a lock.
std::vector<DWORD> seenKeys;
std::vector<DWORD> seenKeyDowns;
int passed = 0;
int failed = 0;

// The hook installed last is called first, so the client's filter runs ahead of this one. An event
// it swallows never arrives here, which makes absence from the lists the evidence of filtering.
LRESULT CALLBACK recorder(int code, WPARAM message, LPARAM event)
{
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
        seenKeys.push_back(key->vkCode);
        if (!(key->flags & LLKHF_UP))
            seenKeyDowns.push_back(key->vkCode);
    }
    return CallNextHookEx(nullptr, code, message, event);
}

// Counts and prints a result without stopping the run, so one failure doesn't hide later ones. The
// flush keeps the lines in order and visible even if the driver is ended early.
void check(bool ok, const std::string& what)
{
    std::printf("[smoke] %s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    (ok ? passed : failed)++;
}

// Keeps this thread's hook answering while time passes.
void pump(DWORD milliseconds)
{
    // Windows delivers low-level hook calls through this thread's message loop. A plain Sleep
    // would leave them unanswered and hold up input until the hook timeout, so waits that need the
    // hook go through here.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        // The wait is for the time left, not the full period, so messages arriving in between
        // don't lengthen the pause.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// These keys carry the extended flag on a real keyboard. Right Control, for one, shares its scan
// code with left Control, and only the flag tells them apart.
bool extended(WORD key)
{
    return key == VK_LWIN || key == VK_RWIN || key == VK_RCONTROL || key == VK_RMENU || key == VK_SNAPSHOT;
}

// Sends one press or one release, then pumps for 80 ms so that both hooks have handled it before
// the next event. Callers must pair each press with a release, or the key stays down for the whole
// desktop.
void type(WORD key, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended(key) ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &input, sizeof(input));
    pump(80);
}

// True for a press or a release since the list was last cleared, so a swallowed key must have had
// both hidden.
bool seen(DWORD key)
{
    return std::find(seenKeys.begin(), seenKeys.end(), key) != seenKeys.end();
}

// Two lower-case digits, as in 0x09 for Tab. The log search at the end relies on this exact form.
std::string hex(DWORD key)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02lx", static_cast<unsigned long>(key));
    return text;
}

bool setClipboardText(HWND owner, const wchar_t* text)
{
    if (!OpenClipboard(owner))
        return false;
    // Emptying makes the window given to OpenClipboard the clipboard's owner. With a null owner
    // the later SetClipboardData would fail, hence the owner parameter.
    EmptyClipboard();
    // The extra character is the terminating zero that CF_UNICODETEXT requires.
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool ok = false;
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text, bytes);
        GlobalUnlock(memory);
        ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        // Once SetClipboardData succeeds the system owns the memory and it must not be freed here;
        // only after a failure is it still ours.
        if (!ok)
            GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}

struct Press {
    WORD key;
    bool down;
};

struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<WORD> swallowed; // the filter must hide these from everything after it
    std::vector<WORD> passed;    // and pass these on
};

// The executable's resources: version 1.3.1.2 shown as "1.3.1+2", its names, icon group 101.
void checkResources(const wchar_t* path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<unsigned char> info(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data())) {
        check(false, "version resource present");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const bool hasFixed = VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed;
    // Each DWORD packs two 16-bit parts: 0x00010003 is 1.3 and 0x00010002 is 1.2, together
    // 1.3.1.2.
    check(hasFixed && fixed->dwFileVersionMS == 0x00010003 && fixed->dwFileVersionLS == 0x00010002 &&
              fixed->dwProductVersionMS == 0x00010003 && fixed->dwProductVersionLS == 0x00010002,
          "file and product version 1.3.1.2");
    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileVersion", L"1.3.1+2"},      {L"ProductVersion", L"1.3.1+2"},  {L"FileDescription", L"vexa_client"},
        {L"InternalName", L"vexa_client"}, {L"ProductName", L"vexa_client"}, {L"OriginalFilename", L"vexa_client.exe"},
    };
    for (const auto& [name, expected] : strings) {
        // The block name is language 0409 (US English) followed by code page 04e4, which is 1252.
        // Strings stored under another language or code page would not be found.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
        wchar_t* value = nullptr;
        const bool found = VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length);
        check(found && value != nullptr && std::wcscmp(value, expected) == 0,
              "version string " + std::string(name, name + std::wcslen(name)));
    }
    // Mapped as data, so none of the client's code runs while its resources are looked up.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(module != nullptr && FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON) != nullptr,
          "icon group resource 101");
    check(module != nullptr && FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) != nullptr, "manifest");
    if (module != nullptr)
        FreeLibrary(module);
}

// A file that can't be opened yields an empty string, which then fails the checks that look for
// expected log text.
std::string readFile(const wchar_t* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: smoke_driver <vexa_client.exe> <client log file>\n");
        return 2;
    }
    const wchar_t* clientPath = argv[1];
    const wchar_t* logPath = argv[2];

    checkResources(clientPath);

    // Without an engine view the window cannot be created: the program ends at once with code 1.
    {
        SetEnvironmentVariableW(L"VEXA_PLAIN_ENGINE_FAIL_VIEW", L"1");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION failing{};
        std::wstring commandLine = std::wstring(L"\"") + clientPath + L"\"";
        DWORD exitCode = STILL_ACTIVE;
        if (CreateProcessW(clientPath, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &failing)) {
            if (WaitForSingleObject(failing.hProcess, 30000) != WAIT_OBJECT_0)
                TerminateProcess(failing.hProcess, 99);
            GetExitCodeProcess(failing.hProcess, &exitCode);
            CloseHandle(failing.hThread);
            CloseHandle(failing.hProcess);
        }
        check(exitCode == 1, "window creation failure ends with exit code 1 (got " + std::to_string(exitCode) + ")");
        SetEnvironmentVariableW(L"VEXA_PLAIN_ENGINE_FAIL_VIEW", nullptr);
    }

    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, recorder, GetModuleHandleW(nullptr), 0);
    check(hook != nullptr, "own low-level hook installed first");
    HWND owner = CreateWindowExW(0, L"STATIC", L"smoke", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE log = CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = std::wstring(L"\"") + clientPath + L"\" --smoke \"dua kata\"";
    if (!CreateProcessW(clientPath, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        check(false, "vexa_client.exe started (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    CloseHandle(log);

    // The window is shown once the engine's first frame is drawn, after the filter is in place.
    HWND window = nullptr;
    for (int i = 0; i < 600 && window == nullptr; ++i) {
        HWND found = FindWindowW(L"VEXA_CLIENT_HOST_WINDOW", L"VEXA Client");
        if (found != nullptr && IsWindowVisible(found))
            window = found;
        else
            pump(100);
    }
    check(window != nullptr, "window created and shown");
    if (window == nullptr) {
        TerminateProcess(process.hProcess, 99);
        return 1;
    }
    SetForegroundWindow(window);
    pump(300);

    const std::vector<Case> cases = {
        {"Alt+Tab", {{VK_LMENU, true}, {VK_TAB, true}, {VK_TAB, false}, {VK_LMENU, false}}, {VK_TAB}, {VK_LMENU}},
        {"left Windows key", {{VK_LWIN, true}, {VK_LWIN, false}}, {VK_LWIN}, {}},
        {"right Windows key", {{VK_RWIN, true}, {VK_RWIN, false}}, {VK_RWIN}, {}},
        {"Alt+F4", {{VK_LMENU, true}, {VK_F4, true}, {VK_F4, false}, {VK_LMENU, false}}, {VK_F4}, {VK_LMENU}},
        {"Ctrl+Esc",
         {{VK_LCONTROL, true}, {VK_ESCAPE, true}, {VK_ESCAPE, false}, {VK_LCONTROL, false}},
         {VK_ESCAPE},
         {VK_LCONTROL}},
        {"Print Screen", {{VK_SNAPSHOT, true}, {VK_SNAPSHOT, false}}, {VK_SNAPSHOT}, {}},
        {"plain Tab", {{VK_TAB, true}, {VK_TAB, false}}, {}, {VK_TAB}},
    };
    std::vector<WORD> allSwallowed;
    std::vector<DWORD> passedBeforeChord; // every event the filter let through during the cases
    for (const Case& c : cases) {
        const bool printScreen = std::string(c.name) == "Print Screen";
        if (printScreen)
            check(setClipboardText(owner, L"teks yang tidak boleh tertangkap"), "clipboard filled before Print Screen");
        seenKeys.clear();
        for (const Press& press : c.presses)
            type(press.key, press.down);
        pump(200);
        for (WORD key : c.swallowed) {
            check(!seen(key), std::string(c.name) + ": " + hex(key) + " swallowed");
            allSwallowed.push_back(key);
        }
        for (WORD key : c.passed)
            check(seen(key), std::string(c.name) + ": " + hex(key) + " passed on");
        passedBeforeChord.insert(passedBeforeChord.end(), seenKeys.begin(), seenKeys.end());
        if (printScreen)
            check(!IsClipboardFormatAvailable(CF_UNICODETEXT), "clipboard empty after Print Screen");
    }

    // The exit chord: Control held, the arming key, then the exit key.
    seenKeys.clear();
    seenKeyDowns.clear();
    type(VK_LCONTROL, true);
    type(kArm, true);
    type(kArm, false);
    type(kExit, true);
    type(kExit, false);
    type(VK_LCONTROL, false);
    check(seen(kArm), "arming key passed on");
    check(std::find(seenKeyDowns.begin(), seenKeyDowns.end(), static_cast<DWORD>(kExit)) == seenKeyDowns.end(),
          "exit key press swallowed");
    DWORD exitCode = STILL_ACTIVE;
    for (int i = 0; i < 200; ++i) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            break;
        pump(50);
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    check(exitCode == 0, "exit chord ended vexa_client with exit code 0 (got " + std::to_string(exitCode) + ")");
    if (exitCode == STILL_ACTIVE)
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    UnhookWindowsHookEx(hook);

    const std::string clientLog = readFile(logPath);
    std::printf("----- vexa_client output -----\n%s------------------------------\n", clientLog.c_str());
    check(clientLog.find("engine created with 2 arguments") != std::string::npos,
          "program path skipped, two arguments handed to the engine");
    check(clientLog.find("WDA_MONITOR") != std::string::npos,
          "capture exclusion unavailable here: the WDA_MONITOR fallback ran");
    // The focused view gets key messages only for events that passed the filter.
    for (WORD key : allSwallowed) {
        const std::string line = "view key " + hex(key);
        std::size_t viewCount = 0;
        for (std::size_t at = clientLog.find(line); at != std::string::npos; at = clientLog.find(line, at + 1))
            ++viewCount;
        const auto passedCount = static_cast<std::size_t>(
            std::count(passedBeforeChord.begin(), passedBeforeChord.end(), static_cast<DWORD>(key)));
        check(viewCount <= passedCount, "the client's view got " + hex(key) + " only when it was passed on (" +
                                            std::to_string(viewCount) + " of " + std::to_string(passedCount) + ")");
    }
    std::printf("[smoke] the client's view saw a passed Tab: %s\n",
                clientLog.find("view key 0x09") != std::string::npos ? "yes" : "no (not focused here)");

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
