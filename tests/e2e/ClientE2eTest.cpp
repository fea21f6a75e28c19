/*
 * Runs the real client program on an X display and drives it with synthetic keystrokes, as a
 * student would. The tests follow the client through the log lines it prints, then check the
 * result against the requests the test server recorded, the pixels on the screen or the files in
 * the data folder. A screen's log line has to be awaited before keys are sent, because the keys go
 * to whatever has the focus at that moment. Runs that share a data folder share the stored
 * session, settings and lock, so the block scopes decide when one run ends and the next begins.
 */
#include "E2eClient.h"
#include "app/AppTheme.h"
#include "support/BarcodePictures.h"
#include "support/FakeDesktopPortal.h"
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

class ClientE2eTest : public ClientE2eFixture {
protected:
    // Screen coordinates, not window coordinates, because the pixel is read from a grab of the
    // whole display. It has to stay clear of the form, or the comparison with the page colour
    // fails.
    static constexpr QPoint kPageSpot{12, 400};

    // From the address field to "Scan QR Kartu Siswa", as a student at the keyboard gets there.
    void openScannerFromLogin(ClientProcess& client)
    {
        ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
        focusClient(client);
        enterServerAddress();
        // The focus starts in the address field; five Tabs move it to the scanner button and Space
        // presses it. A control added or removed in between changes the number of Tabs needed
        // here.
        keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
              QStringLiteral("Tab"), QStringLiteral("space")});
        ASSERT_TRUE(client.waitFor(screenLine("qrScannerScreen"))) << client.output().toStdString();
    }
};

} // namespace

// Two runs on one data folder: the first logs in with a wrong and then a right password, the
// second must come up already logged in. The server's request counts show what the client really
// sent, independent of what it logged.
TEST_F(ClientE2eTest, KeyboardLoginReachesTheListAndARestartKeepsTheSession)
{
    VEXA_REQUIRE_XVFB();
    {
        // The inner scope matters: its end stops this client and waits for it, so the second run
        // below starts on the same folder with no other copy running.
        ClientProcess client(data.path());
        ASSERT_TRUE(client.waitFor(screenLine("splashScreen"))) << client.output().toStdString();
        ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
        focusClient(client);
        screenshot(QStringLiteral("e2e_login.png"));

        // The address field has the focus: replace its text, test the connection with the
        // keyboard, then user name and a wrong password.
        enterServerAddress();
        keys({QStringLiteral("Tab"), QStringLiteral("space")});
        // Exactly one successful ping is expected here, and the same count is checked again after
        // the refused login. Waiting on the server first and the client's log second shows on
        // which side a failure lies.
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/ping", 200) == 1; }, kWait)) << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[LoginScreen] probe: ok"))) << client.output().toStdString();
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("andi"));
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("salah"));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] message: Username/NIS atau password salah.")))
            << client.output().toStdString() << server.log();
        screenshot(QStringLiteral("e2e_login_refused.png"));
        EXPECT_EQ(requests("GET", "/api/ping", 200), 1) << "the verified address is not probed again";

        // The focus stayed in the password field.
        keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        // The server address and user name are still in the form after the refusal, so only the
        // password is typed again.
        type(QStringLiteral("andi123"));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/vexa/ujian", 200) >= 1; }, kWait))
            << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        // The newline closes the number, so the text matches a count of exactly zero and not a
        // longer number that begins with 0.
        EXPECT_FALSE(client.output().contains(QStringLiteral("[ExamListScreen] exams shown: 0\n")));
        screenshot(QStringLiteral("e2e_exam_list.png"));
    }
    // A new run finds the stored session and goes straight to the list.
    {
        ClientProcess client(data.path());
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        // The output is kept from the start of the run, so this also catches a login screen that
        // was shown briefly before the list.
        EXPECT_FALSE(client.output().contains(screenLine("loginScreen"))) << client.output().toStdString();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        EXPECT_FALSE(client.output().contains(QStringLiteral("[ExamListScreen] exams shown: 0\n")));
    }
}

// Covers both ways into the QR login, with a camera picture and with typed digits. Both clients
// talk to the same server, so its count of successful QR logins goes from 1 to 2.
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
        // The frame has to exist before the client starts, so that the camera folder already holds
        // a picture when the scanner opens.
        ASSERT_TRUE(desk.save(frame, "JPG", 90));
        ClientProcess client(data.path(), {.cameraFolder = camera.path(), .sessionBus = {}});
        openScannerFromLogin(client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return diagnosticArrived("CAMERA_INITIALIZED_SUCCESS"); }, kWait))
            << client.output().toStdString();
        // The preview is on screen once the desk's colour is (the frame is JPEG: near, not equal).
        const auto deskShown = [&] {
            const QImage shot = grabScreen().convertToFormat(QImage::Format_RGB32);
            int near = 0;
            // Every fourth pixel in both directions is sampled, one in 16, which keeps each poll
            // cheap. More than 500 hits therefore stand for roughly 8000 screen pixels of the
            // desk's colour, too many for a few stray pixels to reach.
            for (int y = 0; y < shot.height(); y += 4)
                for (int x = 0; x < shot.width(); x += 4) {
                    const QColor c = shot.pixelColor(x, y);
                    // Each channel may be off by at most 7: red 83 to 97, green 89 to 103, blue 83
                    // to 97. The three comparisons combine to a bool, which adds 0 or 1.
                    near += std::abs(c.red() - 90) < 8 && std::abs(c.green() - 96) < 8 && std::abs(c.blue() - 90) < 8;
                }
            return near > 500;
        };
        EXPECT_TRUE(QTest::qWaitFor(deskShown, kWait)) << "the camera preview never showed the desk";
        screenshot(QStringLiteral("e2e_qr_camera.png"));

        const QString card = camera.filePath(QStringLiteral("card.jpg.tmp"));
        // The card is written in full under another name first, so the client cannot read a
        // half-written frame.jpg. The format is named explicitly because the .tmp ending does not
        // tell QImage which one to use.
        ASSERT_TRUE(cameraFrame("VX-CARD-0101").save(card, "JPG", 90));
        // QFile::rename does not replace an existing file, so the desk has to be removed first.
        // For a moment the folder has no frame.jpg.
        ASSERT_TRUE(QFile::remove(frame) && QFile::rename(card, frame));
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        EXPECT_EQ(requests("POST", loginQr, 200), 1) << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
        screenshot(QStringLiteral("e2e_qr_exam_list.png"));
    }
    // No webcam: the manual field has the focus and a USB scanner types Eko's NISN, then Enter.
    {
        // A fresh folder, because the first client left a session in the shared one and a new run
        // there would go straight to the exam list.
        TempDataDir otherData;
        // The path must be non-empty: an empty cameraFolder would leave the client with the
        // machine's own cameras, and the result would depend on the hardware.
        ClientProcess client(otherData.path(),
                             {.cameraFolder = QStringLiteral("/nonexistent/vexa-no-camera"), .sessionBus = {}});
        openScannerFromLogin(client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return diagnosticArrived("CAMERA_LIST_EMPTY"); }, kWait))
            << client.output().toStdString();
        // The manual page is drawn once two grabs at least 100 ms apart are the same.
        QImage previous = grabScreen();
        QElapsedTimer since;
        since.start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Polls that come sooner than 100 ms after the last grab are turned down without
                // grabbing, since two grabs taken close together could match while the page is
                // still being drawn.
                if (since.elapsed() < 100)
                    return false;
                const QImage current = grabScreen();
                const bool same = current == previous;
                // The newest grab becomes the reference whether or not it matched. When the wait
                // succeeds, previous holds the settled page, and that same picture is saved below.
                previous = current;
                since.restart();
                return same;
            },
            kWait));
        screenshot(QStringLiteral("e2e_qr_manual.png"), previous);
        // The blanks around the number are deliberate: the login has to succeed with them typed
        // into the field.
        type(QStringLiteral(" 0061234602 "));
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
        EXPECT_EQ(requests("POST", loginQr, 200), 2) << server.log();
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
    }
}

// The client starts under a dark desktop and is then switched to light and back without a restart.
// The bus and the portal are up before the client starts, and being declared first they also
// outlive it.
TEST_F(ClientE2eTest, TheLookFollowsTheDesktopSettingWhileTheProgramRuns)
{
    VEXA_REQUIRE_XVFB();
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    FakeDesktopPortal portal(FakeDesktopPortal::dark);
    ASSERT_TRUE(portal.start(bus.address())) << portal.error().toStdString();
    ClientProcess client(data.path(), {.cameraFolder = {}, .sessionBus = bus.address()});
    ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
    focusClient(client);

    // A spot of bare page beside the login form.
    const auto background = [&] {
        return grabScreen().pixelColor(kPageSpot);
    };
    // The expected colours come from the application's own theme, so a changed palette needs no
    // change here. The comparison is exact, unlike the one for the JPEG camera picture.
    const QColor dark = vexa::AppTheme::dark().background;
    const QColor light = vexa::AppTheme::light().background;
    ASSERT_TRUE(QTest::qWaitFor([&] { return background() == dark; }, kWait))
        << background().name().toStdString() << "\n"
        << client.output().toStdString();
    // A dark page alone could be a default; the read count shows that the client asked the portal.
    EXPECT_GE(portal.reads(), 1);
    screenshot(QStringLiteral("e2e_theme_dark.png"));

    portal.setScheme(FakeDesktopPortal::light);
    ASSERT_TRUE(QTest::qWaitFor([&] { return background() == light; }, kWait))
        << background().name().toStdString() << "\n"
        << client.output().toStdString();
    screenshot(QStringLiteral("e2e_theme_light.png"));

    // Going back to dark shows that the client keeps following the setting after the first change.
    portal.setScheme(FakeDesktopPortal::dark);
    ASSERT_TRUE(QTest::qWaitFor([&] { return background() == dark; }, kWait))
        << background().name().toStdString() << "\n"
        << client.output().toStdString();
}

// One running copy per user: a second start while the first runs brings the first window forward
// (it had lost the focus to another program) and ends at once, leaving the first untouched.
TEST_F(ClientE2eTest, ASecondStartBringsTheRunningWindowForwardAndEnds)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess first(data.path());
    ASSERT_TRUE(first.waitFor(screenLine("loginScreen"))) << first.output().toStdString();
    focusClient(first);

    // Another program takes the focus.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display is set explicitly so that the other program opens beside the client and can take
    // the focus from it.
    env.insert(QStringLiteral("DISPLAY"), x().display());
    other.setProcessEnvironment(env);
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("Program lain")});
    ASSERT_TRUE(other.waitForStarted(kWait)) << other.errorString().toStdString();
    ASSERT_FALSE(windowTitled(QStringLiteral("xmessage")).isEmpty());
    // xdotool chains the two commands: the active window found by the first is the one whose
    // process id the second prints. Output that is not a number becomes 0, which differs from the
    // client's id and so counts as another program.
    const auto activePid = [&] {
        return x()
            .run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
            .trimmed()
            .toLongLong();
    };
    // The client must have lost the focus first, or the later check that it is active again would
    // pass without anything having happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activePid() != first.pid(); }, kWait));

    // Same data folder as the first copy, which is what makes this a second start for the same
    // user.
    ClientProcess second(data.path());
    ASSERT_TRUE(second.waitForExit()) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        second.output().contains(QStringLiteral("[main] VEXA Client sudah berjalan; jendelanya dibawa ke depan")))
        << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(screenLine("splashScreen"))) << second.output().toStdString();
    ASSERT_TRUE(first.waitFor(QStringLiteral("[main] another start asked for this window: brought forward")))
        << first.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activePid() == first.pid(); }, kWait)) << "active: " << activePid();
    other.kill();
    other.waitForFinished(kWait);

    // The first copy goes on as before.
    focusClient(first);
    enterServerAddress();
    keys({QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(first.waitFor(QStringLiteral("[LoginScreen] probe: ok"))) << first.output().toStdString();
}

// A copy that holds the lock but does not answer (here: the test holds it): the second start says
// so in its window and ends, and never opens (or creates) the database.
TEST_F(ClientE2eTest, ASecondStartThatCannotReachTheRunningCopySaysSoAndNeverOpensTheDatabase)
{
    VEXA_REQUIRE_XVFB();
    // This must be the very folder the client derives from its data home, or the test's lock would
    // not stand in its way and the database checks below would look in the wrong place.
    const QString folder = data.path() + QStringLiteral("/vexa_client/vexa_client");
    ASSERT_TRUE(QDir().mkpath(folder));
    QLockFile held(folder + QStringLiteral("/vexa_client.lock"));
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));

    ClientProcess second(data.path());
    ASSERT_TRUE(second.waitFor(QStringLiteral("[main] VEXA Client sudah berjalan; jendelanya tidak dapat dibawa")))
        << second.output().toStdString();
    focusClient(second);
    screenshot(QStringLiteral("e2e_already_running.png"));
    keys({QStringLiteral("Return")}); // "Tutup" (by itself it would close after a minute)
    // 30 seconds is less than the minute after which the window closes by itself, so an exit in
    // time has to come from the Return key.
    ASSERT_TRUE(second.waitForExit(30000)) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(
        QStringLiteral("[main] VEXA Client sudah berjalan; jendelanya tidak dapat dibawa ke depan")))
        << second.output().toStdString();
    // The folder was created by this test and held no database, so a file here could only come
    // from the second start. The -wal file is SQLite's write-ahead log, which appears beside a
    // database in that mode.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/vexa_client.db")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/vexa_client.db-wal")));
    EXPECT_TRUE(held.isLocked());
}

// The first run changes the size with the keyboard and the second, on the same folder and with no
// keys pressed, has to report that size by itself.
TEST_F(ClientE2eTest, TheTextSizeChosenWithTheKeysIsKeptForTheNextStartOnThisPc)
{
    VEXA_REQUIRE_XVFB();
    const QString bigger = QStringLiteral("[VexaClientApp] text size: 150%");
    {
        ClientProcess client(data.path());
        ASSERT_TRUE(client.waitFor(screenLine("loginScreen"))) << client.output().toStdString();
        focusClient(client);
        keys({QStringLiteral("ctrl+plus"), QStringLiteral("ctrl+equal"), QStringLiteral("ctrl+plus"),
              QStringLiteral("ctrl+plus"), QStringLiteral("ctrl+minus")});
        ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] text size: 175%"))) << client.output().toStdString();
        // A plain waitFor would already be satisfied by the 150% printed on the way up. More than
        // one occurrence means that the size also came back down from 175%.
        ASSERT_TRUE(client.waitForMore(bigger, 1)) << client.output().toStdString(); // up through it, then down to it
        // Waiting for the second "kept" line makes sure that the final size was stored before the
        // scope ends and the client is stopped.
        ASSERT_TRUE(client.waitForMore(QStringLiteral("[main] text size kept: 150%"), 1))
            << client.output().toStdString();
    }
    ClientProcess again(data.path());
    ASSERT_TRUE(again.waitFor(screenLine("loginScreen"))) << again.output().toStdString();
    EXPECT_TRUE(again.waitFor(bigger)) << again.output().toStdString();
}
