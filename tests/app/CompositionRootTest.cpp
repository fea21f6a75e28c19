// The core is put together in one place: every instance() holds what the composition root wired,
// and nothing it would pick for itself. Each test runs in its own process (ctest); in one run of
// the whole binary the refusals come first, while the core is still unwired.
#include "app/CompositionRoot.h"
#include "plugins/PluginRegistry.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "plugins/window_manager/NullWindowManager.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"
#include "support/FakeClock.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <gtest/gtest.h>

using namespace vexa;
using vexa::test::runTask;

namespace {

TEST(CompositionRoot, UnwiredCoreRefusesInsteadOfPickingItsOwnStore)
{
    test::TempDataDir dir;
    PluginRegistry empty;
    EXPECT_THROW(wireCore(empty, CoreSettings{dir.path()}), CoreWiringError);

    MemorySecureStore store;
    PluginRegistry plugins;
    plugins.add<SecureStore>(&store);
    EXPECT_THROW(wireCore(plugins, CoreSettings{}), CoreWiringError); // no data folder

    EXPECT_FALSE(core::isWired());
    EXPECT_THROW(SecureStorageService::instance(), CoreWiringError);
    EXPECT_THROW(AppDatabase::instance(), CoreWiringError);
}

TEST(CompositionRoot, InstancesHoldWhatTheRootWired)
{
    test::TempDataDir dir;
    test::FakeClock clock;
    MemorySecureStore store;
    NullWindowManager windows;
    PluginRegistry plugins;
    plugins.add<SecureStore>(&store);
    plugins.add<WindowManager>(&windows);
    CoreSettings settings{dir.path(), &clock};
    settings.sessionTimings.flush = std::chrono::milliseconds(150);
    settings.apiTimeouts.receive = std::chrono::milliseconds(700);
    wireCore(plugins, settings);

    // The plug-in's store, not a second one: what the service writes is in the engine's store.
    EXPECT_EQ(&SecureStorageService::instance().store(), static_cast<SecureStore*>(&store));
    runTask(SecureStorageService::instance().saveAuthToken(QStringLiteral("tok")));
    EXPECT_EQ(store.entries().value(QStringLiteral("vexa_auth_token")), QStringLiteral("tok"));

    EXPECT_EQ(AppDatabase::instance().filePath(), dir.filePath(QString::fromLatin1(AppDatabase::kFileName)));
    EXPECT_EQ(&Clock::current(), static_cast<Clock*>(&clock));
    EXPECT_EQ(core::wiring().windowManager, static_cast<WindowManager*>(&windows));
    EXPECT_EQ(core::wiring().hotkeys, nullptr); // not published: nothing made up in its place
    EXPECT_EQ(core::wiring().sessionTimings.flush, std::chrono::milliseconds(150));
    EXPECT_EQ(core::wiring().apiTimeouts.receive, std::chrono::milliseconds(700));

    EXPECT_THROW(wireCore(plugins, settings), CoreWiringError);
    EXPECT_EQ(&SecureStorageService::instance().store(), static_cast<SecureStore*>(&store));
}

} // namespace
