// The cross-built Windows program under Wine on the test's X display, against the reference exam
// server on 127.0.0.1: what a student at a school's Windows desktop meets, keys sent by xdotool.

#include "support/ExamServerProcess.h"
#include "support/XvfbSession.h"

#include <functional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexa::test;

namespace {

constexpr int kWait = 120000;     // Wine's first start of a process on a loaded machine
constexpr std::int64_t kMath = 1; // the demo school's Matematika; its first answer "96" is the second choice

const QString kMingwDir = QStringLiteral(VEXA_MINGW_BUILD_DIR);
const QString kPrefix = QStringLiteral(VEXA_BUILD_DIR "/wine-e2e/prefix");
const QString kInstalledFolder = kPrefix + QStringLiteral("/drive_c/Program Files/VEXA Client");
const QColor kBrand(0x6C, 0x3C, 0xE9);

QString windowsPath(const QString& unixPath)
{
    return QStringLiteral("Z:") + QFileInfo(unixPath).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QProcessEnvironment wineEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), kPrefix);
    env.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // The test's own Qt runs on xcb; the Windows program has its own platform plug-in.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WINEPATH"));
    return env;
}

// A Wine tool (wineboot, msiexec, reg, wineserver) run to its end; its exit code, -1 on a timeout.
int runWine(const QString& program, const QStringList& arguments, QString* output = nullptr, int timeoutMs = kWait)
{
    QProcess process;
    process.setProcessEnvironment(wineEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The Windows program under Wine, its console output collected.
class WineClient {
public:
    // `program`: a Unix path to the .exe; `dllFolder`: a folder put on Wine's DLL path (the SDK's
    // for the build tree's program, none for the installed one).
    WineClient(const QString& program, const QString& dllFolder)
    {
        QProcessEnvironment env = wineEnvironment();
        if (!dllFolder.isEmpty())
            env.insert(QStringLiteral("WINEPATH"), windowsPath(dllFolder));
        _process.setProcessEnvironment(env);
        _process.setWorkingDirectory(QDir::tempPath()); // the program finds its files from its own folder
        _process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&_process, &QProcess::readyRead, [this] { _output += _process.readAll(); });
        _process.start(QStringLiteral("wine"), {program});
    }
    ~WineClient()
    {
        if (_process.state() != QProcess::NotRunning) {
            runWine(QStringLiteral("wineserver"), {QStringLiteral("-k")});
            if (!_process.waitForFinished(15000))
                _process.kill();
            _process.waitForFinished(5000);
        }
    }
    QString output() const { return QString::fromUtf8(_output); }
    bool waitFor(const QString& line, int timeoutMs = kWait)
    {
        return QTest::qWaitFor([&] { return output().contains(line) || _process.state() == QProcess::NotRunning; },
                               timeoutMs) &&
               output().contains(line);
    }
    // Ended by itself within the bound, with exit code 0.
    bool endsCleanly(int timeoutMs = kWait)
    {
        return QTest::qWaitFor([&] { return _process.state() == QProcess::NotRunning; }, timeoutMs) &&
               _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
    }
    // How the program ended, for the message of a test it did not end cleanly for.
    std::string ending() const
    {
        if (_process.state() != QProcess::NotRunning)
            return "still running";
        return (_process.exitStatus() == QProcess::NormalExit ? "exit code " : "crashed, code ") +
               std::to_string(_process.exitCode());
    }

private:
    QProcess _process;
    QByteArray _output;
};

QString screenLine(const char* name)
{
    return QStringLiteral("[VexaClientApp] screen: %1").arg(QString::fromLatin1(name));
}

class WineClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXA_REQUIRE_XVFB();
        if (!QFileInfo::exists(kMingwDir + QStringLiteral("/vexa_client.exe"))) {
            const std::string reason =
                "no Windows build in " + kMingwDir.toStdString() + " (scripts/windows-build.sh makes it)";
            if (qEnvironmentVariableIsSet("VEXA_REQUIRE_WINDOWS_BUILD"))
                FAIL() << reason;
            GTEST_SKIP() << reason;
        }
        ASSERT_TRUE(QDir().mkpath(kPrefix + QStringLiteral("/..")));
        if (!QFileInfo::exists(kPrefix + QStringLiteral("/system.reg"))) {
            QString output;
            runWine(QStringLiteral("wineboot"), {QStringLiteral("-i")}, &output, 300000);
            // The registry reaches its files when the prefix's server ends.
            runWine(QStringLiteral("wineserver"), {QStringLiteral("-w")});
            ASSERT_TRUE(QFileInfo::exists(kPrefix + QStringLiteral("/system.reg"))) << output.toStdString();
            mapWindowsUiFonts();
            runWine(QStringLiteral("wineserver"), {QStringLiteral("-w")});
        }
        // One wineserver for the whole test (TearDown ends it): a server Wine starts by itself ends
        // when its last program does, and a program started in that moment fails to load.
        runWine(QStringLiteral("wineserver"), {QStringLiteral("-w")});
        ASSERT_EQ(runWine(QStringLiteral("wineserver"), {QStringLiteral("-p")}), 0);
        // Qt on Windows writes its messages to the debugger unless told otherwise. Wine does not
        // hand QT_* variables of the Unix environment to its programs, so the prefix's own
        // environment carries it.
        QString output;
        ASSERT_EQ(runWine(QStringLiteral("wine"),
                          {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\Environment"),
                           QStringLiteral("/v"), QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("/d"),
                           QStringLiteral("1"), QStringLiteral("/f")},
                          &output),
                  0)
            << output.toStdString();
        forgetStudent();
    }
    void TearDown() override
    {
        runWine(QStringLiteral("wineserver"), {QStringLiteral("-k")});
        runWine(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    }

    // Wine has none of Windows' UI fonts: text that falls back to them would paint blank.
    static void mapWindowsUiFonts()
    {
        const QString file = kPrefix + QStringLiteral("/../font-substitutes.reg");
        QFile reg(file);
        ASSERT_TRUE(reg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reg.write("REGEDIT4\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n");
        for (const char* face : {"MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI", "Segoe UI Symbol", "Segoe UI Emoji"})
            reg.write(QByteArray("\"") + face + "\"=\"Tahoma\"\r\n");
        reg.close();
        QString output;
        ASSERT_EQ(runWine(QStringLiteral("wine"), {QStringLiteral("regedit"), QStringLiteral("/S"), windowsPath(file)},
                          &output),
                  0)
            << output.toStdString();
    }

    // What a former run stored (the database, the session in Credential Manager) goes.
    void forgetStudent()
    {
        const QDir users(kPrefix + QStringLiteral("/drive_c/users"));
        for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(users.filePath(user) + QStringLiteral("/AppData/Local/vexa_client")).removeRecursively();
        runWine(QStringLiteral("wine"),
                {QStringLiteral("reg"), QStringLiteral("delete"),
                 QStringLiteral("HKCU\\Software\\Wine\\Credential Manager"), QStringLiteral("/f")});
    }

    XvfbSession& x() { return *currentXvfbSession(); }
    // Keys go to the window with the focus: the program's.
    void focusClient()
    {
        const QString id = x().run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QStringLiteral("^VEXA Client$")},
                                   kWait)
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                               .value(0);
        ASSERT_FALSE(id.isEmpty()) << "no window of the client";
        x().run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, kWait);
    }
    void xdotool(const QStringList& args) { x().run(QStringLiteral("xdotool"), args, kWait); }
    void keys(const QStringList& names)
    {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + names);
    }
    void type(const QString& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }
    // The screen once two grabs in a row agree (the window has finished painting) and `ready`
    // holds for it, saved under `name`; a failure and the last grab when that does not come.
    QImage settledScreenshot(const char* name, const std::function<bool(const QImage&)>& ready)
    {
        QImage previous;
        QImage current;
        const bool settled = QTest::qWaitFor(
            [&] {
                previous = current;
                QTest::qWait(250); // the spacing of the grabs, not a wait for the window
                current = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return current == previous && ready(current);
            },
            kWait);
        if (!settled)
            ADD_FAILURE() << name << ": the screen did not settle into what the test waits for";
        const QString folder = QStringLiteral(VEXA_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        current.save(folder + QLatin1Char('/') + QString::fromLatin1(name));
        return current;
    }
    // Pixels of the brand colour (the logo, the main button): a screen that paints nothing or
    // only the background has none.
    static int brandPixels(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += qAbs(c.red() - kBrand.red()) <= 12 && qAbs(c.green() - kBrand.green()) <= 12 &&
                     qAbs(c.blue() - kBrand.blue()) <= 12;
            }
        }
        return n;
    }

    // The address the MSI keeps for the whole machine; empty when there is none.
    static QString machinePreset() { return machineValue(QStringLiteral("ServerAddress")); }
    // A value the MSI keeps under the program's machine-wide key.
    static QString machineValue(const QString& name)
    {
        QString output;
        runWine(QStringLiteral("wine"),
                {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKLM\\Software\\VEXA\\VEXA Client"),
                 QStringLiteral("/v"), name},
                &output);
        const QRegularExpression value(QRegularExpression::escape(name) + QStringLiteral("\\s+REG_SZ\\s+(\\S+)"));
        return value.match(output).captured(1);
    }
    // The DisplayVersion lines of the installed products named "VEXA Client".
    static QString installedVersions()
    {
        QString output;
        runWine(QStringLiteral("wine"),
                {QStringLiteral("reg"), QStringLiteral("query"),
                 QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), QStringLiteral("/s")},
                &output);
        QString versions;
        QString name;
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("HKEY_")))
                name.clear();
            if (line.contains(QLatin1String("DisplayName")))
                name = line.section(QStringLiteral("REG_SZ"), 1).trimmed();
            if (line.contains(QLatin1String("DisplayVersion")) && name == QLatin1String("VEXA Client"))
                versions += line.trimmed() + QLatin1Char('\n');
        }
        return versions;
    }
    static QStringList dataFolders()
    {
        QStringList folders;
        const QDir users(kPrefix + QStringLiteral("/drive_c/users"));
        for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = users.filePath(user) + QStringLiteral("/AppData/Local/vexa_client");
            if (QFileInfo::exists(folder))
                folders << folder;
        }
        return folders;
    }
    // The text tesseract reads on a screenshot, white space removed.
    static QString screenText(const QImage& image)
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("screen.png"));
        // Larger glyphs read better.
        image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(file);
        QProcess ocr;
        ocr.start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout")});
        if (!ocr.waitForFinished(kWait))
            return {};
        return QString::fromUtf8(ocr.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
    }

    // Matematika from the exam list: its button is the first stop after the bar's two buttons;
    // the exam opens with the focus on the screen, taken on to "Berikutnya" past "Kumpulkan",
    // the tiles and the first question's choices.
    void openMath(WineClient& client)
    {
        const QString shown = QStringLiteral("[ExamScreen] exam %1 shown: ").arg(kMath);
        const int before = client.output().count(shown);
        focusClient();
        keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.output().count(shown) > before; }, kWait))
            << client.output().toStdString() << server.log();
        // "Kumpulkan", the tiles, the first question's choices (one stop), then "Berikutnya".
        QStringList tabs;
        for (int i = 0; i < 4; ++i)
            tabs << QStringLiteral("Tab");
        keys(tabs);
    }

    // From the user name field: Andi's user name and password, then the exam list with its exams.
    void logInAsAndi(WineClient& client)
    {
        type(QStringLiteral("andi"));
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("andi123"));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString() << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
    }

    // Control held, the arming letter, then the exit letter: the program ends by itself.
    void endByExitChord(WineClient& client)
    {
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        keys({QStringLiteral("q"), QStringLiteral("x")});
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        EXPECT_TRUE(client.endsCleanly()) << client.ending() << "\n" << client.output().toStdString();
    }

    // The small Win32 program that asks Win32 about the client's window: its output, or in
    // `steal` mode the running intruder.
    static QString probe(const char* mode, const QString& argument = {})
    {
        QStringList args{kMingwDir + QStringLiteral("/tools/window_probe.exe"), QString::fromLatin1(mode)};
        if (!argument.isEmpty())
            args << argument;
        QString output;
        runWine(QStringLiteral("wine"), args, &output);
        return output;
    }
    // Win32's word that the window titled `title` is shown and not hidden under another.
    static bool seenOnTop(const QString& title)
    {
        QString seen;
        const bool onTop = QTest::qWaitFor(
            [&] {
                seen = probe("ontop", title);
                return seen.contains(QStringLiteral("visible=1 above=1 covered=0"));
            },
            kWait);
        if (!onTop)
            ADD_FAILURE() << title.toStdString() << ": " << seen.toStdString();
        return onTop;
    }
    // Another Wine program whose topmost window takes the foreground and keeps it.
    static void intrude(QProcess& intruder)
    {
        intruder.setProcessEnvironment(wineEnvironment());
        intruder.setProcessChannelMode(QProcess::MergedChannels);
        intruder.start(QStringLiteral("wine"),
                       {kMingwDir + QStringLiteral("/tools/window_probe.exe"), QStringLiteral("steal")});
    }
    // What the X window manager shows: no other program's window, topmost or not, over the dialog.
    // Win32's word alone is not what the screen shows under Wine.
    ::testing::AssertionResult stackedOnTop(const QString& id)
    {
        QString order;
        if (QTest::qWaitFor([&] { return x().stackedOnTop(id, &order); }, kWait))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not on top; bottom to top:\n" << order.toStdString();
    }
    // The X window Wine shows for a top-level window titled `title`; empty when none shows.
    QString windowTitled(const QString& title)
    {
        QString id;
        const bool shown = QTest::qWaitFor(
            [&] {
                id = x().run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), title})
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                         .value(0);
                return !id.isEmpty();
            },
            kWait);
        return shown ? id : QString();
    }
    int windowsTitled(const QString& title)
    {
        return static_cast<int>(
            x().run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .size());
    }
    // Gives that window the keyboard and presses Enter on its default button.
    void acceptWindow(const QString& id)
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        keys({QStringLiteral("Return")});
    }

    ExamServerProcess server;
};

} // namespace

TEST_F(WineClientTest, AStudentLogsInAndTheCloseAppHotKeyEndsTheProgram)
{
    WineClient client(kMingwDir + QStringLiteral("/vexa_client.exe"), QStringLiteral(VEXA_WINDOWS_SDK_BIN));
    ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
    // The desktop-wide key filter is in place and the close-app combination belongs to us.
    ASSERT_TRUE(client.waitFor(QStringLiteral("[hotkeys] RegisterHotKey vexa_close_app: registered")))
        << client.output().toStdString();
    EXPECT_FALSE(client.output().contains(QStringLiteral("SetWindowsHookExW failed"))) << client.output().toStdString();
    focusClient();
    const auto painted = [](const QImage& shot) {
        return brandPixels(shot) > 5000;
    };
    const QImage login = settledScreenshot("wine_login.png", painted);
    EXPECT_GT(brandPixels(login), 5000) << "the login screen did not paint its logo and button";

    keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    type(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    keys({QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(client.waitFor(QStringLiteral("[LoginScreen] probe: ok")))
        << client.output().toStdString() << server.log();
    keys({QStringLiteral("Tab")});
    ASSERT_NO_FATAL_FAILURE(logInAsAndi(client));
    EXPECT_FALSE(client.output().contains(QStringLiteral("[ExamListScreen] exams shown: 0\n")));
    settledScreenshot("wine_exam_list.png", [&](const QImage& shot) { return shot != login; });

    keys({QStringLiteral("ctrl+alt+shift+w")});
    EXPECT_TRUE(client.endsCleanly()) << client.ending() << "\n" << client.output().toStdString();
}

// What a school's IT staff do: a silent install carrying the school's address, an upgrade to a
// newer build and a silent uninstall, with a student's answer that did not reach the server yet.
TEST_F(WineClientTest, TheMsiCarriesTheSchoolsAddressAndUpgradeAndUninstallKeepUnsentWork)
{
    const QStringList msis =
        QDir(kMingwDir).entryList({QStringLiteral("vexa_client-*-x64.msi")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(msis.isEmpty()) << "no MSI in " << kMingwDir.toStdString()
                                 << " (cmake --build build/mingw --target msi)";
    const QString msi = windowsPath(QDir(kMingwDir).filePath(msis.first()));
    // The newer build: the same program packed as the next version.
    const QString nextUnix = kPrefix + QStringLiteral("/../vexa_client-next-x64.msi");
    QProcess pack;
    pack.setProcessChannelMode(QProcess::MergedChannels);
    pack.start(QStringLiteral("bash"), {QStringLiteral(VEXA_SOURCE_DIR "/scripts/windows-package.sh"), kMingwDir,
                                        kMingwDir + QStringLiteral("/packaging/vexa_client.wxs"), nextUnix,
                                        QStringLiteral(VEXA_NEXT_MSI_VERSION)});
    ASSERT_TRUE(pack.waitForFinished(kWait) && pack.exitCode() == 0) << pack.readAll().toStdString();
    const QString next = windowsPath(nextUnix);

    QString output;
    // A copy an interrupted run left installed goes first.
    for (const QString& package : {next, msi})
        runWine(QStringLiteral("wine"),
                {QStringLiteral("msiexec"), QStringLiteral("/x"), package, QStringLiteral("/qn")});
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());
    ASSERT_EQ(runWine(QStringLiteral("wine"),
                      {QStringLiteral("msiexec"), QStringLiteral("/i"), msi, QStringLiteral("/qn"),
                       QStringLiteral("SERVER_ADDRESS=") + address, QStringLiteral("READINESS_DISPLAYS=log")},
                      &output),
              0)
        << output.toStdString();
    for (const char* file : {"vexa_client.exe", "data/app.so", "platforms/qwindows.dll", "Qt6Core.dll",
                             "data/assets/fonts/Inter-Regular.otf", "build-settings.txt"})
        EXPECT_TRUE(QFileInfo::exists(kInstalledFolder + QLatin1Char('/') + QString::fromLatin1(file))) << file;
    EXPECT_EQ(machinePreset(), address);

    const QString kept = QStringLiteral("[AnswerService] 1 answers of exam 1 kept for a later send");
    {
        // Only what the MSI put there: no SDK on the DLL path.
        WineClient client(kInstalledFolder + QStringLiteral("/vexa_client.exe"), {});
        ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
        // The readiness policy the MSI's property put beside the address.
        EXPECT_TRUE(client.output().contains(
            QStringLiteral("[ReadinessService] policy from registry HKEY_LOCAL_MACHINE\\SOFTWARE\\VEXA\\VEXA Client")))
            << client.output().toStdString();
        focusClient();
        // The address field starts at the preset: read back from the screen itself.
        QString seen;
        settledScreenshot("wine_installed_login.png", [&](const QImage& shot) {
            seen = screenText(shot);
            return seen.contains(address);
        });
        EXPECT_TRUE(seen.contains(address)) << "the login screen reads: " << seen.toStdString();

        // The student types no address: the preset is the one probed and stored at login.
        keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
        ASSERT_NO_FATAL_FAILURE(logInAsAndi(client));

        // The first answer of Matematika stays on this PC: the server drops every answer sent.
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/jawab")));
        ASSERT_NO_FATAL_FAILURE(openMath(client));
        // From "Berikutnya" back to the choices, which start on the first: the arrow chooses the second.
        keys({QStringLiteral("shift+Tab"), QStringLiteral("Down")});
        ASSERT_TRUE(client.waitFor(kept)) << client.output().toStdString();
        ASSERT_TRUE(server.answers(kMath).empty()) << server.answers(kMath).dump();
        // The proctor ends the program in the middle of the exam.
        endByExitChord(client);
    }

    // The upgrade, without the address: the installed one stays, and one version is installed.
    ASSERT_EQ(runWine(QStringLiteral("wine"),
                      {QStringLiteral("msiexec"), QStringLiteral("/i"), next, QStringLiteral("/qn")}, &output),
              0)
        << output.toStdString();
    EXPECT_EQ(machinePreset(), address);
    EXPECT_EQ(machineValue(QStringLiteral("ReadinessDisplays")), QStringLiteral("log"));
    const QString versions = installedVersions();
    EXPECT_TRUE(versions.contains(QStringLiteral(VEXA_NEXT_MSI_VERSION))) << versions.toStdString();
    EXPECT_EQ(versions.count(QStringLiteral("DisplayVersion")), 1) << versions.toStdString();

    server.clearFaults();
    {
        WineClient client(kInstalledFolder + QStringLiteral("/vexa_client.exe"), {});
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString() << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        ASSERT_NO_FATAL_FAILURE(openMath(client));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& entry : server.answers(kMath))
                    if (entry.value("question_id", 0) == 1001 && entry.value("answer", std::string()) == "96")
                        return true;
                return false;
            },
            kWait))
            << server.answers(kMath).dump() << client.output().toStdString();
        endByExitChord(client);
    }

    ASSERT_EQ(runWine(QStringLiteral("wine"),
                      {QStringLiteral("msiexec"), QStringLiteral("/x"), next, QStringLiteral("/qn")}, &output),
              0)
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(kInstalledFolder + QStringLiteral("/vexa_client.exe")));
    // The student's data folder is the student's, not the program's.
    EXPECT_FALSE(dataFolders().isEmpty()) << "the uninstall removed the students' data";
    for (const QString& folder : dataFolders())
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/vexa_client.db"))) << folder.toStdString();
}

// Exam mode of the Windows program, end to end: the window as Win32 reports it, one warning for one
// intrusion, dismissed by keys and reported to the server, a window that stops covering its
// display, and the submission through the confirmation.
TEST_F(WineClientTest, ExamModeHoldsOnWindowsFromLoginToResult)
{
    WineClient client(kMingwDir + QStringLiteral("/vexa_client.exe"), QStringLiteral(VEXA_WINDOWS_SDK_BIN));
    ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
    focusClient();
    keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    type(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    keys({QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(client.waitFor(QStringLiteral("[LoginScreen] probe: ok"))) << client.output().toStdString();
    keys({QStringLiteral("Tab")});
    ASSERT_NO_FATAL_FAILURE(logInAsAndi(client));
    ASSERT_NO_FATAL_FAILURE(openMath(client));

    // Win32's word: full screen on its display, on top, in the foreground.
    QString seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen = probe("check");
            return seen.contains(QStringLiteral("covers=1 topmost=1 foreground=1"));
        },
        kWait))
        << seen.toStdString();
    settledScreenshot("wine_exam.png", [](const QImage& shot) { return brandPixels(shot) > 500; });

    // Another program takes the focus once: exactly one warning.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QProcess intruder;
    intrude(intruder);
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation app_switch recorded, count 1")))
        << client.output().toStdString() << intruder.readAll().toStdString();
    const QString warning = windowTitled(QStringLiteral("Peringatan"));
    ASSERT_FALSE(warning.isEmpty()) << client.output().toStdString();
    EXPECT_EQ(windowsTitled(QStringLiteral("Peringatan")), 1);
    EXPECT_TRUE(seenOnTop(QStringLiteral("Peringatan"))) << client.output().toStdString();
    EXPECT_TRUE(stackedOnTop(warning)) << client.output().toStdString();
    settledScreenshot("wine_warning.png",
                      [&](const QImage& shot) { return screenText(shot).contains(QStringLiteral("Peringatan")); });
    intruder.kill();
    intruder.waitForFinished(kWait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.violations(kMath).empty(); }, kWait)) << server.log();
    const auto first = server.violations(kMath).at(0);
    EXPECT_EQ(first.value("type", ""), "app_switch");
    const QDateTime at =
        QDateTime::fromString(QString::fromStdString(first.value("occurred_at", "")), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid() && at >= before && at <= QDateTime::currentDateTime().addSecs(1)) << first.dump();
    acceptWindow(warning);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowsTitled(QStringLiteral("Peringatan")) == 0; }, kWait));
    EXPECT_FALSE(client.output().contains(QStringLiteral("recorded, count 2"))) << client.output().toStdString();

    // The window stops covering its display: "fullscreen_exit", and full screen comes back.
    EXPECT_TRUE(probe("shrink").contains(QStringLiteral("shrunk=1")));
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation fullscreen_exit recorded, count 2")))
        << client.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen = probe("check");
            return seen.contains(QStringLiteral("covers=1 topmost=1"));
        },
        kWait))
        << seen.toStdString();
    const QString second = windowTitled(QStringLiteral("Peringatan"));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(seenOnTop(QStringLiteral("Peringatan"))) << client.output().toStdString();
    EXPECT_TRUE(stackedOnTop(second)) << client.output().toStdString();
    settledScreenshot("wine_warning_fullscreen_exit.png",
                      [&](const QImage& shot) { return screenText(shot).contains(QStringLiteral("Peringatan")); });
    acceptWindow(second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowsTitled(QStringLiteral("Peringatan")) == 0; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.violations(kMath).size() == 2; }, kWait))
        << server.violations(kMath).dump();

    // From "Berikutnya" back past the choices (one stop) and the tiles to "Kumpulkan", then the
    // confirmation's default button.
    focusClient();
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")});
    keys({QStringLiteral("space")});
    const QString confirmation = windowTitled(QStringLiteral("Kumpulkan Ujian"));
    ASSERT_FALSE(confirmation.isEmpty()) << client.output().toStdString();
    EXPECT_TRUE(seenOnTop(QStringLiteral("Kumpulkan Ujian?")));
    EXPECT_TRUE(stackedOnTop(confirmation)) << client.output().toStdString();
    settledScreenshot("wine_confirmation.png",
                      [](const QImage& shot) { return screenText(shot).contains(QStringLiteral("KumpulkanUjian?")); });
    acceptWindow(confirmation);
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] result of exam 1: score")))
        << client.output().toStdString() << server.log();
    EXPECT_FALSE(server.submissions().empty());
    settledScreenshot("wine_result.png", [](const QImage& shot) { return brandPixels(shot) > 500; });
    keys({QStringLiteral("ctrl+alt+shift+w")});
    EXPECT_TRUE(client.endsCleanly()) << client.ending() << "\n" << client.output().toStdString();
}
