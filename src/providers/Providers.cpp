#include "providers/Providers.h"

#include "providers/AuthProvider.h"
#include "providers/ExamListProvider.h"
#include "providers/ExamSessionProvider.h"
#include "providers/ReadinessProvider.h"
#include "providers/ScannerProvider.h"

namespace vexa {

Providers::Providers(Services services)
    : _services(services)
    , _auth(std::make_unique<AuthProvider>(services.auth))
    , _examList(std::make_unique<ExamListProvider>(
          ExamListProvider::Services{services.sync, services.results, services.database, services.api, services.answers,
                                     services.violations, services.fullscreen}))
    , _scanner(std::make_unique<ScannerProvider>(services.cameras, services.qrDecoder, services.api))
    , _readiness(services.readiness ? std::make_unique<ReadinessProvider>(*services.readiness) : nullptr)
{
}

Providers::~Providers() = default;

ExamSessionProvider* Providers::newExamSession(QObject* parent) const
{
    return new ExamSessionProvider(
        ExamSessionProvider::Services{_services.sync, _services.answers, _services.status, _services.violations,
                                      _services.results, _services.database, _services.api, _services.fullscreen},
        _services.sessionTimings, parent);
}

} // namespace vexa
