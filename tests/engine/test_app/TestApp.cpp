// An application library for the engine's tests: it shows its arguments, lists the plug-ins it
// can see and, when asked, drives the window manager the way the real application's start does.

#include "engine/AppEntry.h"
#include "plugins/PluginRegistry.h"
#include "plugins/window_manager/WindowManager.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

const char* const kPluginNames[] = {"camera",  "connectivity", "secure_storage",
                                    "hotkeys", "screen_info",  "window_manager"};

void say(const char* line)
{
    std::printf("[test_app] %s\n", line);
    std::fflush(stdout);
}

// Show, focus and full screen when ready; then destroy the window after a moment.
void runWindowScript(vexa::WindowManager* windows)
{
    windows->ensureInitialized();
    windows->addListener([](const QString& event) {
        if (event == QLatin1String(vexa::WindowManager::kEnterFullScreen))
            say("enter-full-screen");
    });
    windows->waitUntilReadyToShow([windows] {
        windows->show();
        windows->focus();
        windows->setFullScreen(true);
        QTimer::singleShot(500, [windows] {
            say("destroy");
            windows->destroy();
        });
    });
}

} // namespace

VEXA_APP_EXPORT int vexa_app_main(VexaAppContext* context)
{
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments.append(QString::fromUtf8(context->argv[i]));
    if (arguments.contains(QStringLiteral("fail")))
        return 3;

    QWidget* root = context->rootView;
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(arguments.join(QLatin1Char('|')), root);
    label->setObjectName(QStringLiteral("testAppArguments"));
    layout->addWidget(label);

    QStringList plugins;
    for (const char* name : kPluginNames) {
        if (context->plugins && context->plugins->find(name))
            plugins.append(QString::fromLatin1(name));
    }
    root->setProperty("testAppPlugins", plugins);
    root->setProperty("testAppArgc", context->argc);

    if (arguments.contains(QStringLiteral("window-script"))) {
        auto* windows = context->plugins ? context->plugins->get<vexa::WindowManager>() : nullptr;
        if (!windows)
            return 4;
        runWindowScript(windows);
    }
    return 0;
}

VEXA_APP_EXPORT int vexa_test_second_entry(VexaAppContext* context)
{
    context->rootView->setProperty("testAppEntry", QStringLiteral("second"));
    return 0;
}
