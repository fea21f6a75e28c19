#pragma once

#include "models/ServerCheckResult.h"
#include "services/HttpClient.h"

#include <QCoroTask>
#include <QString>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace vexa {

class AppDatabase;
class SecureStorageService;

// An address the client refuses to adopt (the cloud platform).
class InvalidServerAddress : public std::invalid_argument {
public:
    explicit InvalidServerAddress(const QString& message)
        : std::invalid_argument(message.toStdString())
        , _message(message)
    {
    }
    const QString& message() const { return _message; }

private:
    QString _message;
};

// The single gateway to the exam server: one HTTP client with the active base URL, the token
// and device headers on every request, the stored address, the probe and diagnostic reports.
class ApiClient {
public:
    static constexpr const char* kServerBaseUrlSetting = "server_base_url";

    static QString cloudRefusalMessage();

    // A client over the given database and secure storage.
    ApiClient(AppDatabase& database, SecureStorageService& storage, HttpTimeouts timeouts = {},
              HttpTimeouts probeTimeouts = defaultProbeTimeouts());
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    HttpClient& http() { return _httpClient; }

    // The machine's preset address, taken by initBaseUrl when no address is stored.
    void setServerPreset(const QString& address) { _serverPreset = address.trimmed(); }

    QCoro::Task<> initBaseUrl();
    // Throws InvalidServerAddress for a cloud address; nothing changes then.
    QCoro::Task<> updateBaseUrl(QString input);

    void setAuthToken(const std::optional<QString>& token);
    // Logout: no request from now on carries the old token, not even one whose read of the secure
    // store is still under way. The store is read again only after the next setAuthToken.
    void signOut();
    // The token as held now (diagnostics describe it; never log it).
    const std::optional<QString>& heldToken() const { return _token; }
    static HttpHeaders examHeaders(const QString& examToken);

    // Sends the event beside the caller's flow, never waited for; never throws. Events go one
    // after another in the order posted (each within the client's time-outs); at most
    // kDiagnosticsQueued wait or travel at once: with the endpoint stalled, further ones are left
    // out and said on the console.
    static constexpr int kDiagnosticsQueued = 16;
    void postDiagnostic(QString event, nlohmann::ordered_json details = nlohmann::ordered_json::object(),
                        std::optional<QString> errorMessage = std::nullopt,
                        std::optional<QString> stackTrace = std::nullopt);
    // Posted events not yet answered (waiting or on their way).
    int diagnosticsInFlight() const { return int(_posted.size()) + (_sendingPosted ? 1 : 0); }

    // True only when the server answered 200; never throws.
    QCoro::Task<bool> sendDiagnosticLog(QString event,
                                        nlohmann::ordered_json details = nlohmann::ordered_json::object(),
                                        std::optional<QString> errorMessage = std::nullopt,
                                        std::optional<QString> stackTrace = std::nullopt);

    // Never throws; asks "<root>/api/ping" with a client of its own.
    QCoro::Task<ServerCheckResult> checkLumoraServer(QString address);

    static HttpTimeouts defaultProbeTimeouts();

private:
    QCoro::Task<> applyRequestStep(HttpHeaders& headers);
    struct PostedEvent {
        QString event;
        nlohmann::ordered_json details;
        std::optional<QString> errorMessage;
        std::optional<QString> stackTrace;
    };
    QCoro::Task<> sendPosted();
    // Read once from the secure store, then kept: a store that fails later cannot stop a request.
    QCoro::Task<QString> deviceId();
    QCoro::Task<std::optional<QString>> takeLegacyBaseUrl();
    void applyServerPreset();

    AppDatabase& _database;
    SecureStorageService& _storage;
    HttpClient _httpClient;
    HttpTimeouts _probeTimeouts;
    std::optional<QString> _token;
    // Counts changes of the token, so that a store read begun before one cannot undo it.
    quint64 _tokenEpoch = 0;
    bool _signedOut = false;
    std::optional<QString> _deviceId;
    QString _serverPreset;
    std::deque<PostedEvent> _posted;
    bool _sendingPosted = false;
    // The posting loop outliving this client stops.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

public:
    ~ApiClient() { *_alive = false; }
};

} // namespace vexa
