// The window manager plug-in against a real X server and window manager (Xvfb + openbox).

#include "plugins/window_manager/QtWindowManager.h"
#include "services/security/FullscreenGuard.h"
#include "support/RecordingWatch.h"
#include "support/RunTask.h"
#include "support/XvfbSession.h"

#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using vexa::QtWindowManager;
using vexa::WindowManager;
using vexa::test::currentXvfbSession;
using vexa::test::RecordingWatch;
using vexa::test::spinFor;
using vexa::test::spinUntil;

namespace {

// A top-level window with a view inside, as the host builds it, shown and focused.
class WindowManagerX11 : public testing::Test {
protected:
    // Leaves the window shown, framed and focused, with no events recorded. A failed ASSERT here
    // makes googletest skip the test body but still run TearDown, so TearDown has to cope with
    // members that were not set yet.
    void SetUp() override
    {
        VEXA_REQUIRE_XVFB();
        _top = std::make_unique<QWidget>();
        _top->setWindowTitle(QStringLiteral("vexa_wm_test"));
        _top->resize(640, 400);
        auto* layout = new QVBoxLayout(_top.get());
        // The Qt parent owns the view, so the fixture keeps only a plain pointer that ends with
        // _top.
        _view = new QWidget(_top.get());
        layout->addWidget(_view);
        // The service gets the inner view while the tests look at _top, so its calls have to act
        // on the window that contains the view.
        _windows = std::make_unique<QtWindowManager>(_view);
        // Added before ensureInitialized and show, so no event is missed. The lambda holds this,
        // which outlives the service because TearDown resets it.
        _windows->addListener([this](const QString& event) { _events.append(event); });
        _windows->ensureInitialized();
        _windows->show();
        // Requests for a window the window manager has not taken over yet are lost (a loaded
        // machine can take seconds); openbox frames the windows it manages.
        ASSERT_TRUE(spinUntil([&] { return windowProperty("_NET_FRAME_EXTENTS").contains(QLatin1Char('=')); }, 20000))
            << "the window manager never took the window over: "
            << currentXvfbSession()->windowManagerReport().toStdString();
        _windows->focus();
        // A window manager that has only just started may not hand the focus over by itself;
        // activate as a user's click would.
        ASSERT_TRUE(spinUntil(
            [&] {
                // Asked again on each poll while the focus is missing, since a single request may
                // come to nothing. Once the service reports the focus, no further activation is
                // sent.
                if (!_windows->isFocused() && _top->isVisible())
                    xdotool({QStringLiteral("windowactivate"), QString::number(_top->winId())});
                return _windows->isFocused();
            },
            10000))
            << "the window never got the focus: " << currentXvfbSession()->windowManagerReport().toStdString();
        // Showing and focusing raise events of their own. Dropping them lets the tests compare
        // exact counts, such as one enter-full-screen event after one setFullScreen(true).
        _events.clear();
    }

    // The order matters: the other clients go first, then the service, and last the window whose
    // view the service was given. Resetting _top also deletes _view.
    void TearDown() override
    {
        for (QProcess* process : _clients) {
            process->kill();
            // Waits for the killed process to end, so that the QProcess is not deleted while its
            // program still runs.
            process->waitForFinished(2000);
            delete process;
        }
        _windows.reset();
        _top.reset();
    }

    // Asks the X server through xprop instead of Qt, so a test sees what the window manager really
    // set. A property that is set prints as "name = value" and a missing one as "not found.",
    // which is why SetUp looks for the equals sign.
    QString windowProperty(const char* name) const
    {
        return currentXvfbSession()->run(
            QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(_top->winId()), QString::fromLatin1(name)});
    }

    // The reply lists the state atoms by name, so the tests search it for a name. Several states
    // can be set at once, and comparing the whole text would break on an unrelated one.
    QString netWmState() const { return windowProperty("_NET_WM_STATE"); }

    // One call can chain commands: a search followed by windowactivate acts on the window that the
    // search found.
    QString xdotool(const QStringList& arguments) const
    {
        return currentXvfbSession()->run(QStringLiteral("xdotool"), arguments);
    }

    // Another X client's window, which the window manager gives the focus.
    void startOtherClient()
    {
        auto* process = new QProcess;
        process->start(QStringLiteral("xmessage"),
                       {QStringLiteral("-name"), QStringLiteral("vexa_other"), QStringLiteral("another program")});
        // Stored before the start is checked, so TearDown frees the process even if it never
        // started. A started process may not have a window yet, so callers repeat their search for
        // it.
        _clients.push_back(process);
        ASSERT_TRUE(process->waitForStarted(5000));
    }

    qsizetype count(const char* event) const { return _events.count(QString::fromLatin1(event)); }

    std::unique_ptr<QWidget> _top;
    QWidget* _view = nullptr;
    // Declared after _top, so that plain member destruction would also drop the service before the
    // window.
    std::unique_ptr<QtWindowManager> _windows;
    QStringList _events;
    // Owned here through plain pointers; TearDown kills and deletes them.
    std::vector<QProcess*> _clients;
};

} // namespace

TEST_F(WindowManagerX11, FullScreenOnAndOffReachesTheXServerAndReportsLeaving)
{
    _windows->setFullScreen(true);
    ASSERT_TRUE(spinUntil([&] { return netWmState().contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")); }, 15000))
        << netWmState().toStdString();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Waited for separately: the property can change on the server before the new size has reached
    // Qt.
    EXPECT_TRUE(spinUntil([&] { return _top->geometry() == screen; }, 15000));
    EXPECT_TRUE(_windows->isFullScreen());
    EXPECT_EQ(count(WindowManager::kEnterFullScreen), 1);
    // Entering must not report a leave on the way, or the count of one at the end would be reached
    // too early.
    EXPECT_EQ(count(WindowManager::kLeaveFullScreen), 0);

    _windows->setFullScreen(false);
    ASSERT_TRUE(spinUntil([&] { return !netWmState().contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")); }, 15000));
    EXPECT_FALSE(_windows->isFullScreen());
    // Asks only that the window no longer fills the screen, not that it is back at exactly 640 by
    // 400.
    EXPECT_TRUE(spinUntil([&] { return _top->geometry() != screen; }, 15000));
    EXPECT_EQ(count(WindowManager::kLeaveFullScreen), 1);
}

TEST_F(WindowManagerX11, BlurWhenAnotherClientTakesTheFocusAndFocusWhenItComesBack)
{
    startOtherClient();
    ASSERT_TRUE(spinUntil(
        [&] {
            // The other window may not exist on the first polls, so the activation is repeated
            // until the first blur. Stopping there matters: a second blur would make the count 2,
            // and the wait for exactly 1 would time out.
            if (count(WindowManager::kBlur) == 0)
                xdotool({QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("^vexa_other$"),
                         QStringLiteral("windowactivate")});
            return count(WindowManager::kBlur) == 1;
        },
        10000));
    EXPECT_FALSE(_windows->isFocused());

    xdotool({QStringLiteral("windowactivate"), QString::number(_top->winId())});
    ASSERT_TRUE(spinUntil([&] { return _windows->isFocused(); }, 15000));
    // Coming back may report the focus more than once, so only a lower bound is checked. The blur
    // count is exact, because regaining the focus must not add a blur.
    EXPECT_GE(count(WindowManager::kFocus), 1);
    EXPECT_EQ(count(WindowManager::kBlur), 1);
}

TEST_F(WindowManagerX11, PreventCloseHoldsBackTheWindowManagersCloseRequest)
{
    _windows->setPreventClose(true);
    // openbox's own Alt+F4 binding: a WM_DELETE_WINDOW request, as from the title bar.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(spinUntil([&] { return count(WindowManager::kClose) == 1; }, 15000));
    // The event alone does not prove that the window stays open; this pause gives a wrong close
    // time to show before visibility is checked.
    spinFor(300);
    EXPECT_TRUE(_top->isVisible());

    _windows->setPreventClose(false);
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(spinUntil([&] { return !_top->isVisible(); }, 15000));
    // Each request reports one close event whether or not it is held back: one from the blocked
    // attempt and one from the attempt that closed the window.
    EXPECT_EQ(count(WindowManager::kClose), 2);
}

TEST_F(WindowManagerX11, AlwaysOnTopKeepsTheWindowMappedAndTellsTheWindowManager)
{
    _windows->setAlwaysOnTop(true);
    ASSERT_TRUE(spinUntil([&] { return netWmState().contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 15000))
        << netWmState().toStdString();
    EXPECT_TRUE(_windows->isAlwaysOnTop());
    // Qt hides a widget when its window flags are changed through setWindowFlags, so a service
    // that sets the flag that way must show the window again. The same check follows switching it
    // off.
    EXPECT_TRUE(_top->isVisible());

    _windows->setAlwaysOnTop(false);
    ASSERT_TRUE(spinUntil([&] { return !netWmState().contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 15000));
    EXPECT_FALSE(_windows->isAlwaysOnTop());
    EXPECT_TRUE(_top->isVisible());
}

TEST_F(WindowManagerX11, ExamWatchCountsAnotherProgramButNotOurOwnDialog)
{
    RecordingWatch watch(*_windows);
    watch.startMonitoring();
    watch.startMonitoring(); // once registered, once counted

    // Our own modal dialog takes the focus from the exam window: no switch.
    QDialog own(_top.get());
    own.setWindowTitle(QStringLiteral("vexa_own_dialog"));
    // open() returns at once, unlike exec(), so the test can go on polling while the dialog is up.
    own.open();
    // Makes sure the focus really left the exam window. Without this wait, the empty list below
    // would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return count(WindowManager::kBlur) >= 1; }, 15000));
    spinFor(800); // past the toolkit's wait for the next focus-in
    EXPECT_TRUE(watch.raised.isEmpty()) << watch.raised.join(QLatin1Char(',')).toStdString();
    own.accept();
    xdotool({QStringLiteral("windowactivate"), QString::number(_top->winId())});
    ASSERT_TRUE(spinUntil([&] { return _windows->isFocused(); }, 15000));

    // Another program takes it: the window's blur and the application's inactive state tell of
    // one switch, counted once.
    startOtherClient();
    ASSERT_TRUE(spinUntil(
        [&] {
            // Activates the other program only until something is raised, so the test itself does
            // not cause a second switch.
            if (watch.raised.isEmpty())
                xdotool({QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("^vexa_other$"),
                         QStringLiteral("windowactivate")});
            return !watch.raised.isEmpty();
        },
        15000))
        << watch.raised.join(QLatin1Char(',')).toStdString();
    spinFor(300);
    // Compares the whole list: a second registration by the repeated startMonitoring, or counting
    // both signals, would give two entries instead of one.
    EXPECT_EQ(watch.raised, QStringList{QStringLiteral("app_switch")});

    // The same switch is made once more with monitoring off. The wait for the lost focus shows
    // that it took place, so an unchanged size of 1 means that it was not recorded.
    watch.stopMonitoring();
    xdotool({QStringLiteral("windowactivate"), QString::number(_top->winId())});
    ASSERT_TRUE(spinUntil([&] { return _windows->isFocused(); }, 15000));
    xdotool({QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("^vexa_other$"),
             QStringLiteral("windowactivate")});
    ASSERT_TRUE(spinUntil([&] { return !_windows->isFocused(); }, 15000));
    spinFor(300);
    EXPECT_EQ(watch.raised.size(), 1);
}

TEST_F(WindowManagerX11, ExamModeLocksTheWindowAndLeavingKeepsFullScreen)
{
    int blocks = 0;
    int unblocks = 0;
    // The two coroutines only count their calls, so the test can check that entering runs the
    // first once and leaving the second once.
    vexa::FullscreenGuard guard(_windows.get(), {[&]() -> QCoro::Task<> {
                                                     ++blocks;
                                                     co_return;
                                                 },
                                                 [&]() -> QCoro::Task<> {
                                                     ++unblocks;
                                                     co_return;
                                                 }});

    vexa::test::runTask(guard.enterExamMode());
    ASSERT_TRUE(spinUntil(
        [&] {
            // Both states are looked for in one reading, so they must be set at the same time and
            // not merely one after the other.
            const QString state = netWmState();
            return state.contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")) &&
                   state.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
        },
        15000))
        << netWmState().toStdString();
    EXPECT_TRUE(_windows->isPreventClose());
    EXPECT_EQ(blocks, 1);

    vexa::test::runTask(guard.exitExamMode());
    ASSERT_TRUE(spinUntil([&] { return !netWmState().contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 15000));
    spinFor(500); // Qt re-applies the window state after a flag change; let it settle
    EXPECT_TRUE(netWmState().contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")));
    EXPECT_TRUE(_windows->isFullScreen());
    EXPECT_FALSE(_windows->isPreventClose());
    EXPECT_EQ(unblocks, 1);

    // Leaving full screen while watched raises one violation per leave the window reports.
    RecordingWatch watch(*_windows);
    watch.startMonitoring();
    // Drops the events from entering and leaving exam mode, so the leave count covers the same
    // span as the new watch.
    _events.clear();
    _windows->setFullScreen(false);
    ASSERT_TRUE(spinUntil([&] { return count(WindowManager::kLeaveFullScreen) >= 1; }, 15000));
    spinFor(300);
    // The expected list has one entry per reported leave: two leave events require two violations.
    // The wait for at least one keeps two empty lists from passing as equal.
    EXPECT_EQ(watch.raised, QStringList(count(WindowManager::kLeaveFullScreen), QStringLiteral("fullscreen_exit")))
        << _events.join(QLatin1Char(',')).toStdString();
}

// The whole Linux program over the test application: it comes up, goes full screen, and ends
// when the application destroys its window.
TEST(LinuxHostX11, DestroyingTheWindowEndsTheProgram)
{
    VEXA_REQUIRE_XVFB();
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(VEXA_HOST_CHILD_EXE), {QStringLiteral("window-script")});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Gives false if the program is still running after 30 seconds. It is then killed before the
    // assertion, which would otherwise return while the child runs on.
    const bool ended = program.waitForFinished(30000);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    if (!ended)
        program.kill();
    ASSERT_TRUE(ended) << output.toStdString();
    // Checked along with the exit code because the code means something only after a normal exit,
    // not after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // An exit code of 0 could also come from a program that ended early. The two printed lines
    // show that full screen was reached and that the script got as far as destroying the window.
    EXPECT_TRUE(output.contains(QLatin1String("[test_app] enter-full-screen"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[test_app] destroy"))) << output.toStdString();
}
