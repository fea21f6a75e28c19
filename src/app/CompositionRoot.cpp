#include "app/CompositionRoot.h"

#include "base/Clock.h"
#include "plugins/PluginRegistry.h"
#include "plugins/camera/CameraService.h"
#include "plugins/hotkeys/HotkeyService.h"
#include "plugins/screen_info/ScreenInfoService.h"
#include "plugins/secure_storage/SecureStore.h"
#include "plugins/window_manager/WindowManager.h"
#include "providers/Providers.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/AuthService.h"
#include "services/ExamStatusService.h"
#include "services/ExamSyncService.h"
#include "services/QrDecoderService.h"
#include "services/ResultSyncService.h"
#include "services/ViolationService.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/readiness/ReadinessService.h"
#include "services/readiness/ReadinessSources.h"
#include "services/security/FullscreenGuard.h"
#include "services/security/HotkeyGuard.h"
#include "services/security/SecureStorageService.h"

#include <QDebug>

namespace vexa {

namespace {

CoreWiring wiringOf(const PluginRegistry& plugins, const CoreSettings& settings)
{
    CoreWiring wiring;
    wiring.secureStore = plugins.get<SecureStore>();
    wiring.windowManager = plugins.get<WindowManager>();
    wiring.hotkeys = plugins.get<HotkeyService>();
    wiring.camera = plugins.get<CameraService>();
    wiring.screenInfo = plugins.get<ScreenInfoService>();
    // Without these nothing the student does can be kept: refuse to start rather than run on a
    // store or folder of the core's own choosing.
    if (!wiring.secureStore)
        throw CoreWiringError("the secure_storage plug-in is missing");
    if (settings.dataFolder.isEmpty())
        throw CoreWiringError("no data folder");
    wiring.dataFolder = settings.dataFolder;
    wiring.serverPreset = settings.serverPreset;
    wiring.apiTimeouts = settings.apiTimeouts;
    wiring.probeTimeouts = settings.probeTimeouts;
    wiring.sessionTimings = settings.sessionTimings;
    wiring.submitRetry = settings.submitRetry;
    if (wiring.windowManager) {
        try {
            wiring.windowManager->ensureInitialized();
        } catch (const std::exception& e) {
            // No window to manage (an engine without a view): the screens still start, and no
            // guard acts on a window that is not there.
            qWarning().noquote() << "[main] window manager unavailable:" << e.what();
            wiring.windowManager = nullptr;
        }
    }
    return wiring;
}

} // namespace

Core::Core(const PluginRegistry& plugins, const CoreSettings& settings)
    : _wiring(wiringOf(plugins, settings))
{
    // The engine owns the store and keeps it past the core's use of it.
    _secureStorage = std::make_unique<SecureStorageService>(
        std::shared_ptr<SecureStore>(std::shared_ptr<void>(), _wiring.secureStore));
    _crypto = std::make_unique<CryptoHelper>(*_secureStorage);
    _database = std::make_unique<AppDatabase>(_wiring.dataFolder);
    _database->setCryptoHelper(_crypto.get());
    _api = std::make_unique<ApiClient>(*_database, *_secureStorage, _wiring.apiTimeouts, _wiring.probeTimeouts);
    _api->setServerPreset(_wiring.serverPreset);
    _auth = std::make_unique<AuthService>(*_api, *_secureStorage);
    _status = std::make_unique<ExamStatusService>(*_api);
    _sync = std::make_unique<ExamSyncService>(*_api, *_database);
    _answers = std::make_unique<AnswerService>(*_api, *_database);
    _violations = std::make_unique<ViolationService>(*_status, *_database, *_api);
    _results = std::make_unique<ResultSyncService>(*_api, *_database, *_answers, *_violations, _wiring.submitRetry);
    _qrDecoder = std::make_unique<QrDecoderService>();
    std::function<QStringList()> cameraNames;
#ifdef Q_OS_WIN
    // No video device folder there: the camera plug-in names the devices.
    if (CameraService* camera = _wiring.camera)
        cameraNames = [camera] {
            QStringList names;
            for (const CameraDescription& description : camera->availableCameras())
                names << description.name;
            return names;
        };
#endif
    _readiness = std::make_unique<ReadinessService>(
        *_api, std::make_unique<SystemReadinessSources>(_wiring.screenInfo, std::move(cameraNames)),
        readMachineReadinessPolicy());
    _hotkeys = std::make_unique<HotkeyGuard>(_wiring.hotkeys, _wiring.windowManager);
    HotkeyGuard* hotkeys = _hotkeys.get();
    _fullscreen = std::make_unique<FullscreenGuard>(
        _wiring.windowManager, FullscreenGuard::AltTabControl{[hotkeys] { return hotkeys->blockAltTab(); },
                                                              [hotkeys] {
                                                                  return hotkeys->unblockAltTab();
                                                              }});
    _providers = std::make_unique<Providers>(
        Providers::Services{*_auth, *_api, *_database, *_sync, *_answers, *_status, *_violations, *_results,
                            *_fullscreen, *_qrDecoder, _wiring.camera, _wiring.sessionTimings, _readiness.get()});
    if (settings.clock)
        Clock::setCurrent(settings.clock);
}

// The members go in the reverse of their building: no service outlives one it uses, and the
// database writes what waits before it goes.
Core::~Core() = default;

} // namespace vexa
