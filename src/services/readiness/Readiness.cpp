/*
 * Turns facts gathered about a PC into evidence, and the evidence into actions under a policy.
 * evaluateReadiness runs one detector per item, and each detector appends signals to that item's
 * finding; a finding without signals is fine. decideReadiness then pairs every finding with the
 * policy's action and lowers a block to a warning where no signal is firm. Policies are read from
 * text through ReadinessPolicy::apply, which starts from the defaults and notes unreadable
 * settings in problems instead of failing. The proctor code is stored as a salted hash that
 * carries all that is needed to check it again.
 */
#include "services/readiness/Readiness.h"

#include "services/readiness/ScreenToolsData.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>

namespace vexa {

namespace {

// readinessItemKey indexes this by the enum's number, so the order must be that of ReadinessItem:
// displays is 3 and gives "displays". A new item needs an entry here, one in kReadinessItems and a
// case in evaluateReadiness.
constexpr std::array<const char*, 5> kItemKeys = {"virtual_machine", "remote_session", "screen_tools", "displays",
                                                  "capture_device"};

// Matches anywhere in the text, not on whole words, so a short needle also hits inside a longer
// name: "DP" is found in "eDP-1".
bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles)
        if (text.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return true;
    return false;
}

// A DISPLAY value "host:display.screen": the host part and the display number.
struct XDisplay {
    QString host;
    int number = -1;
};

// Splits at the last colon: "localhost:10.0" gives host "localhost" and number 10, ":0" gives an
// empty host and 0. Text without a colon, which includes an unset DISPLAY, or without a number
// after it gives nothing.
std::optional<XDisplay> parseDisplay(const QString& value)
{
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    XDisplay display;
    display.host = value.left(colon);
    bool ok = false;
    // The screen part has to go first, since toInt refuses "10.0" as a whole.
    display.number = value.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return display;
}

// A variable that is unset and one that is set but empty look the same to the callers, which test
// only for emptiness.
QString envOf(const ReadinessFacts& facts, const char* name)
{
    const auto it = facts.env.find(QString::fromLatin1(name));
    return it == facts.env.end() ? QString() : it->second;
}

void virtualMachine(const ReadinessFacts& facts, const ScreenToolList& tools, ReadinessFinding& finding)
{
    if (facts.cpuHypervisorBit) {
        // Windows with Hyper-V or its memory protection runs on a hypervisor on real PCs too: the
        // bit alone, or Microsoft's, is soft. A guest hypervisor's own vendor text is not.
        const QString vendor = facts.cpuHypervisorVendor.trimmed();
        // An empty vendor matches none of these, so a bare hypervisor bit stays soft.
        const bool guestVendor = containsAny(vendor, {"KVMKVMKVM", "VMwareVMware", "VBoxVBoxVBox", "XenVMMXenVMM",
                                                      "TCGTCGTCG", "prl hyperv", "bhyve", "ACRNACRN", "QNXQVMBSQG"});
        finding.signals.push_back({QStringLiteral("cpuid_hypervisor"),
                                   vendor.isEmpty() ? QStringLiteral("hypervisor bit") : vendor, guestVendor});
    }
    // All matching texts are joined into one signal, so a PC with three telling strings still
    // yields a single piece of firm evidence.
    QStringList firmware;
    for (const QString& text : facts.firmwareStrings)
        if (containsAny(text, {"QEMU", "VMware", "VirtualBox", "innotek", "Xen", "KVM", "Bochs", "Parallels",
                               "Virtual Machine", "Amazon EC2", "Google Compute Engine", "OpenStack", "BHYVE"}))
            firmware << text.trimmed();
    if (!firmware.isEmpty())
        finding.signals.push_back({QStringLiteral("firmware_strings"), firmware.join(QStringLiteral(", ")), true});
    // Hosts carry these vendors' adapters too (VirtualBox's host-only, VMware's vmnet, Hyper-V's
    // switch): soft.
    static const std::array<const char*, 10> prefixes = {"08:00:27", "0a:00:27", "00:05:69", "00:0c:29", "00:1c:14",
                                                         "00:50:56", "52:54:00", "00:15:5d", "00:16:3e", "00:1c:42"};
    // The prefixes differ and are equally long, so an address can match one at most and is listed
    // once. They are written with colons, and addresses have to come in the same form to match.
    QStringList adapters;
    for (const QString& address : facts.networkAddresses)
        for (const char* prefix : prefixes)
            if (address.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
                adapters << address.toLower();
    if (!adapters.isEmpty())
        finding.signals.push_back(
            {QStringLiteral("network_adapter_vendor"), adapters.join(QStringLiteral(", ")), false});
    // Each executable name is listed once, however many processes run under it.
    QStringList guestTools;
    for (const ProcessFact& process : facts.processes)
        if (tools.kindOf(process.executable) == QLatin1String("guest_tools") &&
            !guestTools.contains(process.executable))
            guestTools << process.executable;
    if (!guestTools.isEmpty())
        finding.signals.push_back({QStringLiteral("guest_tools"), guestTools.join(QStringLiteral(", ")), true});
}

// The checks are independent and may add several signals for one session: a display forwarded over
// SSH yields both "ssh_session" and "x_forwarded_display".
void remoteSession(const ReadinessFacts& facts, ReadinessFinding& finding)
{
    // Both variables begin with the client's address, which is why the first space-separated field
    // serves as evidence below whichever of them is set.
    const QString ssh =
        envOf(facts, "SSH_CONNECTION").isEmpty() ? envOf(facts, "SSH_CLIENT") : envOf(facts, "SSH_CONNECTION");
    // SSH_TTY alone is enough; it holds no address, so the variable's name becomes the evidence.
    const bool overSsh = !ssh.isEmpty() || !envOf(facts, "SSH_TTY").isEmpty();
    // Started over SSH but shown on the PC's own display (IT starting it from afar): soft.
    if (overSsh)
        finding.signals.push_back({QStringLiteral("ssh_session"),
                                   ssh.isEmpty() ? QStringLiteral("SSH_TTY") : ssh.section(QLatin1Char(' '), 0, 0),
                                   false});
    const QString displayValue = envOf(facts, "DISPLAY");
    const auto display = parseDisplay(displayValue);
    if (display && !display->host.isEmpty() && display->host != QLatin1String("unix")) {
        // Loopback alone proves little, so the display number and the SSH variables decide.
        // "localhost:10.0" within an SSH session is firm, the same value without one is soft, and
        // "otherhost:0" is firm either way.
        const bool loopback =
            display->host == QLatin1String("localhost") || display->host == QLatin1String("127.0.0.1");
        // SSH forwards X to localhost:10 and up; any other host is a display elsewhere.
        const bool forwarded = !loopback || (overSsh && display->number >= 10);
        finding.signals.push_back({QStringLiteral("x_forwarded_display"), displayValue, forwarded});
    }
    // A display on this PC can still be served to a remote viewer, so here the program behind it
    // is looked for instead of the host name.
    if (display && (display->host.isEmpty() || display->host == QLatin1String("unix"))) {
        // Compared with whole arguments, not parts of them: ":1" does not match a server that was
        // started for ":10".
        const QString own = QStringLiteral(":%1").arg(display->number);
        for (const ProcessFact& process : facts.processes) {
            const QString exe = process.executable;
            if (!exe.startsWith(QLatin1String("Xvnc")) && exe != QLatin1String("Xtigervnc") &&
                exe != QLatin1String("Xtightvnc") && exe != QLatin1String("Xvnc4"))
                continue;
            // Its lock file names it; or its command line does when it was given the number.
            if ((facts.displayServerPid != 0 && process.pid == facts.displayServerPid) ||
                process.arguments.contains(own)) {
                // One server is enough evidence. The test for 0 above keeps an unknown display
                // server from matching a process whose pid was left at its default of 0.
                finding.signals.push_back({QStringLiteral("vnc_served_display"), exe + QLatin1Char(' ') + own, true});
                break;
            }
        }
    }
    if (!envOf(facts, "XRDP_SESSION").isEmpty() || !envOf(facts, "XRDP_SOCKET_PATH").isEmpty())
        finding.signals.push_back({QStringLiteral("rdp_served_display"), QStringLiteral("xrdp"), true});
    // Either fact is enough. An unknown remote flag counts as not remote, and then the session
    // name decides: "RDP-Tcp#3" matches, "Console" does not.
    if (facts.windowsRemoteSession.value_or(false) || facts.windowsSessionName.startsWith(QLatin1String("RDP-")))
        finding.signals.push_back(
            {QStringLiteral("windows_remote_session"),
             facts.windowsSessionName.isEmpty() ? QStringLiteral("remote") : facts.windowsSessionName, true});
}

// The program's kind becomes the signal's name, so a new kind in the list shows up as a new signal
// name, and a firm one, without a change here.
void screenTools(const ReadinessFacts& facts, const ScreenToolList& tools, ReadinessFinding& finding)
{
    std::set<QString> seen;
    for (const ProcessFact& process : facts.processes) {
        const QString kind = tools.kindOf(process.executable);
        // The order matters: insert runs last, so only listed programs enter the set, and a second
        // process with the same name is skipped. Guest tools are left to virtualMachine, which
        // reports them as its own evidence.
        if (kind.isEmpty() || kind == QLatin1String("guest_tools") || !seen.insert(process.executable).second)
            continue;
        // A meeting program can share the screen but mostly does not: soft.
        finding.signals.push_back({kind, process.executable, kind != QLatin1String("meeting")});
    }
}

// The internal names must be tried first, because "eDP-1" also contains "DP" and would otherwise
// be called external. Names such as "\\.\DISPLAY2" match neither group and are unknown. The kind
// only goes into the evidence text and does not affect firmness.
QString displayKind(const QString& name)
{
    if (containsAny(name, {"eDP", "LVDS", "DSI"}))
        return QStringLiteral("internal");
    if (containsAny(name, {"HDMI", "DP", "DVI", "VGA", "USB"}))
        return QStringLiteral("external");
    return QStringLiteral("unknown");
}

void displays(const ReadinessFacts& facts, ReadinessFinding& finding)
{
    // One display is fine whatever its kind: a desktop's only monitor is "external" too.
    if (facts.displays.size() < 2)
        return;
    QStringList parts;
    bool extended = false;
    for (const DisplayFact& display : facts.displays) {
        // Gives parts such as "eDP-1 internal 1920x1080"; the signal puts the count in front, as
        // in "2: eDP-1 internal 1920x1080, HDMI-A-1 external 1920x1080".
        parts << QStringLiteral("%1 %2 %3x%4")
                     .arg(display.name, displayKind(display.name))
                     .arg(display.geometry.width())
                     .arg(display.geometry.height());
        // Compares position as well as size: two 1920x1080 screens at x = 0 and x = 1920 are
        // extended, while two with the same rectangle are mirrored.
        if (display.geometry != facts.displays.front().geometry)
            extended = true;
    }
    // Mirrored (a projector showing the same picture) is soft; an extended desktop is not.
    finding.signals.push_back(
        {QStringLiteral("display_count"),
         QStringLiteral("%1: %2").arg(facts.displays.size()).arg(parts.join(QStringLiteral(", "))), extended});
}

// As no signal here is ever firm, a policy of "block" for this item ends as a warning in
// decideReadiness.
void captureDevice(const ReadinessFacts& facts, ReadinessFinding& finding)
{
    // Told by name only, so soft: a capture card or a virtual camera fed by another program.
    for (const VideoDeviceFact& device : facts.videoDevices)
        if (containsAny(device.name, {"capture", "HDMI", "Elgato", "Cam Link", "AVerMedia", "Magewell", "Blackmagic",
                                      "DeckLink", "ezcap", "OBS Virtual", "Virtual Camera", "v4l2loopback",
                                      "Dummy video", "ManyCam", "XSplit", "Snap Camera"}))
            finding.signals.push_back({QStringLiteral("capture_device"), device.name, false});
}

} // namespace

QString readinessItemKey(ReadinessItem item)
{
    return QString::fromLatin1(kItemKeys[static_cast<size_t>(item)]);
}

// Goes through readinessItemKey, so both directions share one table. Case is ignored but spaces
// are not: callers trim the key first.
std::optional<ReadinessItem> readinessItemFromKey(const QString& key)
{
    for (ReadinessItem item : kReadinessItems)
        if (key.compare(readinessItemKey(item), Qt::CaseInsensitive) == 0)
            return item;
    return std::nullopt;
}

// The log case leaves the switch for the last return, which gives every path a value.
QString readinessActionKey(ReadinessAction action)
{
    switch (action) {
    case ReadinessAction::block:
        return QStringLiteral("block");
    case ReadinessAction::warn:
        return QStringLiteral("warn");
    case ReadinessAction::log:
        break;
    }
    return QStringLiteral("log");
}

// Trims the key itself, so callers may pass the raw text after an "=".
std::optional<ReadinessAction> readinessActionFromKey(const QString& key)
{
    for (ReadinessAction action : {ReadinessAction::log, ReadinessAction::warn, ReadinessAction::block})
        if (key.trimmed().compare(readinessActionKey(action), Qt::CaseInsensitive) == 0)
            return action;
    return std::nullopt;
}

// False for a finding without signals, since any_of over nothing is false; decideReadiness relies
// on that only together with fine().
bool ReadinessFinding::firm() const
{
    return std::any_of(signals.begin(), signals.end(), [](const ReadinessSignal& s) { return s.firm; });
}

// Used both when a name is stored and when it is looked up, so the two always agree. Lower-casing
// comes before the suffix test so that "OBS64.EXE" becomes "obs64" too.
QString ScreenToolList::normalised(QString name)
{
    name = name.trimmed().toLower();
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return name;
}

ScreenToolList ScreenToolList::parse(const QString& text)
{
    ScreenToolList list;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.section(QLatin1Char('#'), 0, 0);
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Starts at 1 because the first word is the kind. That also leaves blank lines, comment
        // lines and a kind without names with nothing to add, so words[0] is not touched on an
        // empty list. Names are parted by white space and cannot contain any; a name given twice
        // keeps its last kind.
        for (int i = 1; i < words.size(); ++i)
            list._kinds[normalised(words[i])] = words[0].toLower();
    }
    return list;
}

// Parsed on the first call only. Callers get a copy, so adding to it does not change the shared
// list.
ScreenToolList ScreenToolList::builtIn()
{
    static const ScreenToolList list = parse(QString::fromUtf8(kScreenToolsData));
    return list;
}

// On a clash the other list wins, so extra entries can give a program that is already listed a
// different kind.
void ScreenToolList::add(const ScreenToolList& other)
{
    for (const auto& [name, kind] : other._kinds)
        _kinds[name] = kind;
}

QString ScreenToolList::kindOf(const QString& executable) const
{
    const auto it = _kinds.find(normalised(executable));
    return it == _kinds.end() ? QString() : it->second;
}

// Every item gets a finding, even one without signals, so later steps can tell "checked and fine"
// from "not checked".
std::vector<ReadinessFinding> evaluateReadiness(const ReadinessFacts& facts, const ScreenToolList& tools)
{
    std::vector<ReadinessFinding> findings;
    for (ReadinessItem item : kReadinessItems) {
        ReadinessFinding finding;
        finding.item = item;
        switch (item) {
        case ReadinessItem::virtualMachine:
            virtualMachine(facts, tools, finding);
            break;
        case ReadinessItem::remoteSession:
            remoteSession(facts, finding);
            break;
        case ReadinessItem::screenTools:
            screenTools(facts, tools, finding);
            break;
        case ReadinessItem::displays:
            displays(facts, finding);
            break;
        case ReadinessItem::captureDevice:
            captureDevice(facts, finding);
            break;
        }
        findings.push_back(std::move(finding));
    }
    return findings;
}

// An item missing from the map is only logged, the mildest action.
ReadinessAction ReadinessPolicy::actionFor(ReadinessItem item) const
{
    const auto it = actions.find(item);
    return it == actions.end() ? ReadinessAction::log : it->second;
}

// Handles one setting. A later setting for the same item replaces an earlier one, while tool
// entries add up.
void ReadinessPolicy::apply(const QString& rawKey, const QString& rawValue)
{
    const QString key = rawKey.trimmed().toLower();
    const QString value = rawValue.trimmed();
    if (key == QLatin1String("proctor_code_hash")) {
        // Checks the form only, a known prefix and four fields parted by "$"; proctorCodeMatches
        // judges the fields themselves. An empty value leaves the hash as it was.
        if (value.startsWith(QLatin1String("pbkdf2-sha256$")) && value.count(QLatin1Char('$')) == 3)
            proctorCodeHash = value;
        else if (!value.isEmpty())
            problems << QStringLiteral("proctor_code_hash: not a pbkdf2-sha256 hash");
        return;
    }
    // One key with two meanings, told apart by the value: "screen_tools = warn" falls through and
    // sets the action, any other value is read as tool entries.
    if (key == QLatin1String("screen_tools") && !readinessActionFromKey(value)) {
        // Several entries in one value (a registry text): ";" parts an entry from the next.
        extraTools.add(ScreenToolList::parse(QString(value).replace(QLatin1Char(';'), QLatin1Char('\n'))));
        return;
    }
    const auto item = readinessItemFromKey(key);
    const auto action = readinessActionFromKey(value);
    if (!item) {
        problems << QStringLiteral("%1: unknown setting").arg(rawKey.trimmed());
        return;
    }
    if (!action) {
        problems << QStringLiteral("%1: \"%2\" is none of block, warn, log").arg(key, value);
        return;
    }
    actions[*item] = *action;
}

// Settings that are not given keep their defaults. A "#" starts a comment only at the beginning of
// a line here.
ReadinessPolicy ReadinessPolicy::fromText(const QString& text, const QString& source)
{
    ReadinessPolicy policy;
    policy.source = source;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Splits at the first "=" only, so the "=" padding of a base64 hash stays in the value.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            policy.problems << QStringLiteral("%1: no \"=\"").arg(line);
            continue;
        }
        policy.apply(line.left(eq), line.mid(eq + 1));
    }
    return policy;
}

bool ReadinessOutcome::blocked() const
{
    return std::any_of(verdicts.begin(), verdicts.end(), [](const ReadinessVerdict& v) {
        return !v.finding.fine() && v.action == ReadinessAction::block;
    });
}

// Excludes blocked outcomes, so an outcome is exactly one of blocked, warned or neither.
bool ReadinessOutcome::warned() const
{
    return !blocked() && std::any_of(verdicts.begin(), verdicts.end(), [](const ReadinessVerdict& v) {
        return !v.finding.fine() && v.action == ReadinessAction::warn;
    });
}

// The pointer leads into verdicts and is valid only while the outcome lives and that vector is
// unchanged; the same goes for shown(). Null when the outcome holds no verdict for the item, as in
// one that was never filled.
const ReadinessVerdict* ReadinessOutcome::verdict(ReadinessItem item) const
{
    for (const ReadinessVerdict& v : verdicts)
        if (v.finding.item == item)
            return &v;
    return nullptr;
}

std::vector<const ReadinessVerdict*> ReadinessOutcome::shown() const
{
    std::vector<const ReadinessVerdict*> out;
    for (const ReadinessVerdict& v : verdicts)
        if (!v.finding.fine() && v.action != ReadinessAction::log)
            out.push_back(&v);
    return out;
}

// Fills in neither the id nor the time of the check; ReadinessService::check adds both.
ReadinessOutcome decideReadiness(std::vector<ReadinessFinding> findings, const ReadinessPolicy& policy)
{
    ReadinessOutcome outcome;
    outcome.policySource = policy.source;
    for (ReadinessFinding& finding : findings) {
        ReadinessVerdict verdict;
        verdict.action = policy.actionFor(finding.item);
        // Must run before the finding is moved from below. Two mirrored displays under "block" end
        // as a warning. A fine finding is lowered too, which changes no result because blocked()
        // and warned() skip fine ones.
        if (verdict.action == ReadinessAction::block && !finding.firm())
            verdict.action = ReadinessAction::warn;
        verdict.finding = std::move(finding);
        outcome.verdicts.push_back(std::move(verdict));
    }
    return outcome;
}

QString newReadinessId()
{
    // No 0/O, 1/I/L or U: read aloud and typed without doubt.
    static const char alphabet[] = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
    QString id;
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            id += QLatin1Char('-');
        // The alphabet has 30 characters and sizeof counts the closing zero as well, so
        // bounded(30) draws an index from 0 to 29. Six draws allow 729 million ids.
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    }
    return id;
}

QString proctorCodeHash(const QString& code, const QByteArray& salt, int iterations)
{
    const QByteArray password = code.toUtf8();
    // 32 bytes is the full output of SHA-256.
    QByteArray hash(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(hash.size()), reinterpret_cast<unsigned char*>(hash.data())) != 1)
        return {};
    // The iteration count and the salt travel with the hash, so codes stored with one count can
    // still be checked after the default changes. Base64 has no "$", which keeps the fields apart.
    // A failed derivation returns an empty string above instead.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

// Derives the hash again from the typed code with the stored salt and count, then compares the
// bytes. Any malformed stored text, including an empty one, means no match.
bool proctorCodeMatches(const QString& code, const QString& storedHash)
{
    const QStringList parts = storedHash.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper limit keeps a mistyped count from holding up the caller for a very long time.
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray want = QByteArray::fromBase64(parts[3].toLatin1());
    const QString mine = proctorCodeHash(code, salt, iterations);
    const QByteArray got = QByteArray::fromBase64(mine.section(QLatin1Char('$'), 3, 3).toLatin1());
    // An empty stored hash is refused first, since a failed derivation is empty as well and the
    // two would compare equal. The sizes must agree before CRYPTO_memcmp, which reads that many
    // bytes from both sides and takes the same time wherever they differ.
    return !want.isEmpty() && got.size() == want.size() &&
           CRYPTO_memcmp(got.constData(), want.constData(), got.size()) == 0;
}

} // namespace vexa
