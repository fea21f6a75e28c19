/*
 * Collects raw facts about the PC for the readiness rules and judges none of them. gather() runs
 * the static pieces in turn and fills one ReadinessFacts. Order matters in one place: the display
 * server's pid is looked up from the DISPLAY value and the process list taken just before. A
 * source that cannot be read leaves its fact empty or at its default, so one missing source does
 * not stop the rest. No result is kept between calls.
 */
#include "services/readiness/ReadinessSources.h"

#include "plugins/screen_info/ScreenInfoService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QSet>
#include <QSettings>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
// windows.h first: the snapshot header builds on its types.
#include <tlhelp32.h>
#endif

namespace vexa {

namespace {

// A missing or unreadable file gives the same empty result as an empty one, so callers test for
// emptiness alone. Longer content is cut at `limit`: with the default, a command line over 4096
// bytes loses its last arguments.
QByteArray readSmall(const QString& path, qint64 limit = 4096)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

} // namespace

// Off Windows `remote` stays unset, which is not the same as false: the state is unknown, rather
// than known to be local.
WindowsSessionState readWindowsSessionState()
{
    WindowsSessionState state;
#ifdef Q_OS_WIN
    // Non-zero in a Remote Desktop session, and while the console session is shadowed remotely.
    state.remote = GetSystemMetrics(SM_REMOTESESSION) != 0;
    state.sessionName = qEnvironmentVariable("SESSIONNAME");
#endif
    return state;
}

// `screens` is not owned and must outlive this object, as gather() reads it on each call.
SystemReadinessSources::SystemReadinessSources(const ScreenInfoService* screens,
                                               std::function<QStringList()> cameraNames, ReadinessRoots roots)
    : _screens(screens)
    , _cameraNames(std::move(cameraNames))
    , _roots(std::move(roots))
{
}

void SystemReadinessSources::cpu(ReadinessFacts& facts)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Returns 0 when the CPU does not offer this leaf; the facts then stay as they came in.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return;
    facts.cpuHypervisorBit = (ecx & (1u << 31)) != 0;
    if (!facts.cpuHypervisorBit)
        return;
    // The hypervisor's leaves lie past the standard range: read directly.
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    // Twelve vendor bytes, in the order EBX, ECX, EDX, plus a closing zero. A shorter vendor is
    // padded with zeros and ends at the first one: "KVMKVMKVM" fills nine bytes and comes out as
    // nine characters.
    char vendor[13] = {};
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &ecx, 4);
    memcpy(vendor + 8, &edx, 4);
    facts.cpuHypervisorVendor = QString::fromLatin1(vendor).trimmed();
#else
    (void)facts;
#endif
}

// Blank values are dropped and the field names are not kept, so a string's position in the list
// does not tell which field it came from.
QStringList SystemReadinessSources::firmwareStrings(const QString& sysRoot)
{
    QStringList out;
#ifdef Q_OS_WIN
    (void)sysRoot;
    const QSettings bios(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS"),
                         QSettings::NativeFormat);
    for (const char* key : {"SystemManufacturer", "SystemProductName", "BIOSVendor", "BaseBoardManufacturer"}) {
        const QString value = bios.value(QString::fromLatin1(key)).toString().trimmed();
        if (!value.isEmpty())
            out << value;
    }
#else
    for (const char* name : {"sys_vendor", "product_name", "bios_vendor", "board_vendor"}) {
        const QString value =
            QString::fromUtf8(readSmall(sysRoot + QStringLiteral("/class/dmi/id/") + QString::fromLatin1(name), 256))
                .trimmed();
        if (!value.isEmpty())
            out << value;
    }
    // The prefix marks where this string came from: a file holding "xen" and a line feed is listed
    // as "hypervisor xen". Most PCs lack the file, which adds nothing.
    const QString xen = QString::fromUtf8(readSmall(sysRoot + QStringLiteral("/hypervisor/type"), 64)).trimmed();
    if (!xen.isEmpty())
        out << QStringLiteral("hypervisor %1").arg(xen);
#endif
    return out;
}

QStringList SystemReadinessSources::networkAddresses()
{
    QStringList out;
    // No check of the adapter's state is made, so adapters that are down are listed too.
    for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces()) {
        if (adapter.type() == QNetworkInterface::Loopback)
            continue;
        const QString address = adapter.hardwareAddress();
        if (!address.isEmpty() && address != QLatin1String("00:00:00:00:00:00"))
            out << address;
    }
    return out;
}

// An unset variable and an empty one are treated alike: neither gets an entry, so a name found in
// the map has a non-empty value.
std::map<QString, QString> SystemReadinessSources::sessionVariables()
{
    std::map<QString, QString> out;
    for (const char* name :
         {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "DISPLAY", "XRDP_SESSION", "XRDP_SOCKET_PATH", "SESSIONNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            out[QString::fromLatin1(name)] = value;
    }
    return out;
}

std::vector<ProcessFact> SystemReadinessSources::processes(const QString& procRoot)
{
    std::vector<ProcessFact> out;
#ifdef Q_OS_WIN
    (void)procRoot;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        out.push_back({qint64(entry.th32ProcessID), QString::fromWCharArray(entry.szExeFile), {}});
    CloseHandle(snapshot);
#else
    const QDir proc(procRoot);
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        // Only folders named by a number are processes; others, such as "self" or "sys", are
        // passed over.
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray cmdline = readSmall(procRoot + QLatin1Char('/') + name + QStringLiteral("/cmdline"));
        if (cmdline.isEmpty())
            continue; // a kernel thread, or gone
        ProcessFact fact;
        fact.pid = pid;
        // Each argument ends with a zero byte, so the split leaves an empty last part, which the
        // loop drops. "/usr/bin/Xorg", zero, ":3", zero gives the executable "Xorg" and the single
        // argument ":3".
        const QList<QByteArray> parts = cmdline.split('\0');
        for (int i = 1; i < parts.size(); ++i)
            if (!parts[i].isEmpty())
                fact.arguments << QString::fromLocal8Bit(parts[i]);
        fact.executable = QFileInfo(QString::fromLocal8Bit(parts.front())).fileName();
        // A process may overwrite its command line with a title, such as "postgres: checkpointer";
        // the space shows that this is no file name, and the kernel's own short name is taken
        // instead.
        if (fact.executable.isEmpty() || fact.executable.contains(QLatin1Char(' ')))
            fact.executable =
                QString::fromLocal8Bit(readSmall(procRoot + QLatin1Char('/') + name + QStringLiteral("/comm"), 64))
                    .trimmed();
        out.push_back(std::move(fact));
    }
#endif
    return out;
}

// Lists one entry per device node, so a camera with two nodes appears twice. Where the folder does
// not exist the list is empty, which makes gather() turn to the camera names.
std::vector<VideoDeviceFact> SystemReadinessSources::videoDevices(const QString& sysRoot)
{
    std::vector<VideoDeviceFact> out;
    const QString folder = sysRoot + QStringLiteral("/class/video4linux");
    for (const QString& device : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name =
            QString::fromUtf8(readSmall(folder + QLatin1Char('/') + device + QStringLiteral("/name"), 256)).trimmed();
        if (!name.isEmpty())
            out.push_back({name});
    }
    return out;
}

qint64 SystemReadinessSources::displayServerPid(const QString& display, const std::vector<ProcessFact>& processes,
                                                const QString& procRoot, const QString& lockFolder)
{
#ifdef Q_OS_WIN
    (void)display;
    (void)processes;
    (void)procRoot;
    (void)lockFolder;
    return 0;
#else
    // A display with a host part, such as "localhost:10.0", is not served by a local socket name
    // and is not looked up.
    if (!display.startsWith(QLatin1Char(':')))
        return 0;
    bool ok = false;
    // Drops the screen number: ":3.0" becomes "3.0", then "3". A lone ":" fails the conversion and
    // gives 0.
    const int number = display.mid(1).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok)
        return 0;
    // A missing or unreadable lock file converts to 0 and so falls through to the socket search.
    const qint64 locked = readSmall(lockFolder + QStringLiteral("/.X%1-lock").arg(number), 64).trimmed().toLongLong();
    if (locked > 0)
        return locked;
    // The sockets bound to the display's name, by inode ("@" is the abstract one).
    const QByteArray path = QStringLiteral("/tmp/.X11-unix/X%1").arg(number).toLatin1();
    QSet<QByteArray> inodes;
    // The table has a line for each Unix socket of the system, so it needs far more than the
    // default limit; 1 << 20 allows 1 MiB.
    for (const QByteArray& line : readSmall(procRoot + QStringLiteral("/net/unix"), 1 << 20).split('\n')) {
        // The columns are padded, hence simplified(). Field 6 is the inode and field 7 the path; a
        // socket without a name has only seven fields and fails the size test.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && (fields[7] == path || fields[7] == '@' + path))
            inodes.insert(QByteArray("socket:[") + fields[6] + ']');
    }
    if (inodes.isEmpty())
        return 0;
    for (const ProcessFact& process : processes) {
        if (!process.executable.startsWith(QLatin1Char('X')))
            continue; // X servers only: their open files alone are read
        const QString fds = procRoot + QStringLiteral("/%1/fd").arg(process.pid);
        // These entries are links whose targets, like "socket:[123]", are no real paths. Qt counts
        // such broken links as System entries, so without that filter the sockets would not be
        // listed.
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof(target));
            // readlink() adds no closing zero, so the length must come from `n`. A folder that may
            // not be read lists nothing, and the search goes on with the next process.
            if (n > 0 && inodes.contains(QByteArray(target, int(n))))
                return process.pid;
        }
    }
    return 0;
#endif
}

ReadinessFacts SystemReadinessSources::gather()
{
    ReadinessFacts facts;
    cpu(facts);
    facts.firmwareStrings = firmwareStrings(_roots.sys);
    facts.networkAddresses = networkAddresses();
    facts.env = sessionVariables();
    const WindowsSessionState session = readWindowsSessionState();
    facts.windowsRemoteSession = session.remote;
    facts.windowsSessionName = session.sessionName;
    facts.processes = processes(_roots.proc);
#ifndef Q_OS_WIN
    if (const auto it = facts.env.find(QStringLiteral("DISPLAY")); it != facts.env.end())
        facts.displayServerPid = displayServerPid(it->second, facts.processes, _roots.proc);
#endif
    if (_screens)
        for (const MonitorInfo& monitor : _screens->monitors())
            facts.displays.push_back({monitor.name, monitor.geometry});
    facts.videoDevices = videoDevices(_roots.sys);
    // The callback is asked only when no device node gave a name, so a camera is not listed from
    // both sources. Calling an empty std::function would throw, hence the second test.
    if (facts.videoDevices.empty() && _cameraNames)
        for (const QString& name : _cameraNames())
            facts.videoDevices.push_back({name});
    return facts;
}

} // namespace vexa
