#include "support/BarcodePictures.h"
#include "support/ExamServerProcess.h"
#include "support/TempDataDir.h"
#include "support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kWait = 60000; // a cold start of an ASan build on a loaded machine

// The real vexa_client on the test's display, with its own data folder and no keyring, so that
// what one run stores the next run finds.
class ClientProcess {
public:
    // `cameraFolder`: the pictures the file camera serves; empty: the platform's cameras.
    explicit ClientProcess(const QString& dataHome, const QString& cameraFolder = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!cameraFolder.isEmpty())
            env.insert(QStringLiteral("VEXA_FAKE_CAMERA_DIR"), cameraFolder);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("/config"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&_process, &QProcess::readyRead, [this] { _output += _process.readAll(); });
        _process.start(QStringLiteral(VEXA_CLIENT_EXE), {});
    }
    ~ClientProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(10000)) {
                _process.kill();
                _process.waitForFinished(5000);
            }
        }
    }
    qint64 pid() const { return _process.processId(); }
    QString output() const { return QString::fromUtf8(_output); }
    bool waitFor(const QString& line, int timeoutMs = kWait)
    {
        return QTest::qWaitFor([&] { return output().contains(line); }, timeoutMs);
    }

private:
    QProcess _process;
    QByteArray _output;
};

QString screenLine(const char* name)
{
    return QStringLiteral("[VexaClientApp] screen: %1").arg(QString::fromLatin1(name));
}

class ClientE2eTest : public ::testing::Test {
protected:
    XvfbSession& x() { return *currentXvfbSession(); }

    // Keys go to whichever window has the focus; make it the client's.
    void focusClient(const ClientProcess& client)
    {
        const QString id = x().run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(client.pid())},
                                   kWait)
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                               .value(0);
        ASSERT_FALSE(id.isEmpty()) << "no window of the client";
        x().run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, kWait);
    }
    void keys(const QStringList& names)
    {
        QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
        args += names;
        x().run(QStringLiteral("xdotool"), args, kWait);
    }
    void type(const QString& text)
    {
        x().run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}, kWait);
    }
    void screenshot(const char* name)
    {
        const QString folder = QStringLiteral(VEXA_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + QString::fromLatin1(name));
    }
    bool diagnosticArrived(const std::string& event)
    {
        for (const Json& entry : server.diagnostics()) {
            const Json body = entry["body"].is_string() ? Json::parse(entry["body"].get<std::string>()) : entry["body"];
            if (body.value("event", "") == event)
                return true;
        }
        return false;
    }
    // From the address field to "Scan QR Kartu Siswa", as a student at the keyboard gets there.
    void openScannerFromLogin(ClientProcess& client)
    {
        ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
        focusClient(client);
        keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        type(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
              QStringLiteral("Tab"), QStringLiteral("space")});
        ASSERT_TRUE(client.waitFor(screenLine("qrScannerScreen"))) << client.output().toStdString();
    }
    int requests(const std::string& method, const std::string& path, int status)
    {
        int n = 0;
        for (const Json& r : server.requests())
            n += r.value("method", "") == method && r.value("path", "") == path && r.value("status", 0) == status;
        return n;
    }

    ExamServerProcess server;
    TempDataDir data;
};

} // namespace

TEST_F(ClientE2eTest, KeyboardLoginReachesTheListAndARestartKeepsTheSession)
{
    VEXA_REQUIRE_XVFB();
    {
        ClientProcess client(data.path());
        ASSERT_TRUE(client.waitFor(screenLine("splashScreen"))) << client.output().toStdString();
        ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
        focusClient(client);
        screenshot("e2e_login.png");

        // The address field has the focus: replace its text, test the connection with the
        // keyboard, then user name and a wrong password.
        keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        type(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        keys({QStringLiteral("Tab"), QStringLiteral("space")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/ping", 200) == 1; }, kWait)) << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[LoginScreen] probe: ok"))) << client.output().toStdString();
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("andi"));
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("salah"));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] message: Username/NIS atau password salah.")))
            << client.output().toStdString() << server.log();
        screenshot("e2e_login_refused.png");
        EXPECT_EQ(requests("GET", "/api/ping", 200), 1) << "the verified address is not probed again";

        // The focus stayed in the password field.
        keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        type(QStringLiteral("andi123"));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/vexa/ujian", 200) >= 1; }, kWait))
            << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        EXPECT_FALSE(client.output().contains(QStringLiteral("[ExamListScreen] exams shown: 0\n")));
        screenshot("e2e_exam_list.png");
    }
    // A new run finds the stored session and goes straight to the list.
    {
        ClientProcess client(data.path());
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        EXPECT_FALSE(client.output().contains(screenLine("loginScreen"))) << client.output().toStdString();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        EXPECT_FALSE(client.output().contains(QStringLiteral("[ExamListScreen] exams shown: 0\n")));
    }
}

TEST_F(ClientE2eTest, AStudentCardAtTheCameraOrTypedByAUsbScannerLogsIn)
{
    VEXA_REQUIRE_XVFB();
    const std::string loginQr = "/api/vexa/auth/login-qr";
    // The webcam sees an empty desk first, then Andi's card.
    {
        TempDataDir camera;
        const QString frame = camera.filePath(QStringLiteral("frame.jpg"));
        QImage desk(1280, 720, QImage::Format_RGB32);
        desk.fill(QColor(90, 96, 90));
        ASSERT_TRUE(desk.save(frame, "JPG", 90));
        ClientProcess client(data.path(), camera.path());
        openScannerFromLogin(client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return diagnosticArrived("CAMERA_INITIALIZED_SUCCESS"); }, kWait))
            << client.output().toStdString();
        QTest::qWait(1000); // the preview's first frames
        screenshot("e2e_qr_camera.png");

        const QString card = camera.filePath(QStringLiteral("card.jpg.tmp"));
        ASSERT_TRUE(cameraFrame("VX-CARD-0101").save(card, "JPG", 90));
        ASSERT_TRUE(QFile::remove(frame) && QFile::rename(card, frame));
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        EXPECT_EQ(requests("POST", loginQr, 200), 1) << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        screenshot("e2e_qr_exam_list.png");
    }
    // No webcam: the manual field has the focus and a USB scanner types Eko's NISN, then Enter.
    {
        TempDataDir otherData;
        ClientProcess client(otherData.path(), QStringLiteral("/nonexistent/vexa-no-camera"));
        openScannerFromLogin(client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return diagnosticArrived("CAMERA_LIST_EMPTY"); }, kWait))
            << client.output().toStdString();
        QTest::qWait(500);
        screenshot("e2e_qr_manual.png");
        type(QStringLiteral(" 0061234602 "));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        EXPECT_EQ(requests("POST", loginQr, 200), 2) << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
    }
}
