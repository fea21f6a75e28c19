/*
 * Brings the program from a bare root widget to its running shell, as one coroutine on the UI
 * thread. The window and the guards are set up first, then the local database is used for the
 * server address; if that fails, an error view takes the shell's place. Only after that are the
 * fonts, the kept text size and the colour scheme applied and the shell started. The root widget
 * may go away during any wait, so it is checked again before it is used.
 */
#include "app/AppStartup.h"

#include "app/AppFonts.h"
#include "app/StartupErrorView.h"
#include "app/VexaClientApp.h"
#include "plugins/PluginRegistry.h"
#include "plugins/camera/CameraService.h"
#include "plugins/screen_info/ScreenInfoService.h"
#include "plugins/window_manager/WindowManager.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/db/AppDatabase.h"
#include "services/security/ExamLeaveNote.h"
#include "services/security/FullscreenGuard.h"
#include "services/security/HotkeyGuard.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace vexa {

namespace {

// A widget holds one layout at a time, so a layout of another kind is deleted before the new one
// is set. Adding the content also makes it a child of root, which then owns it.
void showInRoot(QWidget* root, QWidget* content)
{
    auto* layout = qobject_cast<QVBoxLayout*>(root->layout());
    if (!layout) {
        delete root->layout();
        layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(content);
}

// Kept as decimal text ("125"), which runStartup turns back with toInt() at the next start.
QCoro::Task<> keepTextScale(int percent)
{
    co_await AppDatabase::instance().setSetting(QStringLiteral("text_scale"), QString::number(percent));
    qInfo().noquote() << QStringLiteral("[main] text size kept: %1%").arg(percent);
}

} // namespace

QCoro::Task<> runStartup(QWidget* rootView, PluginRegistry& plugins)
{
    // Turns null when the widget is destroyed while this coroutine is suspended; a plain pointer
    // would dangle.
    QPointer<QWidget> root(rootView);
    // The widget binding is the QApplication the engine made; one style on every platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    WindowManager* windowManager = plugins.get<WindowManager>();
    if (windowManager) {
        try {
            windowManager->ensureInitialized();
            // The callback has its own try: if it runs after this block has been left, the outer
            // catch no longer covers it.
            windowManager->waitUntilReadyToShow([windowManager] {
                try {
                    windowManager->show();
                    windowManager->focus();
                    windowManager->setFullScreen(true);
                } catch (const std::exception& e) {
                    qWarning().noquote() << "[main] window not shown full screen:" << e.what();
                }
            });
        } catch (const std::exception& e) {
            // No window to manage (an engine without a view): the screens still start.
            qWarning().noquote() << "[main] window manager unavailable:" << e.what();
            // From here on null means "no window to manage", and FullscreenGuard is configured
            // with that null as well.
            windowManager = nullptr;
        }
    }

    co_await HotkeyGuard::instance().registerCloseAppShortcut();
    FullscreenGuard::instance().configure(windowManager, {[] { return HotkeyGuard::instance().blockAltTab(); },
                                                          [] {
                                                              return HotkeyGuard::instance().unblockAltTab();
                                                          }});

    try {
        // Everything below relies on the database, so a failure here ends the sequence instead of
        // being logged and passed over.
        co_await ApiClient::instance().initBaseUrl();
    } catch (const std::exception& e) {
        const QString file = QDir::toNativeSeparators(AppDatabase::instance().filePath());
        qWarning().noquote() << "[main] local database unusable:" << file << e.what();
        if (root) {
            AppFonts::ensureLoaded();
            showInRoot(root, new StartupErrorView(file, QString::fromUtf8(e.what()), root));
        }
        co_return;
    }
    // The server address is known now; a note of an exam left last time goes to the proctor.
    startDetached(ExamLeaveNote::reportPending(), "[main] report of a left exam");
    // Checked after the report was started: it is sent even if the window has already gone.
    if (!root)
        co_return;

    AppFonts::ensureLoaded();
    auto* shell = new VexaClientApp(root);
    shell->setCameras(plugins.get<CameraService>());
    // The text size the last student at this PC chose.
    std::optional<QString> keptScale;
    // A text size that cannot be read is not worth stopping for: the shell keeps the size it was
    // made with.
    try {
        keptScale = co_await AppDatabase::instance().getSetting(QStringLiteral("text_scale"));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[main] text size not read:" << e.what();
    }
    if (!root)
        co_return;
    if (keptScale)
        shell->setTextScale(keptScale->toInt());
    // Connected after the kept size was applied, so restoring it does not write the same value
    // back.
    QObject::connect(shell, &VexaClientApp::textScaleChanged, shell,
                     [](int percent) { startDetached(keepTextScale(percent), "[main] text size"); });
    // Light or dark as the system is set, also when that changes while the program runs; light
    // while unknown.
    if (auto* screens = plugins.get<ScreenInfoService>()) {
        shell->setDark(screens->colorScheme() == ColorScheme::dark);
        // The service may hold this listener longer than the shell lives, hence the guarded
        // pointer in place of the bare one.
        screens->setColorSchemeListener([shell = QPointer<VexaClientApp>(shell)](ColorScheme scheme) {
            if (shell)
                shell->setDark(scheme == ColorScheme::dark);
        });
    }
    showInRoot(root, shell);
    shell->start();
}

} // namespace vexa
