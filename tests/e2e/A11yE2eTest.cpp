#include "E2eClient.h"
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

// What a screen reader finds on each screen of the real program: the accessibility bus of a
// desktop (at-spi-bus-launcher on the session bus, screen reader switched on as Orca does it),
// and a real AT-SPI client (pyatspi, tests/a11y/atspi_tree.py) walking the program's tree while a
// student goes through login, list, every question type, a violation, the confirmation and the
// result by keyboard. Every focusable element must be named, roles must say what an element is,
// and no button may be unnamed. The findings of each screen are written to the build folder's
// a11y/findings.md.

namespace {

struct Node {
    int depth = 0;
    QString role;
    QString name;
    QString description;
    QStringList states;
    QString text;
    bool has(const char* state) const { return states.contains(QLatin1String(state)); }
};

struct Tree {
    QString error;
    std::vector<Node> nodes;

    std::vector<const Node*> all(const std::function<bool(const Node&)>& match) const
    {
        std::vector<const Node*> found;
        for (const Node& node : nodes)
            if (node.has("showing") && match(node))
                found.push_back(&node);
        return found;
    }
    std::vector<const Node*> withRole(const QString& role) const
    {
        return all([&](const Node& n) { return n.role == role; });
    }
    const Node* first(const QString& role, const QString& namePrefix = {}) const
    {
        const auto found = all([&](const Node& n) { return n.role == role && n.name.startsWith(namePrefix); });
        return found.empty() ? nullptr : found.front();
    }
};

// Roles a focusable element may have: each tells the student what the element does.
const QStringList kControlRoles = {
    QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("radio button"),
    QStringLiteral("check box"),   QStringLiteral("text"),          QStringLiteral("password text"),
    QStringLiteral("entry"),       QStringLiteral("list"),          QStringLiteral("list item"),
    QStringLiteral("combo box"),   QStringLiteral("page tab"),      QStringLiteral("link"),
};
const QStringList kButtonRoles = {QStringLiteral("push button"), QStringLiteral("toggle button"),
                                  QStringLiteral("radio button"), QStringLiteral("check box"),
                                  QStringLiteral("list item")};

// What a screen reader user would stumble over: the generic rules for every screen.
QStringList findingsOf(const Tree& tree)
{
    QStringList findings;
    for (const Node& node : tree.nodes) {
        if (!node.has("showing"))
            continue;
        const QString what = node.role + QStringLiteral(" \"") + node.name + QLatin1Char('"');
        const bool focusable = node.has("focusable") && node.has("enabled");
        if (focusable && node.name.trimmed().isEmpty())
            findings << QStringLiteral("focusable %1 without a name").arg(node.role);
        // A page or the program's view that takes the focus itself (to catch Escape, F5) is read by
        // its name.
        const bool namedPage = (node.role == QLatin1String("panel") || node.role == QLatin1String("filler")) &&
                               !node.name.trimmed().isEmpty();
        if (focusable && !kControlRoles.contains(node.role) && !namedPage)
            findings << QStringLiteral("focusable %1: role says nothing of what it does").arg(what);
        if (kButtonRoles.contains(node.role) && node.name.trimmed().isEmpty() && !focusable)
            findings << QStringLiteral("%1 without a name").arg(node.role);
    }
    findings.removeDuplicates();
    return findings;
}

// The accessibility bus of a desktop session, with a screen reader switched on.
class AccessibilityBus {
public:
    ~AccessibilityBus()
    {
        if (_launcher.state() != QProcess::NotRunning) {
            _launcher.terminate();
            if (!_launcher.waitForFinished(10000))
                _launcher.kill();
            _launcher.waitForFinished(10000);
        }
    }

    QString start(const QString& sessionBus)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
        // The launcher keeps the screen reader switch in GSettings. Where Debian's dconf backend is
        // installed it writes there, and on a bus of our own no dconf service answers: the write is
        // undone and the switch reads off again, so Qt never joins the accessibility bus. Kept in the
        // launcher's memory, the switch holds whatever is installed.
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        _launcher.setProcessEnvironment(env);
        _launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        _launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        if (!_launcher.waitForStarted(kWait))
            return QStringLiteral("at-spi-bus-launcher does not start: ") + _launcher.errorString();
        // What Orca does when it starts: toolkits then connect their bridges. dbus-send, as QtDBus
        // keeps memory of a connection for the whole process.
        QByteArray reply;
        const auto send = [&](const QStringList& arguments) {
            QProcess dbusSend;
            dbusSend.setProcessEnvironment(env);
            dbusSend.start(QStringLiteral("dbus-send"),
                           QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                       QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus")} +
                               arguments);
            const bool answered = dbusSend.waitForFinished(kWait) && dbusSend.exitCode() == 0;
            reply = dbusSend.readAllStandardOutput() + dbusSend.readAllStandardError();
            return answered;
        };
        const QStringList property = {QStringLiteral("string:org.a11y.Status"),
                                      QStringLiteral("string:ScreenReaderEnabled")};
        if (!QTest::qWaitFor(
                [&] {
                    return send(QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Set")} + property +
                                QStringList{QStringLiteral("variant:boolean:true")});
                },
                kWait))
            return QStringLiteral("the screen reader could not be switched on over org.a11y.Bus: ") +
                   QString::fromUtf8(reply);
        // Qt reads the switch once, when the program starts: it must read on by then.
        if (!send(QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Get")} + property) ||
            !reply.contains("boolean true"))
            return QStringLiteral("the screen reader switch does not stay on: ") + QString::fromUtf8(reply);
        return {};
    }

private:
    QProcess _launcher;
};

class A11yE2eTest : public ClientE2eFixture {
protected:
    static QString reportPath() { return QStringLiteral(VEXA_BUILD_DIR "/a11y/findings.md"); }

    // The tree as the AT-SPI client reads it now; the program must show up on the bus within
    // `appWaitSeconds`.
    Tree read(const ClientProcess& client, int appWaitSeconds = 10)
    {
        QProcess walker;
        walker.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VEXA_SOURCE_DIR "/tests/a11y/atspi_tree.py"), QString::number(client.pid()),
                      QString::number(appWaitSeconds)});
        Tree tree;
        if (!walker.waitForFinished(appWaitSeconds * 1000 + kWait)) {
            walker.kill();
            walker.waitForFinished();
            tree.error = QStringLiteral("the AT-SPI walk did not end");
            return tree;
        }
        const QByteArray out = walker.readAllStandardOutput();
        const Json json = Json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
        if (json.is_discarded() || !json.contains("nodes")) {
            tree.error = QStringLiteral("AT-SPI client: ") + QString::fromUtf8(out + walker.readAllStandardError());
            return tree;
        }
        for (const Json& n : json["nodes"]) {
            Node node;
            node.depth = n.value("depth", 0);
            node.role = QString::fromStdString(n.value("role", ""));
            node.name = QString::fromStdString(n.value("name", ""));
            node.description = QString::fromStdString(n.value("description", ""));
            node.text = QString::fromStdString(n.value("text", ""));
            for (const Json& s : n["states"])
                node.states << QString::fromStdString(s.get<std::string>());
            tree.nodes.push_back(std::move(node));
        }
        return tree;
    }

    // Reads the tree until `ready` holds (the screen has come up on the bus); records its findings.
    Tree screen(const ClientProcess& client, const QString& name, const std::function<bool(const Tree&)>& ready)
    {
        Tree tree;
        // Once the program has left the bus, every further screen would wait out its time in vain.
        if (_offBus) {
            ADD_FAILURE() << name.toStdString() << ": the program is not on the accessibility bus";
            return tree;
        }
        const bool settled = QTest::qWaitFor(
            [&] {
                tree = read(client);
                _offBus = tree.error.contains(QLatin1String(kOffBus));
                return _offBus || (tree.error.isEmpty() && ready(tree));
            },
            kWait);
        if (_offBus)
            ADD_FAILURE() << name.toStdString() << ": " << tree.error.toStdString() << "\n"
                          << client.output().toStdString();
        EXPECT_TRUE(settled) << name.toStdString() << ": " << tree.error.toStdString() << "\n" << dump(tree);
        const QStringList findings = findingsOf(tree);
        EXPECT_TRUE(findings.isEmpty()) << name.toStdString() << ":\n  "
                                        << findings.join(QStringLiteral("\n  ")).toStdString();
        record(name, tree, findings);
        return tree;
    }

    static std::string dump(const Tree& tree)
    {
        std::string out;
        for (const Node& n : tree.nodes)
            if (n.has("showing"))
                out += std::string(static_cast<size_t>(n.depth) * 2, ' ') + n.role.toStdString() + " \"" +
                       n.name.toStdString() + "\" [" + n.states.join(QLatin1Char(',')).toStdString() + "] " +
                       n.description.toStdString() + "\n";
        return out;
    }

    void record(const QString& name, const Tree& tree, const QStringList& findings)
    {
        QDir().mkpath(QFileInfo(reportPath()).path());
        QFile file(reportPath());
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return;
        int focusable = 0;
        for (const Node& n : tree.nodes)
            focusable += n.has("showing") && n.has("focusable");
        QString line = QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                           .arg(name)
                           .arg(focusable)
                           .arg(findings.size())
                           .arg(findings.isEmpty() ? QStringLiteral("-") : findings.join(QStringLiteral("; ")));
        file.write(line.toUtf8());
        file.write(("<!--\n" + dump(tree) + "-->\n").c_str());
    }

    static bool hasRole(const Tree& tree, const char* role, const QString& namePrefix = {})
    {
        return tree.first(QString::fromLatin1(role), namePrefix) != nullptr;
    }

    // What the AT-SPI client says when the program never registered.
    static constexpr char kOffBus[] = "not on the accessibility bus";
    bool _offBus = false;
};

} // namespace

TEST_F(A11yE2eTest, EveryScreenIsNamedForAScreenReader)
{
    VEXA_REQUIRE_XVFB();
    PrivateSessionBus session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    AccessibilityBus a11y;
    const QString problem = a11y.start(session.address());
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    {
        QFile report(reportPath());
        QDir().mkpath(QFileInfo(reportPath()).path());
        ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Text));
        report.write("| screen | focusable elements | findings | what |\n|---|---|---|---|\n");
    }

    ClientProcess client(data.path(), {.cameraFolder = {}, .sessionBus = session.address()});
    ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
    // The program joins the bus as it starts (an ASan build on a loaded machine takes its time);
    // one that has not within the bound will not, so the test ends here and says so.
    {
        const Tree first = read(client, kWait / 1000);
        ASSERT_FALSE(first.error.contains(QLatin1String(kOffBus))) << first.error.toStdString() << "\n"
                                                                   << client.output().toStdString();
    }
    const QString masuk = QStringLiteral("Masuk");
    screen(client, QStringLiteral("login"), [&](const Tree& t) { return hasRole(t, "push button", masuk); });

    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    screen(client, QStringLiteral("list"),
           [](const Tree& t) { return hasRole(t, "push button", QStringLiteral("Mulai")); });

    // Matematika: two choices, true/false, essay, short answer.
    keys(repeat(QStringLiteral("Tab"), 3));
    keys({QStringLiteral("space")});
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] exam 1 shown: "))) << client.output().toStdString();
    // Kumpulkan, the tiles, the first choice: take it.
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    const Tree choice = screen(client, QStringLiteral("exam: multiple choice"), [](const Tree& t) {
        return t.all([](const Node& n) {
                    return n.role == QLatin1String("radio button") && n.has("checked");
                }).size() == 1;
    });
    {
        const auto options = choice.withRole(QStringLiteral("radio button"));
        ASSERT_EQ(options.size(), 4u) << dump(choice);
        const QStringList letters = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                     QStringLiteral("D")};
        for (size_t i = 0; i < options.size(); ++i)
            EXPECT_TRUE(options[i]->name.startsWith(QStringLiteral("Pilihan %1: ").arg(letters[static_cast<int>(i)])))
                << options[i]->name.toStdString();
        EXPECT_TRUE(options[0]->has("checked"));
        EXPECT_EQ(options[0]->description, QStringLiteral("Dipilih"));
        EXPECT_EQ(options[1]->description, QStringLiteral("Belum dipilih"));
        const Node* timer = choice.first(QStringLiteral("status bar"));
        ASSERT_NE(timer, nullptr) << dump(choice);
        EXPECT_TRUE(timer->name.startsWith(QStringLiteral("Sisa waktu "))) << timer->name.toStdString();
        const auto tiles = choice.withRole(QStringLiteral("list item"));
        ASSERT_EQ(tiles.size(), 5u) << dump(choice);
        EXPECT_EQ(tiles[0]->name, QStringLiteral("Soal 1, sudah dijawab, sedang dibuka"));
        EXPECT_TRUE(tiles[0]->has("selected"));
        EXPECT_EQ(tiles[1]->name, QStringLiteral("Soal 2, belum dijawab"));
    }

    // Back to the tiles, then each further question from there.
    keys({QStringLiteral("shift+Tab")});
    const struct {
        const char* name;
        std::function<bool(const Tree&)> shown;
    } further[] = {
        {"exam: multiple choice with pictures",
         [](const Tree& t) {
             return hasRole(t, "radio button", QStringLiteral("Pilihan A: Batang"));
         }},
        {"exam: true/false",
         [](const Tree& t) {
             return hasRole(t, "radio button", QStringLiteral("Pilihan A: Benar"));
         }},
        {"exam: essay",
         [](const Tree& t) {
             return hasRole(t, "text", QStringLiteral("Jawaban soal 4"));
         }},
        {"exam: short answer",
         [](const Tree& t) {
             return hasRole(t, "text", QStringLiteral("Jawaban soal 5"));
         }},
    };
    for (const auto& question : further) {
        keys({QStringLiteral("Right"), QStringLiteral("Return")});
        screen(client, QString::fromLatin1(question.name), question.shown);
    }

    // Another program takes the focus: the warning must be read out.
    QProcess intruder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x().display());
    intruder.setProcessEnvironment(env);
    intruder.start(QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("Obrolan")});
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation app_switch recorded, count 1")))
        << client.output().toStdString();
    ASSERT_FALSE(windowTitled(QStringLiteral("Peringatan")).isEmpty()) << client.output().toStdString();
    const Tree violation = screen(client, QStringLiteral("violation"),
                                  [](const Tree& t) { return hasRole(t, "alert", QStringLiteral("Peringatan")); });
    if (const Node* alert = violation.first(QStringLiteral("alert"), QStringLiteral("Peringatan"))) {
        EXPECT_TRUE(alert->description.contains(QStringLiteral("pelanggaran ke-1")))
            << alert->description.toStdString();
    }
    intruder.kill();
    intruder.waitForFinished(kWait);
    for (QString id = windowTitled(QStringLiteral("Peringatan"), 0); !id.isEmpty();
         id = windowTitled(QStringLiteral("Peringatan"), 2000))
        acceptWindow(id);

    // From the tiles up to "Kumpulkan"; one question answered, four open.
    focusClient(client);
    keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    const QString confirm = windowTitled(QStringLiteral("Kumpulkan Ujian"));
    ASSERT_FALSE(confirm.isEmpty()) << client.output().toStdString();
    const Tree confirmation = screen(client, QStringLiteral("confirmation"), [](const Tree& t) {
        return hasRole(t, "dialog", QStringLiteral("Kumpulkan Ujian?"));
    });
    if (const Node* dialog = confirmation.first(QStringLiteral("dialog"), QStringLiteral("Kumpulkan Ujian?"))) {
        EXPECT_TRUE(dialog->description.contains(QStringLiteral("4 soal belum dijawab")))
            << dialog->description.toStdString();
    }
    acceptWindow(confirm);
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] result of exam 1: ")))
        << client.output().toStdString();
    screen(client, QStringLiteral("result"),
           [](const Tree& t) { return hasRole(t, "push button", QStringLiteral("Tutup")); });
}
