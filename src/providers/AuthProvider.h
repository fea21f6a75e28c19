#pragma once

#include "models/Student.h"
#include "services/AuthService.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vexa {

// The login state the screens read: status, student, last error message and the loading flag.
// Each operation changes its fields and then emits changed() once.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    explicit AuthProvider(AuthService& service, QObject* parent = nullptr);

    AuthStatus status() const { return _status; }
    const std::optional<Student>& student() const { return _student; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    bool isLoading() const { return _loading; }

    // Never throw: every failure ends with the loading flag off, a message and false.
    QCoro::Task<bool> login(QString username, QString password);
    QCoro::Task<bool> loginQr(QString code);
    // Never throws: a session that cannot be restored means "not logged in".
    QCoro::Task<> restoreSession();
    // Never throws: the local state is cleared whatever happens on the way.
    QCoro::Task<> logout();
    // The login screen's check of the server address (AuthService::useServer); tells no one.
    QCoro::Task<ServerCheckResult> useServer(QString input);

    static QString unexpectedAnswerMessage();
    // Why an address of the cloud service is refused (the rules of base/AppConfig).
    static QString cloudRefusalMessage();
    static QString deviceIdMessage();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> finishLogin(QCoro::Task<AuthResult> attempt);

    AuthService& _service;
    AuthStatus _status = AuthStatus::unknown;
    std::optional<Student> _student;
    std::optional<QString> _errorMessage;
    bool _loading = false;
};

} // namespace vexa
