/*
 * Runs the whole startup on a bare root widget, with the platform services replaced by in-memory
 * doubles and the data kept in a temporary folder. A `Platform` bundles the doubles, the registry
 * that points to them and the core built on top, and `runStartup` then works on that core. A
 * usable folder must lead to the login screen, and an unusable database file to the error view
 * without any shell. In both cases the hot key that closes the program must be held.
 */
#include "app/AppStartup.h"
#include "app/CompositionRoot.h"
#include "app/StartupErrorView.h"
#include "app/VexaClientApp.h"
#include "plugins/PluginRegistry.h"
#include "plugins/hotkeys/HotkeyService.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "plugins/window_manager/NullWindowManager.h"
#include "screens/login/LoginScreen.h"
#include "services/Detached.h"
#include "services/db/AppDatabase.h"
#include "services/security/HotkeyGuard.h"
#include "services/security/SecureStorageService.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;

namespace {

// A window that becomes ready to show only when the test says so.
class LateWindow : public NullWindowManager {
public:
    void ensureInitialized() override { ++initialised; }
    // Only stores the callback, so the test decides when the window becomes ready by calling
    // `ready()`.
    void waitUntilReadyToShow(std::function<void()> callback) override { ready = std::move(callback); }
    void show() override { steps << QStringLiteral("show"); }
    void focus() override { steps << QStringLiteral("focus"); }
    void setFullScreen(bool on) override { steps << (on ? QStringLiteral("fullscreen") : QStringLiteral("windowed")); }

    int initialised = 0;
    std::function<void()> ready;
    // One list for all three calls, so their order can be checked as well.
    QStringList steps;
};

// The hot keys the program holds, by identifier.
class HeldHotkeys : public HotkeyService {
public:
    // The callback is dropped, since these tests ask only whether a key is held.
    void registerHotKey(const HotKey& hotKey, std::function<void()>) override { _held.insert(hotKey.identifier); }
    void unregisterHotKey(const QString& identifier) override { _held.remove(identifier); }
    void unregisterAll() override { _held.clear(); }
    bool isRegistered(const QString& identifier) const override { return _held.contains(identifier); }

private:
    QSet<QString> _held;
};

// The engine's plug-ins, and the core the composition root builds over them and `dataFolder`.
struct Platform {
    // The order of the members matters: they are destroyed in reverse, so the core goes first,
    // then the registry, then the plug-ins both refer to.
    LateWindow window;
    HeldHotkeys hotkeys;
    MemorySecureStore store;
    PluginRegistry registry;
    std::unique_ptr<Core> core;
    explicit Platform(const QString& dataFolder)
    {
        // Each double is registered under its interface type. The registry gets addresses of
        // members, so a `Platform` must stay where it was built.
        registry.add<WindowManager>(&window);
        registry.add<HotkeyService>(&hotkeys);
        registry.add<SecureStore>(&store);
        // Built last, when every plug-in is in the registry.
        core = std::make_unique<Core>(registry, CoreSettings{dataFolder});
    }
};

} // namespace

TEST(StartupTest, StartsTheShellAndGoesFullScreenWhenTheWindowIsReadyLater)
{
    TempDataDir dir;
    Platform platform(dir.path());
    QWidget root;
    root.resize(1024, 700);
    root.show();
    // Startup goes on in the background with references to `root` and the core, so both must live
    // until it has finished.
    startDetached(runStartup(&root, *platform.core), "test");
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.findChild<LoginScreen*>() != nullptr; }, 30000));
    EXPECT_EQ(platform.window.initialised, 1);
    EXPECT_TRUE(platform.hotkeys.isRegistered(platform.core->hotkeys().closeAppHotKey.identifier));
    // The login screen already exists while the window has not been shown, so startup does not
    // depend on the ready callback.
    EXPECT_TRUE(platform.window.steps.isEmpty()) << "nothing waits for the window";
    // Calling an empty function would throw, so the test stops here if no callback was handed
    // over.
    ASSERT_TRUE(platform.window.ready);
    platform.window.ready();
    EXPECT_EQ(platform.window.steps,
              (QStringList{QStringLiteral("show"), QStringLiteral("focus"), QStringLiteral("fullscreen")}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(AppDatabase::kFileName))));
}

TEST(StartupTest, UnusableDatabaseShowsTheFileAndTheReasonAndDeletesNothing)
{
    TempDataDir dir;
    // A file that is not a database where the database should be.
    const QString dbPath = dir.filePath(QString::fromLatin1(AppDatabase::kFileName));
    QFile junk(dbPath);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Kept in a variable to be compared with the file after startup.
    const QByteArray content(4096, 'x');
    junk.write(content);
    // Closed before startup so that the bytes are on disk and the file is no longer held open.
    junk.close();
    Platform platform(dir.path());
    QWidget root;
    root.show();
    startDetached(runStartup(&root, *platform.core), "test");
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.findChild<StartupErrorView*>() != nullptr; }, 30000));
    EXPECT_EQ(root.findChild<VexaClientApp*>(), nullptr) << "the UI does not start";
    const QString details = root.findChild<QLabel*>(QStringLiteral("startupErrorDetails"))->text();
    // The path is shown with the platform's own separators, so the expected text is converted in
    // the same way.
    EXPECT_TRUE(details.contains(QDir::toNativeSeparators(dbPath))) << details.toStdString();
    // Takes what follows the first "Alasan: " and cuts it at the end of that line, so "Alasan:
    // rusak" followed by more lines gives "rusak". Without the marker the result is empty and the
    // next check fails.
    const QString reason = details.section(QStringLiteral("Alasan: "), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(reason.trimmed().isEmpty()) << details.toStdString();
    EXPECT_EQ(root.findChild<QLabel*>(QStringLiteral("startupErrorTitle"))->text(), StartupErrorView::headline());
    QFile again(dbPath);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // Compares every byte, so a file emptied, rebuilt or repaired by startup would be noticed.
    EXPECT_EQ(again.readAll(), content) << "the file is left as it was";
    // The close-app hot key still closes the program.
    EXPECT_TRUE(platform.hotkeys.isRegistered(platform.core->hotkeys().closeAppHotKey.identifier));
}
