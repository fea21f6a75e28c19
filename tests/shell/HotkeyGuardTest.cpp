/*
 * Checks how HotkeyGuard registers its hot keys and how it recognises the key chord that closes
 * the program. The guard works on two recording doubles: one keeps the handlers it is given so a
 * test can press them, the other counts how often the window was destroyed. The chord is tried
 * twice, first by handing key events straight to the guard, then by typing into a real focused
 * field. Each guard is declared after its doubles, so it is destroyed before the objects it points
 * to.
 */
#include "services/security/HotkeyGuard.h"
#include "plugins/PluginRegistry.h"
#include "plugins/window_manager/NullWindowManager.h"
#include "support/RunTask.h"

#include <QLineEdit>
#include <QMap>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;

namespace {

// The desktop's hot-key table: what is registered, and a way to press it. Refuses what a test
// says another program holds.
class RecordingHotkeys : public HotkeyService {
public:
    void registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) override
    {
        // Counted before the refusal check, so a refused attempt shows up here too, while a
        // handler is stored only on success.
        ++registrations[hotKey.identifier];
        if (refused.contains(hotKey.identifier))
            throw PluginError("hot key taken by another program");
        handlers[hotKey.identifier] = std::move(onKeyDown);
    }
    void unregisterHotKey(const QString& identifier) override
    {
        // Counts the call even when nothing is registered under the identifier. The Alt+Tab test
        // relies on this after a refused registration.
        ++unregistrations[identifier];
        handlers.remove(identifier);
    }
    void unregisterAll() override { handlers.clear(); }
    bool isRegistered(const QString& identifier) const override { return handlers.contains(identifier); }
    // The identifier must be registered: for an unknown one `value()` gives an empty function, and
    // calling that throws.
    void press(const QString& identifier) { handlers.value(identifier)(); }

    QMap<QString, std::function<void()>> handlers;
    QMap<QString, int> registrations;
    QMap<QString, int> unregistrations;
    QSet<QString> refused;
};

// The window's side: only whether it was destroyed matters here.
class RecordingWindow : public NullWindowManager {
public:
    // A count rather than a flag, so closing twice would be noticed.
    void destroy() override { ++destroyed; }
    int destroyed = 0;
};

// One keyboard event of a chord. With the defaults, `{arm, true}` is a fresh press with Control
// held.
struct Key {
    Qt::Key key;
    bool control;
    bool release = false;
    bool repeat = false;
};

} // namespace

TEST(HotkeyGuardTest, CloseAppHotKeyDestroysTheWindowAndRefusalIsSwallowed)
{
    for (const bool refused : {false, true}) {
        RecordingHotkeys hotkeys;
        RecordingWindow window;
        HotkeyGuard guard(&hotkeys, &window);
        // Has to be set before registering, because the double consults the set during the call.
        if (refused)
            hotkeys.refused.insert(guard.closeAppHotKey.identifier);
        // The service throws in the refused round, so the guard itself must catch it. The attempt
        // is still made exactly once in both rounds.
        EXPECT_NO_THROW(runTask(guard.registerCloseAppShortcut()));
        EXPECT_EQ(hotkeys.registrations.value(guard.closeAppHotKey.identifier), 1);
        EXPECT_EQ(guard.closeAppHotKey.modifiers, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(guard.closeAppHotKey.key, HotkeyGuard::closeAppKey());
        // After a refusal there is no stored handler to press.
        if (!refused) {
            hotkeys.press(guard.closeAppHotKey.identifier);
            EXPECT_EQ(window.destroyed, 1);
        }
        EXPECT_FALSE(hotkeys.isRegistered(guard.altTabHotKey.identifier)) << "Alt+Tab only during an exam";
    }
}

TEST(HotkeyGuardTest, AltTabIsRegisteredOnceAndReleasedOnce)
{
    RecordingHotkeys hotkeys;
    RecordingWindow window;
    HotkeyGuard guard(&hotkeys, &window);
    const QString id = guard.altTabHotKey.identifier;
    // Unblocking something never blocked must not reach the service at all.
    runTask(guard.unblockAltTab());
    EXPECT_EQ(hotkeys.unregistrations.value(id), 0);
    runTask(guard.blockAltTab());
    runTask(guard.blockAltTab());
    EXPECT_EQ(hotkeys.registrations.value(id), 1);
    EXPECT_TRUE(guard.altTabBlocked());
    EXPECT_EQ(guard.altTabHotKey.key, Qt::Key_Tab);
    EXPECT_EQ(guard.altTabHotKey.modifiers, Qt::AltModifier);
    // The handler has to exist and be callable, but pressing Alt+Tab must leave the window alone.
    hotkeys.press(id);
    EXPECT_EQ(window.destroyed, 0);
    runTask(guard.unblockAltTab());
    runTask(guard.unblockAltTab());
    EXPECT_EQ(hotkeys.unregistrations.value(id), 1);
    EXPECT_FALSE(guard.altTabBlocked());

    // A refused registration reaches the caller and still counts as blocked, so the next unblock
    // tries to release it.
    hotkeys.refused.insert(id);
    EXPECT_THROW(runTask(guard.blockAltTab()), PluginError);
    EXPECT_TRUE(guard.altTabBlocked());
    runTask(guard.unblockAltTab());
    // The count goes from 1 to 2 although the service never accepted the second registration.
    EXPECT_EQ(hotkeys.unregistrations.value(id), 2);
}

TEST(HotkeyGuardTest, ExitChordTable)
{
    const Qt::Key arm = HotkeyGuard::armingKey();
    const Qt::Key exit = HotkeyGuard::exitKey();
    struct Case {
        const char* name;
        std::vector<Key> keys;
        bool closes;
    };
    // Control plus the arming key arms the guard, and Control plus the exit key then closes. Any
    // event without Control in between disarms it, whether a release of Control or a press of M. M
    // with Control held, or an auto-repeat of the arming key, leaves it armed.
    const std::vector<Case> cases = {
        {"control, arm, exit", {{arm, true}, {exit, true}}, true},
        {"arm repeated keeps it armed", {{arm, true}, {arm, true, false, true}, {exit, true}}, true},
        {"control released in between", {{arm, true}, {Qt::Key_Control, false, true}, {exit, true}}, false},
        {"arm without control", {{arm, false}, {exit, true}}, false},
        {"a key without control disarms", {{arm, true}, {Qt::Key_M, false}, {exit, true}}, false},
        {"exit alone", {{exit, true}}, false},
        {"other key with control keeps it armed", {{arm, true}, {Qt::Key_M, true}, {exit, true}}, true},
    };
    for (const Case& c : cases) {
        RecordingHotkeys hotkeys;
        RecordingWindow window;
        // A new guard for each case, so an armed state cannot carry over into the next row.
        HotkeyGuard guard(&hotkeys, &window);
        bool lastConsumed = false;
        for (const Key& k : c.keys) {
            QKeyEvent event(k.release ? QEvent::KeyRelease : QEvent::KeyPress, k.key,
                            k.control ? Qt::ControlModifier : Qt::NoModifier, QString(), k.repeat);
            // Keeps only the answer for the last event, which in each row is the exit key.
            lastConsumed = guard._handleHardwareKeyEvent(event);
        }
        EXPECT_EQ(window.destroyed, c.closes ? 1 : 0) << c.name;
        EXPECT_EQ(lastConsumed, c.closes) << c.name << ": only the completing exit key is consumed";
    }
}

// Counts the exit key presses that reach a control.
class ExitKeyCounter : public QObject {
public:
    int seen = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The type test must come first: the cast is valid only for key events, and `&&` stops
        // before it for the others.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == HotkeyGuard::exitKey())
            ++seen;
        // Returning false lets the event go on to the field, so counting does not change what is
        // measured.
        return false;
    }
};

TEST(HotkeyGuardTest, CompletingExitKeyReachesNoControl)
{
    RecordingHotkeys hotkeys;
    RecordingWindow window;
    HotkeyGuard guard(&hotkeys, &window);
    // The table test hands events over by itself. Here the guard has to pick them up from the
    // application.
    guard.setupGlobalKeyboardListeners();
    QLineEdit field;
    ExitKeyCounter counter;
    field.installEventFilter(&counter);
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 10000));
    // Keys are sent to the window and not to the field, so Qt routes them to the focused widget as
    // it does for real typing.
    QWindow* handle = field.windowHandle();

    // Not armed: the exit key goes on to the focused field.
    QTest::keyClick(handle, HotkeyGuard::exitKey(), Qt::ControlModifier);
    EXPECT_EQ(counter.seen, 1);
    EXPECT_EQ(window.destroyed, 0);

    // Control held down through both keys (a key press here brings its modifier's press with it).
    QTest::keyPress(handle, HotkeyGuard::armingKey(), Qt::ControlModifier);
    QTest::keyPress(handle, HotkeyGuard::exitKey(), Qt::ControlModifier);
    EXPECT_EQ(window.destroyed, 1);
    EXPECT_EQ(counter.seen, 1) << "the completing exit key is consumed";
}
