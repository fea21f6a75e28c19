// Exam mode as a lab PC meets it: a second display, another program taking the focus, what was
// copied before the exam, the desktop's screen saver, and a proctor ending the program mid-exam.
// The real client on an X display with two screens, against the reference exam server.

#include "E2eClient.h"
#include "support/FakeDesktopPortal.h"
#include "support/PrivateSessionBus.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t kMath = 1; // Matematika: its first question has four choices
constexpr QRgb kCoverColour = 0x1C1B1F;

// The desktop's screen saver on the test's own session bus: hands out inhibit cookies and keeps
// what it was asked.
class FakeScreenSaver : public QDBusVirtualObject {
public:
    ~FakeScreenSaver() override
    {
        if (!_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(_connectionName);
    }
    bool start(const QString& address)
    {
        _connectionName = QStringLiteral("vexa-fake-screensaver");
        QDBusConnection bus = QDBusConnection::connectToBus(address, _connectionName);
        return bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this) &&
               bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\">"
                              "<method name=\"Inhibit\"><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
                              "<method name=\"UnInhibit\"><arg type=\"u\" direction=\"in\"/></method>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Inhibit")) {
            held.insert(++_last);
            inhibits.append(message.arguments().value(0).toString());
            connection.send(message.createReply(QVariant::fromValue(_last)));
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit")) {
            held.remove(message.arguments().value(0).toUInt());
            ++releases;
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QSet<uint> held;
    QStringList inhibits;
    int releases = 0;

private:
    QString _connectionName;
    uint _last = 0;
};

class ExamLockdownE2eTest : public ClientE2eFixture {
protected:
    static QString shownLine() { return QStringLiteral("[ExamScreen] exam %1 shown: ").arg(kMath); }

    // Matematika from the exam list; the focus then goes on to "Berikutnya" past "Kumpulkan",
    // the tiles and the choices (one stop).
    void openMath(ClientProcess& client)
    {
        const int seen = client.count(shownLine());
        focusClient(client);
        keys(repeat(QStringLiteral("Tab"), 3));
        keys({QStringLiteral("space")});
        ASSERT_TRUE(client.waitForMore(shownLine(), seen)) << client.output().toStdString() << server.log();
        keys(repeat(QStringLiteral("Tab"), 4));
    }

    // The visible windows titled `title`, on the exam's screen.
    QStringList windowsTitled(const QString& title)
    {
        return x()
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A program of someone else's takes the focus, as a chat window popping up does.
    void intrude(QProcess& intruder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x().display());
        intruder.setProcessEnvironment(env);
        intruder.start(QStringLiteral("xmessage"),
                       {QStringLiteral("-center"), QStringLiteral("Pesan baru dari teman")});
        ASSERT_TRUE(intruder.waitForStarted(kWait)) << intruder.errorString().toStdString();
    }

    // The second X screen as a person looking at the projector sees it.
    QImage secondScreen(const QString& name)
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("second.png"));
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-display"), x().display() + QStringLiteral(".1"),
                                                QStringLiteral("-window"), QStringLiteral("root"), file});
        if (!import.waitForFinished(kWait) || import.exitCode() != 0)
            return {};
        QImage image(file);
        const QString folder = QStringLiteral(VEXA_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name);
        return image;
    }
    // The share of the picture in the covers' colour; -1 when there is no picture.
    static double coverShare(const QImage& image)
    {
        if (image.isNull())
            return -1;
        qint64 n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == kCoverColour;
        return double(n) / (double(image.width()) * image.height());
    }
    // The bodies of the diagnostic events of this code the server received, oldest first.
    std::vector<Json> diagnostics(const std::string& event)
    {
        std::vector<Json> found;
        for (const Json& entry : server.diagnostics()) {
            const Json body = entry["body"].is_string() ? Json::parse(entry["body"].get<std::string>()) : entry["body"];
            if (body.value("event", "") == event)
                found.push_back(body);
        }
        return found;
    }
};

TEST_F(ExamLockdownE2eTest, OneSwitchIsOneFramelessWarningWhileTheSecondScreenIsCoveredAndThePcStaysAwake)
{
    VEXA_REQUIRE_XVFB();
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the display has no second screen";
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    FakeScreenSaver screenSaver;
    ASSERT_TRUE(screenSaver.start(bus.address()));
    ClientProcess client(data.path(), {QString(), bus.address()});
    ASSERT_NO_FATAL_FAILURE(logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123")));
    const double before = coverShare(secondScreen(QStringLiteral("e2e_second_screen_before.png")));
    EXPECT_TRUE(before >= 0 && before < 0.01) << before;
    EXPECT_TRUE(screenSaver.held.isEmpty());

    // Something copied before the exam, here by another program (this test).
    QGuiApplication::clipboard()->setText(QStringLiteral("kunci jawaban dari luar"));
    ASSERT_NO_FATAL_FAILURE(openMath(client));
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text().isEmpty(); }, kWait))
        << "the clipboard still holds: " << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver.held.size() == 1; }, kWait)) << client.output().toStdString();

    // The projector shows a blank window of ours, and the proctor hears how many displays there are.
    ASSERT_TRUE(client.waitFor(QStringLiteral("[DisplayCovers] 2 displays seen, 1 covered")))
        << client.output().toStdString();
    QImage second;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            second = secondScreen(QStringLiteral("e2e_second_screen_covered.png"));
            return coverShare(second) > 0.99;
        },
        kWait))
        << "covered share " << coverShare(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !diagnostics("VEXA_EXAM_DISPLAYS").empty(); }, kWait)) << server.log();
    const Json displays = diagnostics("VEXA_EXAM_DISPLAYS").front()["details"];
    EXPECT_EQ(displays.value("quiz_id", 0), kMath) << displays.dump();
    EXPECT_EQ(displays.value("displays", 0), 2) << displays.dump();
    EXPECT_EQ(displays.value("covered", 0), 1) << displays.dump();

    // Another program takes the focus once: one warning, without the window manager's frame.
    QProcess intruder;
    ASSERT_NO_FATAL_FAILURE(intrude(intruder));
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation app_switch recorded, count 1")))
        << client.output().toStdString();
    const QString warning = windowTitled(QStringLiteral("Peringatan"));
    ASSERT_FALSE(warning.isEmpty()) << client.output().toStdString();
    EXPECT_EQ(windowsTitled(QStringLiteral("Peringatan")).size(), 1);
    const QString extents =
        x().run(QStringLiteral("xprop"), {QStringLiteral("-id"), warning, QStringLiteral("_NET_FRAME_EXTENTS")});
    EXPECT_TRUE(extents.contains(QStringLiteral("= 0, 0, 0, 0"))) << extents.toStdString();
    screenshot(QStringLiteral("e2e_one_warning.png"));

    // A second program takes the focus while the warning is open: the same warning counts it and
    // comes back over that program's window.
    QProcess meanwhile;
    ASSERT_NO_FATAL_FAILURE(intrude(meanwhile));
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] open warning now counts 2")))
        << client.output().toStdString();
    EXPECT_EQ(windowsTitled(QStringLiteral("Peringatan")).size(), 1);
    QString order;
    EXPECT_TRUE(QTest::qWaitFor([&] { return x().stackedOnTop(warning, &order); }, kWait)) << order.toStdString();
    for (QProcess* program : {&intruder, &meanwhile}) {
        program->kill();
        program->waitForFinished(kWait);
    }

    // Dismissed by its key; the keyboard is back where the student was.
    acceptWindow(warning);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowsTitled(QStringLiteral("Peringatan")).isEmpty(); }, kWait));

    // The next switch is the third violation: each before was counted once.
    QProcess again;
    ASSERT_NO_FATAL_FAILURE(intrude(again));
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation app_switch recorded, count 3")))
        << client.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.violations(kMath).size() >= 3; }, kWait)) << server.log();
    EXPECT_FALSE(client.output().contains(QStringLiteral("recorded, count 4"))) << client.output().toStdString();
    EXPECT_EQ(server.violations(kMath).size(), 3u) << server.violations(kMath).dump();
    const QString secondWarning = windowTitled(QStringLiteral("Peringatan"));
    ASSERT_FALSE(secondWarning.isEmpty());
    again.kill();
    again.waitForFinished(kWait);
    acceptWindow(secondWarning);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowsTitled(QStringLiteral("Peringatan")).isEmpty(); }, kWait));

    // From "Berikutnya" back past the choices (one stop) and the tiles to "Kumpulkan"; the
    // confirmation has no frame either.
    keys(repeat(QStringLiteral("shift+Tab"), 3));
    keys({QStringLiteral("space")});
    const QString confirmation = windowTitled(QStringLiteral("Kumpulkan Ujian"));
    ASSERT_FALSE(confirmation.isEmpty()) << client.output().toStdString();
    const QString confirmationExtents =
        x().run(QStringLiteral("xprop"), {QStringLiteral("-id"), confirmation, QStringLiteral("_NET_FRAME_EXTENTS")});
    EXPECT_TRUE(confirmationExtents.contains(QStringLiteral("= 0, 0, 0, 0"))) << confirmationExtents.toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("disalin selama ujian"));
    acceptWindow(confirmation);
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] result of exam 1: score")))
        << client.output().toStdString() << server.log();

    // The exam is over: the screen saver may run again, the projector is free, the clipboard empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver.held.isEmpty() && screenSaver.releases == 1; }, kWait));
    EXPECT_EQ(screenSaver.inhibits, QStringList{QStringLiteral("vexa_client")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const double share = coverShare(secondScreen(QStringLiteral("e2e_second_screen_after.png")));
            return share >= 0 && share < 0.01;
        },
        kWait));
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text().isEmpty(); }, kWait));
}

// The proctor's exit chord and the close-app key end the program at once; the next start tells the
// exam server which exam was left, and when.
TEST_F(ExamLockdownE2eTest, LeavingARunningExamByKeysIsRecordedReportedAndToldWhenTheExamIsResumed)
{
    VEXA_REQUIRE_XVFB();
    const struct {
        const char* how;
        bool serverTakesIt; // else its diagnostics are dropped until the next start
        std::function<void()> leave;
    } ways[] = {
        {"exit_chord", true,
         [this] {
             // Control held through both letters.
             x().run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")}, kWait);
             keys({QStringLiteral("q"), QStringLiteral("x")});
             x().run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")}, kWait);
         }},
        {"close_key", false,
         [this] {
             keys({QStringLiteral("ctrl+alt+shift+w")});
         }},
    };
    const QString told = QStringLiteral("[ExamScreen] earlier leave of exam %1 told: ").arg(kMath);
    int reported = 0;
    bool loggedIn = false;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        std::optional<std::int64_t> drop;
        if (!way.serverTakesIt)
            drop = server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/diagnostics/log")));
        QDateTime before;
        QDateTime after;
        {
            ClientProcess client(data.path());
            if (!loggedIn)
                ASSERT_NO_FATAL_FAILURE(logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123")));
            else
                ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: ")))
                    << client.output().toStdString();
            loggedIn = true;
            ASSERT_NO_FATAL_FAILURE(openMath(client));
            before = QDateTime::currentDateTime().addSecs(-1);
            way.leave();
            // The keys end the program whether or not the server took the report.
            ASSERT_TRUE(client.waitForExit()) << client.output().toStdString();
            after = QDateTime::currentDateTime().addSecs(1);
            EXPECT_TRUE(client.output().contains(
                QStringLiteral("left while running (%1): recorded").arg(QString::fromLatin1(way.how))))
                << client.output().toStdString();
            if (way.serverTakesIt) {
                // At once, before the program ended.
                EXPECT_EQ(static_cast<int>(diagnostics("VEXA_EXAM_LEFT_RUNNING").size()), reported + 1)
                    << client.output().toStdString() << server.log();
            } else {
                EXPECT_EQ(static_cast<int>(diagnostics("VEXA_EXAM_LEFT_RUNNING").size()), reported);
            }
        }
        if (drop)
            server.removeFault(*drop);
        // The next start sends what is left and the resumed exam tells the student (in the dark
        // look the second time, for the screenshot).
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();
        FakeDesktopPortal portal(way.serverTakesIt ? FakeDesktopPortal::light : FakeDesktopPortal::dark);
        ASSERT_TRUE(portal.start(bus.address())) << portal.error().toStdString();
        ClientProcess next(data.path(), {.cameraFolder = {}, .sessionBus = bus.address()});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return static_cast<int>(diagnostics("VEXA_EXAM_LEFT_RUNNING").size()) == reported + 1; }, kWait))
            << next.output().toStdString() << server.log();
        ++reported;
        const Json details = diagnostics("VEXA_EXAM_LEFT_RUNNING").back()["details"];
        EXPECT_EQ(details.value("quiz_id", 0), kMath) << details.dump();
        EXPECT_EQ(details.value("exam_title", ""), "Ujian Akhir Semester Matematika") << details.dump();
        EXPECT_EQ(details.value("how", ""), way.how) << details.dump();
        const QDateTime at =
            QDateTime::fromString(QString::fromStdString(details.value("left_at", "")), Qt::ISODateWithMs);
        EXPECT_TRUE(at.isValid() && at >= before && at <= after) << details.dump();
        ASSERT_TRUE(next.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << next.output().toStdString();
        ASSERT_NO_FATAL_FAILURE(openMath(next));
        ASSERT_TRUE(next.waitFor(told + QString::fromLatin1(way.how))) << next.output().toStdString();
        screenshot(QStringLiteral("exam_resumed_after_%1_%2.png")
                       .arg(QString::fromLatin1(way.how),
                            way.serverTakesIt ? QStringLiteral("light") : QStringLiteral("dark")));
        // Told once: the leave is not told again at the next resume.
        next.killHard();
        ClientProcess third(data.path());
        ASSERT_TRUE(third.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << third.output().toStdString();
        ASSERT_NO_FATAL_FAILURE(openMath(third));
        EXPECT_FALSE(third.output().contains(told)) << third.output().toStdString();
        // The program ended by a kill leaves no record of a way out: nothing ran to record it.
        third.killHard();
    }
    // Every leave is in the log, none overwritten by the next.
    QDirIterator found(data.path(), {QStringLiteral("exam_leaves.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(found.hasNext());
    QFile log(found.next());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count(QStringLiteral("\"kind\":\"leave\"")), 2) << text.toStdString();
}

} // namespace
