// The core is put together in one place: every service holds what the composition root built it
// over, and nothing it would pick for itself.
#include "app/CompositionRoot.h"
#include "plugins/PluginRegistry.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "plugins/window_manager/NullWindowManager.h"
#include "services/db/AppDatabase.h"
#include "services/security/FullscreenGuard.h"
#include "services/security/SecureStorageService.h"
#include "support/FakeClock.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <gtest/gtest.h>

using namespace vexa;
using vexa::test::runTask;

namespace {

// A window the engine has ready.
class ReadyWindow : public NullWindowManager {
public:
    void ensureInitialized() override {}
};

TEST(CompositionRoot, RefusesToBuildTheCoreWithoutAStoreOrAFolder)
{
    test::TempDataDir dir;
    PluginRegistry empty;
    EXPECT_THROW(Core(empty, CoreSettings{dir.path()}), CoreWiringError);

    MemorySecureStore store;
    PluginRegistry plugins;
    plugins.add<SecureStore>(&store);
    EXPECT_THROW(Core(plugins, CoreSettings{}), CoreWiringError); // no data folder
}

TEST(CompositionRoot, ServicesHoldThePluginsAndSettingsTheRootWasGiven)
{
    test::TempDataDir dir;
    test::FakeClock clock;
    MemorySecureStore store;
    ReadyWindow windows;
    PluginRegistry plugins;
    plugins.add<SecureStore>(&store);
    plugins.add<WindowManager>(&windows);
    CoreSettings settings{dir.path(), &clock};
    settings.sessionTimings.flush = std::chrono::milliseconds(150);
    settings.apiTimeouts.receive = std::chrono::milliseconds(700);
    Core core(plugins, settings);

    // The plug-in's store, not a second one: what the service writes is in the engine's store.
    EXPECT_EQ(&core.secureStorage().store(), static_cast<SecureStore*>(&store));
    runTask(core.secureStorage().saveAuthToken(QStringLiteral("tok")));
    EXPECT_EQ(store.entries().value(QStringLiteral("vexa_auth_token")), QStringLiteral("tok"));

    EXPECT_EQ(core.database().filePath(), dir.filePath(QString::fromLatin1(AppDatabase::kFileName)));
    EXPECT_EQ(&Clock::current(), static_cast<Clock*>(&clock));
    EXPECT_EQ(&core.fullscreen().windowManager(), static_cast<WindowManager*>(&windows));
    EXPECT_EQ(core.wiring().hotkeys, nullptr); // not published: nothing made up in its place
    EXPECT_EQ(core.wiring().sessionTimings.flush, std::chrono::milliseconds(150));
    EXPECT_EQ(core.wiring().apiTimeouts.receive, std::chrono::milliseconds(700));

    // A second core (a test's second device) is a graph of its own over its own folder.
    test::TempDataDir other;
    Core second(plugins, CoreSettings{other.path()});
    EXPECT_NE(&second.database(), &core.database());
    EXPECT_EQ(second.database().filePath(), other.filePath(QString::fromLatin1(AppDatabase::kFileName)));
}

// A window manager that cannot start (an engine without a view) is left out for every service:
// the exam mode acts on no window rather than on one that is not there.
TEST(CompositionRoot, AWindowManagerThatCannotStartIsLeftOutEverywhere)
{
    class BrokenWindow : public NullWindowManager {
    public:
        void ensureInitialized() override { throw PluginError("no view"); }
        void setFullScreen(bool) override { ++used; }
        int used = 0;
    };
    test::TempDataDir dir;
    MemorySecureStore store;
    BrokenWindow window;
    PluginRegistry plugins;
    plugins.add<SecureStore>(&store);
    plugins.add<WindowManager>(&window);
    Core core(plugins, CoreSettings{dir.path()});
    EXPECT_EQ(core.wiring().windowManager, nullptr);
    EXPECT_NE(&core.fullscreen().windowManager(), static_cast<WindowManager*>(&window));
    runTask(core.fullscreen().enterExamMode());
    EXPECT_EQ(window.used, 0);
}

} // namespace
