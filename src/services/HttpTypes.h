#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vexa {

// Header list that keeps the order of insertion and treats names case-insensitively.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<std::pair<QByteArray, QByteArray>> entries);

    // Replaces an entry whose name differs only in letter case; the new entry goes last.
    void set(const QByteArray& name, const QByteArray& value);
    void set(const QByteArray& name, const QString& value) { set(name, value.toUtf8()); }
    void set(const QByteArray& name, const char* value) { set(name, QByteArray(value)); }
    std::optional<QByteArray> get(const QByteArray& name) const;
    bool contains(const QByteArray& name) const { return get(name).has_value(); }
    void remove(const QByteArray& name);
    // Every entry of `other`, each replacing its namesake here.
    void merge(const HttpHeaders& other);

    const QList<std::pair<QByteArray, QByteArray>>& entries() const { return _entries; }
    QList<QByteArray> names() const;

private:
    QList<std::pair<QByteArray, QByteArray>> _entries;
};

using HttpQuery = QList<std::pair<QString, QString>>;

struct HttpRequest {
    QByteArray method = "GET";
    QString path;
    HttpQuery query;
    std::optional<nlohmann::ordered_json> body;
    HttpHeaders headers;
};

// A response with a status; the body is parsed JSON when the server declared JSON, else the
// text as a JSON string (null when empty).
struct HttpResponse {
    int status = 0;
    nlohmann::ordered_json body;
};

// Bounds of one request; zero means no bound for that phase.
struct HttpTimeouts {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds send{10000};
    std::chrono::milliseconds receive{10000};
    // Waiting for a free connection to the host, before connecting.
    std::chrono::milliseconds queued{30000};
    // The whole request from the moment it waits for a connection: a receive phase that a trickle
    // keeps restarting, or a phase Qt never reports the end of, still ends.
    std::chrono::milliseconds total{60000};
};

enum class HttpErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancelled,
    ConnectionError,
    ResponseTooLarge,
    Unknown,
};

QString httpErrorKindName(HttpErrorKind kind);

// The request as it went out: full URI and header names and values.
struct SentRequest {
    QByteArray method;
    QString uri;
    HttpHeaders headers;
};

// Every failed request: kind, the response when one arrived, a short message, the request as
// sent and a one-line text form. The text form carries no header values (tokens).
class HttpError : public std::exception {
public:
    HttpError(HttpErrorKind kind, std::optional<HttpResponse> response, QString message, SentRequest request,
              QString detail = {});

    HttpErrorKind kind() const { return _kind; }
    const std::optional<HttpResponse>& response() const { return _response; }
    const QString& message() const { return _message; }
    const SentRequest& request() const { return _request; }
    QString toString() const;
    const char* what() const noexcept override { return _what.constData(); }

    // The status of the answer that arrived; 0 when none did.
    int status() const { return _response ? _response->status : 0; }
    // The server's own "message" when the answer's body is a JSON object holding it as text.
    std::optional<QString> serverMessage() const;

private:
    HttpErrorKind _kind;
    std::optional<HttpResponse> _response;
    QString _message;
    SentRequest _request;
    QString _detail;
    QByteArray _what;
};

} // namespace vexa
