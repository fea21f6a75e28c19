// The one place that picks each plug-in's implementation for the platform it runs on, and the
// registration entries the host calls.

#include "host/PluginRegistrations.h"

#include "base/DataFolder.h"
#include "engine/QtEngine.h"
#include "plugins/camera/FileCameraService.h"
#include "plugins/camera/LazyCameraService.h"
#include "plugins/connectivity/DeferredConnectivityService.h"
#include "plugins/hotkeys/NullHotkeyService.h"
#include "plugins/screen_info/QtScreenInfoService.h"
#include "plugins/secure_storage/PlatformSecureStore.h"
#include "plugins/window_manager/NullWindowManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>

#if defined(_WIN32)
#include "plugins/hotkeys/Win32HotkeyService.h"
#include "plugins/window_manager/Win32WindowManager.h"
#else
#include "plugins/hotkeys/X11HotkeyService.h"
#include "plugins/window_manager/QtWindowManager.h"
#endif

namespace vexa::plugins {

using engine::PluginRegistrar;

namespace {

#if defined(_WIN32)
// Publishes a Win32 plug-in that also answers the host window's messages.
template <class Interface, class Impl>
void publishWithMessages(PluginRegistrar* registrar, std::unique_ptr<Impl> plugin)
{
    // Taken before the move below empties the unique_ptr. The object itself stays where it is and
    // the engine keeps it until its own end, so the delegate can go on using this pointer.
    Impl* raw = plugin.get();
    registrar->addTopLevelMessageDelegate([raw](engine::NativeWindow, unsigned message, std::uintptr_t wparam,
                                                std::intptr_t) { return raw->handleTopLevelMessage(message, wparam); });
    registrar->publish<Interface>(std::move(plugin));
}
#endif

} // namespace

void registerCameraPlugin(PluginRegistrar* registrar)
{
#if defined(VEXA_TEST_HOOKS)
    const QString fakeFolder = qEnvironmentVariable("VEXA_FAKE_CAMERA_DIR");
    if (!fakeFolder.isEmpty()) {
        const int interval = qEnvironmentVariableIntValue("VEXA_FAKE_CAMERA_INTERVAL_MS");
        qInfo().noquote() << "[camera] pictures from" << fakeFolder << "stand in for a camera";
        registrar->publish<CameraService>(std::make_unique<FileCameraService>(
            fakeFolder.split(QDir::listSeparator(), Qt::SkipEmptyParts), interval > 0 ? interval : 1000));
        return;
    }
#endif
    // Beside the application library, in the program's data folder.
    registrar->publish<CameraService>(std::make_unique<LazyCameraService>(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/camera"))));
}

void registerConnectivityPlugin(PluginRegistrar* registrar)
{
    registrar->publish<ConnectivityService>(std::make_unique<DeferredConnectivityService>());
}

void registerHotkeysPlugin(PluginRegistrar* registrar)
{
#if defined(_WIN32)
    publishWithMessages<HotkeyService>(registrar, std::make_unique<Win32HotkeyService>(registrar->view()));
#else
    // The X11 interface is null without a GUI application or on another platform plug-in such as
    // Wayland. Those sessions get the null service, so a lookup by name still finds a hotkey
    // plug-in.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        registrar->publish<HotkeyService>(std::make_unique<X11HotkeyService>(x11->connection(), x11->display()));
        return;
    }
    registrar->publish<HotkeyService>(std::make_unique<NullHotkeyService>());
#endif
}

void registerScreenInfoPlugin(PluginRegistrar* registrar)
{
    // qGuiApp is null when no QGuiApplication exists, and Qt has no screens to report then.
    if (qGuiApp)
        registrar->publish<ScreenInfoService>(std::make_unique<QtScreenInfoService>());
    else
        registrar->publish<ScreenInfoService>(std::make_unique<NullScreenInfoService>());
}

void registerWindowManagerPlugin(PluginRegistrar* registrar)
{
    // Both real window managers are built around the view, so an engine without one gets the null
    // version on every platform.
    QWidget* view = registrar->view();
    if (!view) {
        registrar->publish<WindowManager>(std::make_unique<NullWindowManager>());
        return;
    }
#if defined(_WIN32)
    publishWithMessages<WindowManager>(registrar, std::make_unique<Win32WindowManager>(view));
#else
    registrar->publish<WindowManager>(std::make_unique<QtWindowManager>(view));
#endif
}

// The user's keychain, or the user-only file in the data folder where no Secret Service is there.
void registerSecureStoragePlugin(PluginRegistrar* registrar)
{
    // The engine holds one share of the store; it lives on after the engine if another owner still
    // holds one.
    registrar->publishShared<SecureStore>(makePlatformSecureStore(defaultDataFolder()));
}

} // namespace vexa::plugins
