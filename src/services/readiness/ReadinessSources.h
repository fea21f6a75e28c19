#pragma once

#include "services/readiness/Readiness.h"

#include <functional>

namespace vexa {

class ScreenInfoService;

// Where the readiness check's facts come from: the seam between the PC and the rules. The service
// asks it once per check; tests hand the rules made-up facts instead.
class ReadinessSources {
public:
    virtual ~ReadinessSources() = default;
    virtual ReadinessFacts gather() = 0;
};

// The session's remote state on Windows, behind a layer of our own: the system's remote-session
// metric and the session's name. Elsewhere it knows nothing.
struct WindowsSessionState {
    std::optional<bool> remote;
    QString sessionName;
};
WindowsSessionState readWindowsSessionState();

// Where Linux shows processes and devices (a test may point elsewhere).
struct ReadinessRoots {
    QString proc = QStringLiteral("/proc");
    QString sys = QStringLiteral("/sys");
};

// This PC: the CPU's hypervisor bit and vendor, the firmware's strings, the network adapters'
// hardware addresses, the session's variables, the process list, the displays (from the screen
// plug-in) and the video devices.
class SystemReadinessSources : public ReadinessSources {
public:
    // `screens` may be null (no displays known); `cameraNames` where the platform has no video
    // device folder (Windows: the camera plug-in's list), may be empty.
    explicit SystemReadinessSources(const ScreenInfoService* screens, std::function<QStringList()> cameraNames = {},
                                    ReadinessRoots roots = ReadinessRoots());
    ReadinessFacts gather() override;

    // The pieces, each on its own (tests and the benchmark call them).
    static void cpu(ReadinessFacts& facts);
    static QStringList firmwareStrings(const QString& sysRoot);
    static QStringList networkAddresses();
    static std::map<QString, QString> sessionVariables();
    static std::vector<ProcessFact> processes(const QString& procRoot);
    static std::vector<VideoDeviceFact> videoDevices(const QString& sysRoot);
    // The X server of a local DISPLAY (":3"): the pid in its lock file (/tmp/.X3-lock), or, for a
    // server started without one (-displayfd), the X-named process among `processes` that holds
    // the display's socket. 0: not found.
    static qint64 displayServerPid(const QString& display, const std::vector<ProcessFact>& processes,
                                   const QString& procRoot = QStringLiteral("/proc"),
                                   const QString& lockFolder = QStringLiteral("/tmp"));

private:
    const ScreenInfoService* _screens;
    std::function<QStringList()> _cameraNames;
    ReadinessRoots _roots;
};

} // namespace vexa
