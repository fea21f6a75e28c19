// The global hot-key plug-in against a real X server: typed with xdotool while another client
// (xev, which prints every key it receives) has the focus.

#include "plugins/PluginRegistry.h"
#include "plugins/hotkeys/X11HotkeyService.h"
#include "support/RunTask.h"
#include "support/XvfbSession.h"

#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
// Last: Xlib's macros (None, Bool) clash with the headers above.
#include <X11/Xlib.h>

using vexa::HotKey;
using vexa::X11HotkeyService;
using vexa::test::currentXvfbSession;
using vexa::test::spinFor;
using vexa::test::spinUntil;

namespace {

QNativeInterface::QX11Application* x11()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

// xev's window with the keyboard focus; counts the presses of one key it saw.
class FocusProbe {
public:
    FocusProbe() { _process.start(QStringLiteral("xev"), {QStringLiteral("-event"), QStringLiteral("keyboard")}); }
    ~FocusProbe()
    {
        _process.kill();
        _process.waitForFinished(2000);
    }

    // Activates xev's window (as a user's click would) until it holds the focus.
    bool takeFocus() const
    {
        return currentXvfbSession()
            ->run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                              QStringLiteral("^Event Tester$"), QStringLiteral("windowactivate"),
                                              QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")})
            .trimmed()
            .endsWith(QLatin1String("Event Tester"));
    }

    qsizetype pressesOf(const QString& keysymText)
    {
        _output += QString::fromLocal8Bit(_process.readAllStandardOutput());
        qsizetype presses = 0;
        for (const QString& event : _output.split(QStringLiteral("\n\n"))) {
            if (event.startsWith(QLatin1String("KeyPress")) && event.contains(keysymText))
                ++presses;
        }
        return presses;
    }

private:
    QProcess _process;
    QString _output;
};

void type(const QString& keys)
{
    currentXvfbSession()->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

const QString kW = QStringLiteral("keysym 0x77, w)");
const QString kShiftW = QStringLiteral("keysym 0x57, W)"); // as it arrives with Shift held

} // namespace

TEST(HotkeysX11, FiresWhileAnotherClientHasTheFocusAndTheKeyDoesNotReachIt)
{
    VEXA_REQUIRE_XVFB();
    ASSERT_NE(x11(), nullptr);
    X11HotkeyService hotkeys(x11()->connection(), x11()->display());
    int fired = 0;
    const HotKey closeApp{Qt::Key_W, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
                          QStringLiteral("close_app")};
    hotkeys.registerHotKey(closeApp, [&] { ++fired; });
    EXPECT_TRUE(hotkeys.isRegistered(closeApp.identifier));

    FocusProbe probe;
    ASSERT_TRUE(spinUntil([&] { return probe.takeFocus(); }, 10000)) << "xev never got the focus";

    // The probe does hear keys: a plain w reaches it.
    type(QStringLiteral("w"));
    ASSERT_TRUE(spinUntil([&] { return probe.pressesOf(kW) == 1; }, 5000));

    type(QStringLiteral("ctrl+alt+shift+w"));
    ASSERT_TRUE(spinUntil([&] { return fired == 1; }, 5000));
    spinFor(300);
    EXPECT_EQ(probe.pressesOf(kW), 1);
    EXPECT_EQ(probe.pressesOf(kShiftW), 0) << "the hot key reached the focused window";

    // With NumLock on the grab still holds.
    type(QStringLiteral("Num_Lock"));
    type(QStringLiteral("ctrl+alt+shift+w"));
    EXPECT_TRUE(spinUntil([&] { return fired == 2; }, 5000));
    type(QStringLiteral("Num_Lock"));

    // Unregistered, the combination goes to the focused window again.
    hotkeys.unregisterHotKey(closeApp.identifier);
    EXPECT_FALSE(hotkeys.isRegistered(closeApp.identifier));
    type(QStringLiteral("ctrl+alt+shift+w"));
    EXPECT_TRUE(spinUntil([&] { return probe.pressesOf(kShiftW) == 1; }, 5000));
    EXPECT_EQ(fired, 2);
}

TEST(HotkeysX11, ACombinationHeldByAnotherProgramIsRefused)
{
    VEXA_REQUIRE_XVFB();
    ASSERT_NE(x11(), nullptr);
    X11HotkeyService ours(x11()->connection(), x11()->display());
    const HotKey held{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("ctrl_alt_k")};
    ours.registerHotKey(held, [] {});

    // A second X client: its own connection to the same display.
    const QByteArray display = currentXvfbSession()->display().toLatin1();
    Display* otherDisplay = XOpenDisplay(display.constData());
    ASSERT_NE(otherDisplay, nullptr);
    xcb_connection_t* otherConnection = xcb_connect(display.constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(otherConnection), 0);
    {
        X11HotkeyService other(otherConnection, otherDisplay);
        EXPECT_THROW(other.registerHotKey(held, [] {}), vexa::PluginError);
        EXPECT_FALSE(other.isRegistered(held.identifier));
        // A key without a code on this keyboard is refused too.
        EXPECT_THROW(other.registerHotKey({Qt::Key_VolumeUp, Qt::NoModifier, QStringLiteral("x")}, [] {}),
                     vexa::PluginError);
        // Once we let go, the other program may take it.
        ours.unregisterHotKey(held.identifier);
        EXPECT_NO_THROW(other.registerHotKey(held, [] {}));
    }
    xcb_disconnect(otherConnection);
    XCloseDisplay(otherDisplay);
}
