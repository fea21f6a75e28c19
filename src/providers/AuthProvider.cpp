/*
 * Keeps the login state in step with what AuthService answers and announces it through changed().
 * Both ways of logging in raise the loading flag, then hand their attempt to one shared step that
 * turns the outcome into a status and student, or a message. Restoring a session and logging out
 * set student and status together and leave the loading flag and error message alone.
 */
#include "providers/AuthProvider.h"

#include "base/UiTexts.h"
#include "services/ApiClient.h"

#include <QDebug>

namespace vexa {

AuthProvider::AuthProvider(AuthService& service, QObject* parent)
    : QObject(parent)
    , _service(service)
{
}

QString AuthProvider::unexpectedAnswerMessage()
{
    return texts::auth::unexpectedAnswer;
}

QString AuthProvider::deviceIdMessage()
{
    return texts::auth::deviceIdUnreadable;
}

QCoro::Task<bool> AuthProvider::login(QString username, QString password)
{
    _loading = true;
    _errorMessage.reset();
    Q_EMIT changed();
    co_return co_await finishLogin(_service.login(std::move(username), std::move(password)));
}

QCoro::Task<bool> AuthProvider::loginQr(QString code)
{
    _loading = true;
    _errorMessage.reset();
    Q_EMIT changed();
    co_return co_await finishLogin(_service.loginQr(std::move(code)));
}

// A std::exception raised by the attempt surfaces at the co_await inside the try and becomes a
// failed result, so the code after the handlers still clears the flag and emits changed().
QCoro::Task<bool> AuthProvider::finishLogin(QCoro::Task<AuthResult> attempt)
{
    AuthResult result;
    try {
        result = co_await std::move(attempt);
    } catch (const UnexpectedLoginAnswer& e) {
        qWarning().noquote() << QStringLiteral("[AuthProvider] login: %1").arg(QString::fromUtf8(e.what()));
        result = AuthResult{false, unexpectedAnswerMessage(), std::nullopt};
    } catch (const DeviceIdUnavailable& e) {
        qWarning().noquote() << QStringLiteral("[AuthProvider] login: device id: %1").arg(QString::fromUtf8(e.what()));
        result = AuthResult{false, deviceIdMessage(), std::nullopt};
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[AuthProvider] login: %1").arg(QString::fromUtf8(e.what()));
        result = AuthResult{false, texts::auth::loginFailedRetry, std::nullopt};
    }
    _loading = false;
    if (result.success) {
        _student = result.student;
        _status = AuthStatus::authenticated;
    } else {
        // Status and student keep their earlier values, so a failed attempt does not turn unknown
        // into unauthenticated.
        _errorMessage = result.message;
    }
    Q_EMIT changed();
    co_return result.success;
}

QCoro::Task<> AuthProvider::restoreSession()
{
    std::optional<Student> student;
    try {
        student = co_await _service.restoreSession();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[AuthProvider] restoreSession: %1").arg(QString::fromUtf8(e.what()));
    }
    // After an exception the local is still empty, the same outcome as no session. Status follows
    // from the stored student, so the two agree.
    _student = std::move(student);
    _status = _student ? AuthStatus::authenticated : AuthStatus::unauthenticated;
    Q_EMIT changed();
}

QCoro::Task<> AuthProvider::logout()
{
    try {
        co_await _service.logout();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[AuthProvider] logout: %1").arg(QString::fromUtf8(e.what()));
    }
    // Reached only once the service has finished or failed; until then readers see the earlier
    // state.
    _student.reset();
    _status = AuthStatus::unauthenticated;
    Q_EMIT changed();
}

QCoro::Task<ServerCheckResult> AuthProvider::useServer(QString input)
{
    return _service.useServer(std::move(input));
}

QString AuthProvider::cloudRefusalMessage()
{
    return ApiClient::cloudRefusalMessage();
}

} // namespace vexa
