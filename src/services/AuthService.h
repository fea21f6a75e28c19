#pragma once

#include "models/ServerCheckResult.h"
#include "models/Student.h"

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace vexa {

class ApiClient;
class HttpError;
class SecureStorageService;

enum class AuthStatus { unknown, authenticated, unauthenticated };

// The outcome of one login: the student on success, the text for the student on failure.
struct AuthResult {
    bool success = false;
    std::optional<QString> message;
    std::optional<Student> student;
};

// A login answer the client cannot use (not an object, no student object, a student field of the
// wrong kind). Nothing has been stored when it is thrown.
class UnexpectedLoginAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device id could not be read or created; the login request was not sent.
class DeviceIdUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Logs a student in against the exam server, keeps the token and profile in secure storage,
// restores them without a server call and logs out.
class AuthService {
public:
    AuthService(ApiClient& api, SecureStorageService& storage);
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    // HTTP failures become a failed result; an unusable answer throws UnexpectedLoginAnswer and a
    // device id that cannot be read throws DeviceIdUnavailable.
    QCoro::Task<AuthResult> login(QString username, QString password);
    QCoro::Task<AuthResult> loginQr(QString code);
    // No server call. A stored profile that cannot be read gives no student (and is logged).
    QCoro::Task<std::optional<Student>> restoreSession();
    // Always clears the local session; the server's answer does not matter.
    QCoro::Task<> logout();

    // Checks that `input` leads to an exam server and, when it does, makes it the address every
    // request goes to. Never throws: an address that cannot be kept is a failed check.
    QCoro::Task<ServerCheckResult> useServer(QString input);

    static QString _extractMessage(const HttpError& error);
    // The diagnostic's glimpse of a token: never more than its first 8 characters.
    static QString _tokenPreview(const QString& token);

private:
    QCoro::Task<AuthResult> _login(QString path, nlohmann::ordered_json body);

    ApiClient& _api;
    SecureStorageService& _storage;
};

} // namespace vexa
