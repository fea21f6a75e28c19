#include "engine/AppEntry.h"
#include "app/AppFonts.h"
#include "app/AppStartup.h"
#include "app/CompositionRoot.h"
#include "app/SingleInstance.h"
#include "app/StartupErrorView.h"
#include "base/DataFolder.h"
#include "base/ServerPreset.h"
#include "plugins/PluginRegistry.h"
#include "plugins/window_manager/WindowManager.h"
#include "services/Detached.h"
#include "services/db/AppDatabase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The core of this run. Never destroyed: services may still be resumed while the program ends,
// and the database's storage thread ends with shutdown() when the view goes, not in the static
// destructors of a library being unloaded. Only the entry point holds it.
vexa::Core* gCore = nullptr;

// Ends the program the way the exit chord does: the window goes and the host ends with it (a
// Win32 host runs its own message loop, which QCoreApplication::exit would not end).
void endProgram(vexa::WindowManager* windowManager)
{
    if (windowManager)
        windowManager->destroy();
    else
        QCoreApplication::exit(0);
}

// Another copy runs for this user: this one ends without touching the database.
void endSecondStart(vexa::SingleInstance::Claim claim, const QString& detail, vexa::WindowManager* windowManager,
                    QWidget* rootView)
{
    if (claim == vexa::SingleInstance::Claim::forwarded) {
        qInfo().noquote() << "[main] VEXA Client sudah berjalan; jendelanya dibawa ke depan. Salinan ini berhenti.";
        QTimer::singleShot(0, qApp, [windowManager] { endProgram(windowManager); });
        return;
    }
    qWarning().noquote() << "[main] VEXA Client sudah berjalan; jendelanya tidak dapat dibawa ke depan:" << detail;
    // Said in this start's own window, which shows it instead of the screens.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    vexa::AppFonts::ensureLoaded();
    auto* view = new vexa::AlreadyRunningView(vexa::SingleInstance::refusedText(),
                                              [windowManager] { endProgram(windowManager); });
    auto* layout = new QVBoxLayout(rootView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    if (windowManager) {
        try {
            windowManager->show();
            windowManager->focus();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[main] window not shown:" << e.what();
        }
    }
    // Nobody may be at the PC: the message does not stay for ever.
    QTimer::singleShot(60000, view, [windowManager] { endProgram(windowManager); });
}

} // namespace

// The application's entry point, called by the engine once the window and the engine exist.
VEXA_APP_EXPORT int vexa_app_main(VexaAppContext* context)
{
    if (!context || !context->rootView || !context->plugins)
        return 1;
    const QString dataFolder = vexa::defaultDataFolder();
    // One running copy per user, settled before anything opens the database.
    vexa::WindowManager* windowManager = context->plugins->get<vexa::WindowManager>();
    QPointer<QWidget> rootView(context->rootView);
    auto* instance = new vexa::SingleInstance(dataFolder, [windowManager, rootView] {
        if (!windowManager)
            return;
        // The control the student was in (an essay field) keeps the keyboard: focusing the
        // window alone would hand it to the view.
        QPointer<QWidget> had = rootView ? rootView->window()->focusWidget() : nullptr;
        try {
            windowManager->show();
            windowManager->focus();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[main] window not brought forward:" << e.what();
        }
        if (had)
            had->setFocus(Qt::ActiveWindowFocusReason);
    });
    if (const auto claim = instance->claim(); claim != vexa::SingleInstance::Claim::first) {
        const QString detail = instance->detail();
        delete instance;
        endSecondStart(claim, detail, windowManager, context->rootView);
        return 0;
    }
    try {
        vexa::CoreSettings settings{dataFolder};
        settings.serverPreset = vexa::readMachineServerPreset();
        gCore = new vexa::Core(*context->plugins, settings);
    } catch (const std::exception& e) {
        qCritical().noquote() << "[main] the core cannot be wired:" << e.what();
        return 1;
    }
    vexa::Core& core = *gCore;
    // The view goes when the program ends (the exit chord, the close-app key, a closed window):
    // the answers still waiting for their write are written first, and only then is the lock
    // given up for a next start.
    QObject::connect(context->rootView, &QObject::destroyed, [instance, &core] {
        const bool drained = core.database().shutdown();
        qInfo().noquote() << (drained ? "[main] local writes finished" : "[main] local writes unfinished at exit");
        delete instance;
        // The work that matters is written now: whatever the rest of the teardown waits for, the
        // program ends (a proctor's keys must never leave a PC stuck).
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(15));
            std::fputs("[main] the program had not ended 15 s after its window: ended now\n", stderr);
            std::fflush(stderr);
            std::_Exit(0);
        }).detach();
    });
    vexa::startDetached(vexa::runStartup(context->rootView, core), "[main] main");
    return 0;
}
