#pragma once

// The composition root: the one place where the core's object graph is built.

#include "services/CoreWiring.h"

#include <QString>
#include <memory>

namespace vexa {

class AnswerService;
class ApiClient;
class AppDatabase;
class AuthService;
class Clock;
class CryptoHelper;
class ExamStatusService;
class ExamSyncService;
class FullscreenGuard;
class HotkeyGuard;
class PluginRegistry;
class Providers;
class QrDecoderService;
class ResultSyncService;
class ViolationService;
class ReadinessService;
class SecureStorageService;

// What start-up decides besides the plug-ins.
struct CoreSettings {
    explicit CoreSettings(QString dataFolder = {}, Clock* clock = nullptr)
        : dataFolder(std::move(dataFolder))
        , clock(clock)
    {
    }

    // Where the database lives; the application passes defaultDataFolder() (base/DataFolder.h).
    QString dataFolder;
    // The login screen's address where the student has none stored: the application passes
    // readMachineServerPreset() (base/ServerPreset.h).
    QString serverPreset;
    // Not owned; null leaves the clock as it is (the system's, unless a test set its own).
    Clock* clock = nullptr;
    SessionTimings sessionTimings;
    RetryPolicy submitRetry;
    HttpTimeouts apiTimeouts;
    HttpTimeouts probeTimeouts = CoreWiring{}.probeTimeouts;
};

// Every service of the process, built once from the plug-ins the engine published
// (VexaAppContext::plugins: secure store, window manager, hot keys, camera, screen info) and the
// settings, each over the ones it uses; providers and screens get them by reference
// from here and from nowhere else. The entry point builds one first thing; tests build their own
// with fakes. A window manager that cannot initialise (an engine without a view) is left out, for
// every service alike.
class Core {
public:
    // Throws CoreWiringError without a secure store or a data folder: nothing the student does
    // could be kept, and the core picks no store or folder of its own.
    Core(const PluginRegistry& plugins, const CoreSettings& settings);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    const CoreWiring& wiring() const { return _wiring; }

    SecureStorageService& secureStorage() { return *_secureStorage; }
    CryptoHelper& crypto() { return *_crypto; }
    AppDatabase& database() { return *_database; }
    ApiClient& api() { return *_api; }
    AuthService& auth() { return *_auth; }
    ExamStatusService& status() { return *_status; }
    ExamSyncService& sync() { return *_sync; }
    AnswerService& answers() { return *_answers; }
    ViolationService& violations() { return *_violations; }
    ResultSyncService& results() { return *_results; }
    QrDecoderService& qrDecoder() { return *_qrDecoder; }
    ReadinessService& readiness() { return *_readiness; }
    HotkeyGuard& hotkeys() { return *_hotkeys; }
    FullscreenGuard& fullscreen() { return *_fullscreen; }
    // What the screens are given: the providers over these services.
    Providers& providers() { return *_providers; }

private:
    CoreWiring _wiring;
    std::unique_ptr<SecureStorageService> _secureStorage;
    std::unique_ptr<CryptoHelper> _crypto;
    std::unique_ptr<AppDatabase> _database;
    std::unique_ptr<ApiClient> _api;
    std::unique_ptr<AuthService> _auth;
    std::unique_ptr<ExamStatusService> _status;
    std::unique_ptr<ExamSyncService> _sync;
    std::unique_ptr<AnswerService> _answers;
    std::unique_ptr<ViolationService> _violations;
    std::unique_ptr<ResultSyncService> _results;
    std::unique_ptr<QrDecoderService> _qrDecoder;
    std::unique_ptr<ReadinessService> _readiness;
    std::unique_ptr<HotkeyGuard> _hotkeys;
    std::unique_ptr<FullscreenGuard> _fullscreen;
    std::unique_ptr<Providers> _providers;
};

} // namespace vexa
