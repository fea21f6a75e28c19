#include "services/AuthService.h"

#include "base/UiTexts.h"
#include "models/JsonFields.h"
#include "models/TypeError.h"
#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/DiagnosticEvents.h"
#include "services/HttpTypes.h"
#include "services/security/SecureStorageService.h"

#include <QDebug>

namespace vexa {

using Json = nlohmann::ordered_json;

namespace {

// Skips null pointers and JSON nulls alike, so an explicit null in one place lets a later one
// answer. The fallback is static because the returned reference must outlive the call.
const Json& firstPresent(std::initializer_list<const Json*> candidates)
{
    static const Json kNull;
    for (const Json* value : candidates) {
        if (value && !value->is_null())
            return *value;
    }
    return kNull;
}

struct LoginAnswer {
    QString token;
    Student student;
};

// Token and student may sit at the top level or under "data": {"token": null, "data": {"token":
// "abc", "student": {...}}} gives "abc". A missing token becomes an empty string, while a missing
// student throws.
LoginAnswer readLoginAnswer(const Json& body)
{
    if (!body.is_object())
        throw UnexpectedLoginAnswer("login answer is not a JSON object");
    const Json& data = fields::at(body, "data");
    const Json& token =
        firstPresent({&fields::at(body, "token"), &fields::at(body, "access_token"), &fields::at(data, "token")});
    const Json& student = firstPresent({&fields::at(body, "student"), &fields::at(data, "student")});
    if (!student.is_object())
        throw UnexpectedLoginAnswer("login answer carries no student object");
    try {
        return {token.is_null() ? QString() : fields::textForm(token).trimmed(), Student::fromJson(student)};
    } catch (const TypeError& e) {
        throw UnexpectedLoginAnswer(std::string("login answer's student: ") + e.what());
    }
}

} // namespace

AuthService::AuthService(ApiClient& api, SecureStorageService& storage)
    : _api(api)
    , _storage(storage)
{
}

QCoro::Task<AuthResult> AuthService::login(QString username, QString password)
{
    Json body = Json::object();
    body["username"] = username.toStdString();
    body["password"] = password.toStdString();
    co_return co_await _login(api::kAuthLogin, std::move(body));
}

QCoro::Task<AuthResult> AuthService::loginQr(QString code)
{
    Json body = Json::object();
    // Only the scanned code is trimmed; login sends username and password exactly as typed.
    body["qr_code"] = code.trimmed().toStdString();
    co_return co_await _login(api::kAuthLoginQr, std::move(body));
}

QCoro::Task<AuthResult> AuthService::_login(QString path, Json body)
{
    QString deviceId;
    try {
        deviceId = co_await _storage.getOrCreateDeviceId();
    } catch (const std::exception& e) {
        throw DeviceIdUnavailable(e.what());
    }
    body["device_id"] = deviceId.toStdString();

    HttpResponse response;
    try {
        response = co_await _api.http().post(path, std::move(body));
    } catch (const HttpError& error) {
        co_return AuthResult{false, _extractMessage(error), std::nullopt};
    }

    const LoginAnswer answer = readLoginAnswer(response.body);
    _api.setAuthToken(answer.token);
    std::exception_ptr storeFailure;
    try {
        co_await _storage.saveAuthToken(answer.token);
        co_await _storage.saveStudentProfileJson(QString::fromStdString(answer.student.toJson().dump()));
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (storeFailure) {
        // A login that could not be kept is no login: requests must not carry its token.
        _api.signOut();
        std::rethrow_exception(storeFailure);
    }

    Json details = Json::object();
    details["student_id"] = answer.student.id;
    details["student_name"] = answer.student.name.toStdString();
    details["nis"] = fields::orNull(answer.student.nis);
    details["class_name"] = fields::orNull(answer.student.className);
    details["token_length"] = answer.token.size();
    details["token_preview"] = _tokenPreview(answer.token).toStdString();
    _api.postDiagnostic(QString::fromLatin1(diag::kAuthLoginSuccess), std::move(details));

    co_return AuthResult{true, std::nullopt, answer.student};
}

QString AuthService::_tokenPreview(const QString& token)
{
    if (token.isEmpty())
        return QString();
    // The cut below would show a token this short whole: "abcdefgh" gives "...", while
    // "abcdefghij" gives "abcdefgh...".
    if (token.size() <= 8)
        return QStringLiteral("...");
    return token.left(8) + QStringLiteral("...");
}

// Prefers the server's own message, then the first entry of "errors", then a text chosen by the
// kind of failure.
QString AuthService::_extractMessage(const HttpError& error)
{
    if (const auto& response = error.response(); response && response->body.is_object()) {
        if (const std::optional<QString> message = error.serverMessage())
            return *message;
        const Json& body = response->body;
        if (const Json& errors = fields::at(body, "errors"); errors.is_object() && !errors.empty()) {
            // ordered_json keeps the order of the answer, so {"username": ["A", "B"], "password":
            // ["C"]} gives "A". A first entry that is not a filled array falls through to the
            // texts below.
            const Json& first = errors.begin().value();
            if (first.is_array() && !first.empty())
                return fields::textForm(first.front());
        }
    }
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout:
    case HttpErrorKind::ReceiveTimeout:
    case HttpErrorKind::ConnectionError:
        return texts::auth::cannotConnect;
    default:
        return texts::auth::loginFailedRetry;
    }
}

QCoro::Task<std::optional<Student>> AuthService::restoreSession()
{
    const std::optional<QString> token = co_await _storage.readAuthToken();
    if (!token || token->isEmpty())
        co_return std::nullopt;
    _api.setAuthToken(*token);
    const std::optional<QString> profile = co_await _storage.readStudentProfileJson();
    if (!profile)
        co_return std::nullopt;
    // Covers parsing and conversion only; an exception from the store reads above reaches the
    // caller.
    try {
        co_return Student::fromJson(Json::parse(profile->toStdString()));
    } catch (const std::exception& e) {
        // A damaged profile must not stop the start: the login screen follows and the next login
        // overwrites the entry.
        qWarning().noquote() << QStringLiteral("[AuthService] restoreSession: stored profile unreadable: %1")
                                    .arg(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<> AuthService::logout()
{
    try {
        // Sent before signOut, since afterwards no request carries the token. A failure is only
        // logged, so logout also works without a connection.
        co_await _api.http().post(api::kAuthLogout);
    } catch (const std::exception& e) {
        qDebug().noquote()
            << QStringLiteral("[AuthService] logout request failed: %1").arg(QString::fromUtf8(e.what()));
    }
    _api.signOut();
    // Both entries are cleared even when the first fails; the first failure is reported.
    std::exception_ptr failure;
    try {
        co_await _storage.clearAuthToken();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await _storage.clearStudentProfile();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<ServerCheckResult> AuthService::useServer(QString input)
{
    // A failed probe returns before updateBaseUrl, so the address in use stays. A refused cloud
    // address is caught below as a std::exception and becomes a failed check too.
    ServerCheckResult result = co_await _api.checkLumoraServer(input);
    if (!result.success)
        co_return result;
    try {
        co_await _api.updateBaseUrl(input);
    } catch (const std::exception& e) {
        // The server answered but its address could not be kept: no login may go to it.
        qWarning().noquote() << "[AuthService] updateBaseUrl failed:" << e.what();
        result = {false, texts::login::serverNotKept(QString::fromUtf8(e.what()))};
    }
    co_return result;
}

} // namespace vexa
