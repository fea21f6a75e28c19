#include "E2eClient.h"
#include "support/FakeDesktopPortal.h"
#include "support/PrivateSessionBus.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <string>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

// Every screen a student meets, in the light and the dark look, on the lab screen this program
// was started for (VEXA_XVFB_SCREEN), saved under the build folder's screenshots/ for a person to
// look at. What is checked here is that each screen is reached by keyboard in that look; how it
// looks is for the eye.

namespace {

class ScreensE2eTest : public ClientE2eFixture {
protected:
    static constexpr QRgb kSplashPurple = 0xFF6C3CE9;
    QRgb corner()
    {
        const QImage screen = grabScreen();
        return screen.pixel(4, screen.height() - 4); // bare page, clear of logos and bars
    }

    // The same screen again at twice the text size (Ctrl+Plus up to 200 %), then back to 100 %;
    // only on the small lab screen, where the room is tightest.
    void atTwiceTheTextSize(ClientProcess& client, const char* theme, const char* screen)
    {
        if (QGuiApplication::primaryScreen()->size() != QSize(1366, 768))
            return;
        const QString twice = QStringLiteral("[VexaClientApp] text size: 200%");
        const QString normal = QStringLiteral("[VexaClientApp] text size: 100%");
        const int seen = client.count(twice);
        const int back = client.count(normal);
        keys(repeat(QStringLiteral("ctrl+plus"), 5));
        ASSERT_TRUE(client.waitForMore(twice, seen)) << client.output().toStdString();
        // The client logs the size before it paints it: the picture is the first settled screen
        // that differs from the one shown then (or that one, if it was painted already).
        const QImage atLog = grabScreen();
        QImage previous;
        QImage current;
        const bool changed = QTest::qWaitFor(
            [&] {
                previous = current;
                QTest::qWait(250); // the spacing of the grabs, not a wait for the window
                current = grabScreen();
                return current == previous && current != atLog;
            },
            5000);
        if (!changed)
            current = grabScreen();
        screenshot(shotName(theme, (std::string(screen) + "_200").c_str()), current);
        keys({QStringLiteral("ctrl+0")});
        ASSERT_TRUE(client.waitForMore(normal, back)) << client.output().toStdString();
    }

    // The screen once two grabs in a row agree: what was just logged has been painted.
    QImage settledScreen()
    {
        QImage previous;
        QImage current = grabScreen();
        // A screen that never stands still (a caret) is taken as it is at the bound.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                previous = current;
                current = grabScreen();
                return current == previous;
            },
            kWait));
        return current;
    }

    // "screens_1366x768_dark_login.png"
    QString shotName(const char* theme, const char* screen) const
    {
        const QSize size = QGuiApplication::primaryScreen()->size();
        return QStringLiteral("screens_%1x%2_%3_%4.png")
            .arg(size.width())
            .arg(size.height())
            .arg(QString::fromLatin1(theme), QString::fromLatin1(screen));
    }

    // The whole way through with one look: splash, login, list, exam (with a picture question),
    // a violation, the result, the empty list, the scanner's camera view; then a second start
    // without a camera for the scanner's manual field.
    void tour(FakeDesktopPortal::Scheme scheme)
    {
        const char* theme = scheme == FakeDesktopPortal::dark ? "dark" : "light";
        const QString themeLine = QStringLiteral("[VexaClientApp] theme: %1").arg(QString::fromLatin1(theme));
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();
        FakeDesktopPortal portal(scheme);
        ASSERT_TRUE(portal.start(bus.address())) << portal.error().toStdString();

        TempDataDir camera;
        QImage desk(1280, 720, QImage::Format_RGB32);
        desk.fill(QColor(90, 96, 90));
        ASSERT_TRUE(desk.save(camera.filePath(QStringLiteral("frame.jpg")), "JPG", 90));
        {
            ClientProcess client(data.path(), {.cameraFolder = camera.path(), .sessionBus = bus.address()});
            ASSERT_TRUE(client.waitFor(screenLine("splashScreen"))) << client.output().toStdString();
            // The splash lasts as long as the session check; caught when it is painted in time.
            if (QTest::qWaitFor([&] { return corner() == kSplashPurple; }, 5000))
                screenshot(shotName(theme, "splash"));
            ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
            ASSERT_TRUE(client.waitFor(themeLine)) << client.output().toStdString();
            focusClient(client);
            screenshot(shotName(theme, "login"), settledScreen());
            atTwiceTheTextSize(client, theme, "login");

            logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
            screenshot(shotName(theme, "exam_list"), settledScreen());

            // Matematika; its second question has a picture and pictures in its options.
            keys(repeat(QStringLiteral("Tab"), 3));
            keys({QStringLiteral("space")});
            ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] exam 1 shown: "))) << client.output().toStdString();
            QTest::qWait(500); // the body's first paint, for the eye only
            screenshot(shotName(theme, "exam"));
            atTwiceTheTextSize(client, theme, "exam");
            // "Kumpulkan", the tiles, the choices (one stop), "Berikutnya".
            keys(repeat(QStringLiteral("Tab"), 4));
            keys({QStringLiteral("space")});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return requests("GET", "/media/soal_grafik.png", 200) >= 1 &&
                           requests("GET", "/media/opsi_kuning.png", 200) >= 1;
                },
                kWait))
                << server.log();
            QTest::qWait(1000); // the pictures' decoding and paint, for the eye only
            screenshot(shotName(theme, "exam_picture"));

            // Another program takes the focus.
            QProcess intruder;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), x().display());
            intruder.setProcessEnvironment(env);
            intruder.start(QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("Obrolan")});
            ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation app_switch recorded, count 1")))
                << client.output().toStdString();
            ASSERT_FALSE(windowTitled(QStringLiteral("Peringatan")).isEmpty()) << client.output().toStdString();
            QTest::qWait(500); // the dialog's paint, for the eye only
            screenshot(shotName(theme, "violation"));
            intruder.kill();
            intruder.waitForFinished(kWait);
            for (QString id = windowTitled(QStringLiteral("Peringatan"), 0); !id.isEmpty();
                 id = windowTitled(QStringLiteral("Peringatan"), 2000))
                acceptWindow(id);

            // From "Berikutnya" on the second question up to "Kumpulkan": "Sebelumnya", the
            // choices, the tiles.
            focusClient(client);
            keys(repeat(QStringLiteral("shift+Tab"), 4));
            keys({QStringLiteral("space")});
            const QString confirm = windowTitled(QStringLiteral("Kumpulkan Ujian"));
            ASSERT_FALSE(confirm.isEmpty()) << client.output().toStdString();
            QTest::qWait(300);
            screenshot(shotName(theme, "submit_confirm"));
            atTwiceTheTextSize(client, theme, "submit_confirm");
            // The server refuses this first press: the answers stay locked on the exam.
            Json busy = ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/1/submit"), 422,
                                                       Json{{"message", "Server sedang sibuk, coba lagi."}});
            busy["count"] = 1;
            server.setFault(busy);
            acceptWindow(confirm);
            ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] message: Server sedang sibuk, coba lagi.")))
                << client.output().toStdString();
            screenshot(shotName(theme, "exam_locked"), settledScreen());

            // Pressed again (the focus is back on "Kumpulkan") with the exam's endpoints away: held
            // on this PC, and the list says so.
            const std::int64_t away =
                server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/*")));
            focusClient(client);
            keys({QStringLiteral("space")});
            const QString again = windowTitled(QStringLiteral("Kumpulkan Ujian"));
            ASSERT_FALSE(again.isEmpty()) << client.output().toStdString();
            acceptWindow(again);
            ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exam 1 waits to be sent")))
                << client.output().toStdString();
            screenshot(shotName(theme, "exam_list_pending"), settledScreen());

            // The server is back: "Kirim Sekarang" sends it and the result shows its receipt.
            server.removeFault(away);
            focusClient(client);
            keys(repeat(QStringLiteral("Tab"), 3));
            keys({QStringLiteral("space")});
            ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] receipt of exam 1: ")))
                << client.output().toStdString();
            ASSERT_TRUE(client.waitFor(screenLine("examResultScreen"))) << client.output().toStdString();
            ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] result of exam 1: ")))
                << client.output().toStdString();
            QTest::qWait(500);
            screenshot(shotName(theme, "result"));
            atTwiceTheTextSize(client, theme, "result");

            // The server now lists no exam for Andi: the close button leads to the empty list.
            Json empty = Json::object();
            empty["data"] = Json::array();
            empty["meta"] = Json::object();
            server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian"), 200, empty));
            const QString noExams = QStringLiteral("[ExamListScreen] no exam shown: ");
            const int shown = client.count(noExams);
            const int lists = client.count(screenLine("examListScreen"));
            focusClient(client);
            keys({QStringLiteral("space")}); // the result screen starts on its close button
            ASSERT_TRUE(client.waitForMore(screenLine("examListScreen"), lists)) << client.output().toStdString();
            focusClient(client);
            keys({QStringLiteral("F5")});
            ASSERT_TRUE(client.waitForMore(noExams, shown)) << client.output().toStdString() << server.log();
            QTest::qWait(500);
            screenshot(shotName(theme, "exam_list_empty"));
            server.clearFaults();

            // Log out, then the scanner with the desk in front of the webcam.
            const int logins = client.count(screenLine("loginScreen"));
            keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}); // past "reload"
            ASSERT_TRUE(client.waitForMore(screenLine("loginScreen"), logins)) << client.output().toStdString();
            enterServerAddress();
            keys(repeat(QStringLiteral("Tab"), 5));
            keys({QStringLiteral("space")});
            ASSERT_TRUE(client.waitFor(screenLine("qrScannerScreen"))) << client.output().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return diagnosticArrived("CAMERA_INITIALIZED_SUCCESS"); }, kWait))
                << client.output().toStdString();
            QTest::qWait(1000); // the preview's first frames
            screenshot(shotName(theme, "qr_camera"));
        }
        {
            TempDataDir otherData;
            ClientProcess client(otherData.path(), {.cameraFolder = QStringLiteral("/nonexistent/vexa-no-camera"),
                                                    .sessionBus = bus.address()});
            ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
            ASSERT_TRUE(client.waitFor(themeLine)) << client.output().toStdString();
            focusClient(client);
            enterServerAddress();
            keys(repeat(QStringLiteral("Tab"), 5));
            keys({QStringLiteral("space")});
            ASSERT_TRUE(client.waitFor(screenLine("qrScannerScreen"))) << client.output().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return diagnosticArrived("CAMERA_LIST_EMPTY"); }, kWait))
                << client.output().toStdString();
            QTest::qWait(500);
            screenshot(shotName(theme, "qr_manual"));
        }
    }
};

} // namespace

TEST_F(ScreensE2eTest, LightLook)
{
    VEXA_REQUIRE_XVFB();
    tour(FakeDesktopPortal::light);
}

TEST_F(ScreensE2eTest, DarkLook)
{
    VEXA_REQUIRE_XVFB();
    tour(FakeDesktopPortal::dark);
}
