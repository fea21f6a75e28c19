#pragma once

#include <QObject>
#include <QPointer>

namespace vexa {

class ApiClient;
class KioskDialog;
class ReadinessService;
class VexaClientApp;

// The proctor code, when the school set one: the exit chord and the close-app key ask for it in a
// kiosk dialog before the program ends. A wrong code keeps the program, is counted and reported
// (never the code typed). Without a code the keys behave as they always did.
class ProctorGate : public QObject {
    Q_OBJECT
public:
    // Installs the gate only when the policy has a code hash; returns null otherwise.
    static ProctorGate* install(VexaClientApp* shell, ReadinessService& readiness, ApiClient& api);
    ~ProctorGate() override;

    int wrongCodes() const { return _wrong; }

private:
    ProctorGate(VexaClientApp* shell, ReadinessService& readiness, ApiClient& api);
    void ask(const QString& how, std::function<void(bool)> done);

    QPointer<VexaClientApp> _shell;
    ReadinessService& _readiness;
    ApiClient& _api;
    int _wrong = 0;
};

} // namespace vexa
