#include "app/AppStartup.h"

#include "app/AppFonts.h"
#include "app/CompositionRoot.h"
#include "app/ProctorGate.h"
#include "app/StartupErrorView.h"
#include "app/VexaClientApp.h"
#include "plugins/screen_info/ScreenInfoService.h"
#include "plugins/window_manager/WindowManager.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/db/AppDatabase.h"
#include "services/readiness/ReadinessService.h"
#include "services/security/ExamLeaveLog.h"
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

QCoro::Task<> keepTextScale(AppDatabase& database, int percent)
{
    co_await database.setSetting(QStringLiteral("text_scale"), QString::number(percent));
    qInfo().noquote() << QStringLiteral("[main] text size kept: %1%").arg(percent);
}

} // namespace

namespace {
QCoro::Task<> reportLeaves(QString folder, ApiClient& api)
{
    ExamLeaveLog log(folder);
    co_await log.reportPending(api);
}
} // namespace

QCoro::Task<> runStartup(QWidget* rootView, Core& core)
{
    QPointer<QWidget> root(rootView);
    // The widget binding is the QApplication the engine made; one style on every platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Initialised by the composition root; null when the engine has no view.
    WindowManager* windowManager = core.wiring().windowManager;
    if (windowManager) {
        try {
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
            qWarning().noquote() << "[main] window not shown:" << e.what();
        }
    }
    co_await core.hotkeys().registerCloseAppShortcut();

    // The fonts are registered while the storage thread opens the database: both screens that can
    // follow (the shell, the start-up error) need them.
    auto baseUrl = core.api().initBaseUrl();
    if (root)
        AppFonts::ensureLoaded();
    try {
        co_await std::move(baseUrl);
    } catch (const std::exception& e) {
        const QString file = QDir::toNativeSeparators(core.database().filePath());
        qWarning().noquote() << "[main] local database unusable:" << file << e.what();
        if (root)
            showInRoot(root, new StartupErrorView(file, QString::fromUtf8(e.what()), root));
        co_return;
    }
    // The server address is known now; exams left by keys earlier go to the proctor.
    startDetached(reportLeaves(QFileInfo(core.database().filePath()).path(), core.api()),
                  "[main] report of left exams");
    if (!root)
        co_return;

    // The text size the last student at this PC chose, read while the shell is built.
    auto scaleRead = core.database().getSetting(QStringLiteral("text_scale"));
    auto* shell = new VexaClientApp(core.providers(), root);
    ProctorGate::install(shell, core.readiness(), core.api());
    std::optional<QString> keptScale;
    try {
        keptScale = co_await std::move(scaleRead);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[main] text size not read:" << e.what();
    }
    if (!root)
        co_return;
    if (keptScale)
        shell->setTextScale(keptScale->toInt());
    QObject::connect(shell, &VexaClientApp::textScaleChanged, shell, [database = &core.database()](int percent) {
        startDetached(keepTextScale(*database, percent), "[main] text size");
    });
    // Light or dark as the system is set, also when that changes while the program runs; light
    // while unknown.
    if (auto* screens = core.wiring().screenInfo) {
        // The shell starts light: its style sheet is built and applied again only for the dark look.
        if (const bool dark = screens->colorScheme() == ColorScheme::dark; dark != shell->theme().isDark())
            shell->setDark(dark);
        screens->setColorSchemeListener([shell = QPointer<VexaClientApp>(shell)](ColorScheme scheme) {
            if (shell)
                shell->setDark(scheme == ColorScheme::dark);
        });
    }
    showInRoot(root, shell);
    shell->start();
}

} // namespace vexa
