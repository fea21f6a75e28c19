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
    // However the student leaves (the log-out button, a session the server ended), nothing of
    // theirs stays in memory for the next one: the list, its scores and the scanner's state.
    QObject::connect(_auth.get(), &AuthProvider::changed, _examList.get(), [this] {
        const bool present = _auth->student().has_value();
        if (_studentPresent && !present) {
            _examList->forgetStudent();
            _scanner->stop();
        }
        _studentPresent = present;
    });
}

// Deleting through unique_ptr needs the complete provider types, which the includes above supply.
Providers::~Providers() = default;

ExamSessionProvider* Providers::newExamSession(QObject* parent) const
{
    return new ExamSessionProvider(
        ExamSessionProvider::Services{_services.sync, _services.answers, _services.status, _services.violations,
                                      _services.results, _services.database, _services.api, _services.fullscreen},
        _services.sessionTimings, parent);
}

} // namespace vexa
