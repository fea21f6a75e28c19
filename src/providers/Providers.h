#pragma once

#include "services/CoreWiring.h"

#include <QObject>
#include <memory>

namespace vexa {

class AnswerService;
class ApiClient;
class AppDatabase;
class AuthProvider;
class AuthService;
class CameraService;
class ExamListProvider;
class ExamSessionProvider;
class ExamStatusService;
class ViolationService;
class ExamSyncService;
class FullscreenGuard;
class QrDecoderService;
class ReadinessProvider;
class ReadinessService;
class ResultSyncService;
class ScannerProvider;

// All the screens are given: the providers over one set of services. The composition root makes
// one over the core; a test makes one over the services it built. The screens reach it through
// the shell and never see a service.
class Providers {
public:
    struct Services {
        AuthService& auth;
        ApiClient& api;
        AppDatabase& database;
        ExamSyncService& sync;
        AnswerService& answers;
        ExamStatusService& status;
        ViolationService& violations;
        ResultSyncService& results;
        FullscreenGuard& fullscreen;
        QrDecoderService& qrDecoder;
        // The host's camera plug-in; null: none, the scanner offers typing only.
        CameraService* cameras = nullptr;
        SessionTimings sessionTimings;
        // The readiness check; null: none (the screens then show no strip).
        ReadinessService* readiness = nullptr;
    };

    explicit Providers(Services services);
    ~Providers();
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;

    AuthProvider& auth() { return *_auth; }
    ExamListProvider& examList() { return *_examList; }
    // One for the run: every scanner screen opens a session of its own on it.
    ScannerProvider& scanner() { return *_scanner; }
    // Null without a readiness service.
    ReadinessProvider* readiness() { return _readiness.get(); }
    // A session engine for one exam screen, owned by `parent`.
    ExamSessionProvider* newExamSession(QObject* parent) const;

private:
    Services _services;
    std::unique_ptr<AuthProvider> _auth;
    std::unique_ptr<ExamListProvider> _examList;
    std::unique_ptr<ScannerProvider> _scanner;
    std::unique_ptr<ReadinessProvider> _readiness;
    bool _studentPresent = false;
};

} // namespace vexa
