#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace vexa {

// What the readiness check looks at, one item each, in the order they are shown.
enum class ReadinessItem { virtualMachine, remoteSession, screenTools, displays, captureDevice };
inline constexpr std::array<ReadinessItem, 5> kReadinessItems = {
    ReadinessItem::virtualMachine, ReadinessItem::remoteSession, ReadinessItem::screenTools, ReadinessItem::displays,
    ReadinessItem::captureDevice};

// What the school wants done when an item is not fine. Ordered: a later one is stricter.
enum class ReadinessAction { log, warn, block };

// The key of an item in a policy, an event and a log line ("virtual_machine", ...).
QString readinessItemKey(ReadinessItem item);
std::optional<ReadinessItem> readinessItemFromKey(const QString& key);
QString readinessActionKey(ReadinessAction action);
std::optional<ReadinessAction> readinessActionFromKey(const QString& key);

// One piece of evidence. A firm signal is one with no known false positives; an item whose
// signals are all soft (a hypervisor bit that Windows' own security features set on real PCs, a
// mirrored projector) is never blocked on, whatever the policy says.
struct ReadinessSignal {
    QString name;     // stable, for IT and the server: "cpuid_hypervisor", "x_forwarded_display", ...
    QString evidence; // what was seen, short: "KVMKVMKVM", "localhost:10.0", "obs64.exe"
    bool firm = false;
    bool operator==(const ReadinessSignal&) const = default;
};

struct ReadinessFinding {
    ReadinessItem item = ReadinessItem::virtualMachine;
    std::vector<ReadinessSignal> signals;
    bool fine() const { return signals.empty(); }
    bool firm() const;
};

// A running program, as the process list shows it.
struct ProcessFact {
    qint64 pid = 0;
    QString executable; // the file name of its executable, without folders
    QStringList arguments;
};

struct DisplayFact {
    QString name; // the output's name: "eDP-1", "HDMI-A-1", "\\\\.\\DISPLAY2"
    QRect geometry;
};

struct VideoDeviceFact {
    QString name;
};

// Everything the check knew of the PC at one moment; gathered by ReadinessSources, made up by
// tests. Unknown facts stay empty.
struct ReadinessFacts {
    bool cpuHypervisorBit = false;
    QString cpuHypervisorVendor;              // the hypervisor's CPUID vendor text, when the bit is set
    QStringList firmwareStrings;              // system and board vendor, product, BIOS vendor
    QStringList networkAddresses;             // hardware addresses, "08:00:27:12:34:56"
    std::map<QString, QString> env;           // the session's variables that tell of remote use
    std::optional<bool> windowsRemoteSession; // Windows only: the session is remote (or shadowed)
    QString windowsSessionName;               // Windows only: "Console", "RDP-Tcp#3"
    std::vector<ProcessFact> processes;
    // The X server of the session's display, from its lock file; unknown: 0.
    qint64 displayServerPid = 0;
    std::vector<DisplayFact> displays;
    std::vector<VideoDeviceFact> videoDevices;
};

// Recorder and remote-control programs, matched on executable names (case-insensitive, with or
// without ".exe"). Kept as data: assets/readiness/screen-tools.txt, extended by IT on the machine.
class ScreenToolList {
public:
    // Lines "kind name name ..."; "#" starts a comment. Kinds: "recorder", "remote_control",
    // "meeting", "guest_tools" (a virtual machine's helpers: evidence for that item instead).
    static ScreenToolList parse(const QString& text);
    // The list the repository ships.
    static ScreenToolList builtIn();
    void add(const ScreenToolList& other);
    // The kind of a program, or empty when it is not listed.
    QString kindOf(const QString& executable) const;
    int size() const { return static_cast<int>(_kinds.size()); }

private:
    static QString normalised(QString name);
    std::map<QString, QString> _kinds;
};

// Turns facts into one finding per item, in kReadinessItems order.
std::vector<ReadinessFinding> evaluateReadiness(const ReadinessFacts& facts, const ScreenToolList& tools);

// What the school set per item. Defaults block only on the remote session; every other item warns
// or logs.
struct ReadinessPolicy {
    std::map<ReadinessItem, ReadinessAction> actions = {
        {ReadinessItem::virtualMachine, ReadinessAction::warn}, {ReadinessItem::remoteSession, ReadinessAction::block},
        {ReadinessItem::screenTools, ReadinessAction::warn},    {ReadinessItem::displays, ReadinessAction::warn},
        {ReadinessItem::captureDevice, ReadinessAction::log},
    };
    ScreenToolList extraTools;
    QString proctorCodeHash; // empty: no proctor code; else as proctorCodeHash() writes it
    QString source = QStringLiteral("default");
    QStringList problems; // lines of the settings that were not understood (logged)

    ReadinessAction actionFor(ReadinessItem item) const;
    // "key = value" lines: the item keys with "block", "warn" or "log"; "screen_tools" also takes
    // extra "kind name ..." entries (several parted by ";"), "proctor_code_hash". Unknown keys and values are kept as
    // problems and leave the default.
    void apply(const QString& key, const QString& value);
    static ReadinessPolicy fromText(const QString& text, const QString& source);
};

// One item's place in an outcome: the finding and what is done about it.
struct ReadinessVerdict {
    ReadinessFinding finding;
    ReadinessAction action = ReadinessAction::log; // what the policy says (soft findings capped at warn)
};

// The check's result: per item, and overall.
struct ReadinessOutcome {
    std::vector<ReadinessVerdict> verdicts; // in kReadinessItems order
    QString readinessId;
    QString policySource;
    qint64 checkedAtMs = 0;

    bool blocked() const;
    bool warned() const; // something to warn about (and nothing blocks)
    const ReadinessVerdict* verdict(ReadinessItem item) const;
    // Items not fine, with the action to be shown (warn or block), in order.
    std::vector<const ReadinessVerdict*> shown() const;
};

ReadinessOutcome decideReadiness(std::vector<ReadinessFinding> findings, const ReadinessPolicy& policy);

// A short id for this run of the program, "K7Q-M2D": shown to the student, sent with every
// readiness event, so a proctor can match a PC to a report.
QString newReadinessId();

// The proctor code as it is stored: "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>".
QString proctorCodeHash(const QString& code, const QByteArray& salt, int iterations = 100000);
bool proctorCodeMatches(const QString& code, const QString& storedHash);

} // namespace vexa
