#include "services/ApiClient.h"

#include "base/AppConfig.h"
#include "base/UiTexts.h"
#include "services/ApiEndpoints.h"
#include "services/CoreWiring.h"
#include "services/Detached.h"
#include "services/DiagnosticDetails.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"

#include <QDebug>
#include <QSysInfo>

namespace vexa {

namespace {

HttpHeaders acceptJson()
{
    return HttpHeaders{{"Accept", "application/json"}};
}

QString settingKey()
{
    return QString::fromLatin1(ApiClient::kServerBaseUrlSetting);
}

// A ping field "read as text": strings as they are, absent or null as empty, anything else as JSON.
QString fieldText(const nlohmann::ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

HttpTimeouts ApiClient::defaultProbeTimeouts()
{
    return CoreWiring{}.probeTimeouts;
}

QString ApiClient::cloudRefusalMessage()
{
    return texts::server::cloudRefused;
}

ApiClient::ApiClient(AppDatabase& database, SecureStorageService& storage, HttpTimeouts timeouts,
                     HttpTimeouts probeTimeouts)
    : _database(database)
    , _storage(storage)
    , _httpClient(AppConfig::activeBaseUrl(), timeouts, acceptJson())
    , _probeTimeouts(probeTimeouts)
{
    // The step captures this object, so every request made through _httpClient runs
    // applyRequestStep before it leaves. The probe in checkLumoraServer has its own client and
    // skips it.
    _httpClient.setRequestStep([this](HttpHeaders& headers) { return applyRequestStep(headers); });
}

QCoro::Task<> ApiClient::applyRequestStep(HttpHeaders& headers)
{
    // Nothing is read after a sign-out; otherwise a token still in the store would log the student
    // back in with the next request.
    if ((!_token || _token->isEmpty()) && !_signedOut) {
        // If setAuthToken or signOut runs while the store is being read, the epoch moves on, say
        // from 4 to 5, and the value read is discarded instead of replacing the newer state.
        const quint64 epoch = _tokenEpoch;
        std::optional<QString> stored = co_await _storage.readAuthToken();
        if (epoch == _tokenEpoch)
            _token = std::move(stored);
    }
    if (_token) {
        QString token = _token->trimmed();
        if (!token.isEmpty()) {
            // Strips a scheme already stored with the token: "bearer " is 7 characters, so "Bearer
            // abc" becomes "abc" and the header reads "Bearer abc", not "Bearer Bearer abc".
            if (token.left(7).toLower() == QLatin1String("bearer "))
                token = token.mid(7).trimmed();
            const QByteArray bearer = "Bearer " + token.toUtf8();
            headers.set("Authorization", bearer);
            headers.set("X-Authorization", bearer);
            headers.set("X-Forwarded-Authorization", bearer);
            headers.set("X-Auth-Token", token);
            headers.set("X-API-TOKEN", token);
        }
    }
    // Sent with or without a token, so requests before the login carry it too.
    headers.set("X-Device-Id", co_await deviceId());
}

QCoro::Task<QString> ApiClient::deviceId()
{
    if (!_deviceId)
        _deviceId = co_await _storage.getOrCreateDeviceId();
    // A copy: QCoro moves from a co_returned non-const lvalue, which would empty the kept one.
    const QString value = *_deviceId;
    co_return value;
}

// Passing no token is not a sign-out: it forgets the kept one and lets the next request read the
// store again. Only signOut() blocks that read.
void ApiClient::setAuthToken(const std::optional<QString>& token)
{
    _token = token ? std::optional<QString>(token->trimmed()) : std::nullopt;
    // Makes a store read that is still under way discard its result.
    ++_tokenEpoch;
    _signedOut = false;
}

void ApiClient::signOut()
{
    _token.reset();
    ++_tokenEpoch;
    _signedOut = true;
}

HttpHeaders ApiClient::examHeaders(const QString& examToken)
{
    return HttpHeaders{{"X-Exam-Token", examToken.toUtf8()}};
}

// Hands out the old address once, removing it from the store. If the removal fails, the address is
// not used in this run either and is still there for the next one.
QCoro::Task<std::optional<QString>> ApiClient::takeLegacyBaseUrl()
{
    // Best effort: a store that fails to read or delete counts as holding no legacy address.
    std::optional<QString> value;
    try {
        value = co_await _storage.readBaseUrl();
        if (value)
            co_await _storage.clearBaseUrl();
    } catch (const std::exception&) {
        value.reset();
    }
    co_return value;
}

QCoro::Task<> ApiClient::initBaseUrl()
{
    // Starts clean, so a refusal noted by an earlier call does not outlive the preset it was
    // about.
    AppConfig::setRefusedPreset({});
    std::optional<QString> address = co_await _database.getSetting(settingKey());
    if (!address || address->isEmpty()) {
        address.reset();
        const std::optional<QString> legacy = co_await takeLegacyBaseUrl();
        // A legacy cloud address is simply lost here, since takeLegacyBaseUrl has already removed
        // it. A usable one is stored in normalized form and found directly next time.
        if (legacy && !legacy->isEmpty() && !AppConfig::isCloudHost(*legacy)) {
            const QString normalized = AppConfig::normalizeUrl(*legacy);
            co_await _database.setSetting(settingKey(), normalized);
            address = normalized;
        }
    }
    // A cloud address stored earlier is deleted as well, and the start goes on with the preset as
    // if none had been stored.
    if (address && !address->isEmpty() && AppConfig::isCloudHost(*address)) {
        co_await _database.deleteSetting(settingKey());
        address.reset();
    }
    if (!address || address->isEmpty()) {
        applyServerPreset();
        co_return;
    }
    AppConfig::setActiveBaseUrl(*address);
    _httpClient.setBaseUrl(AppConfig::activeBaseUrl());
}

// The preset is used, not stored: the student's own address is the one the login stores, and a
// preset that IT staff change later still reaches every account that never logged in.
void ApiClient::applyServerPreset()
{
    // Without a preset, the address AppConfig already has stays active.
    if (_serverPreset.isEmpty())
        return;
    if (AppConfig::isCloudHost(_serverPreset)) {
        qWarning().noquote() << "[ApiClient] the machine's preset server address is refused:" << _serverPreset;
        AppConfig::setRefusedPreset(_serverPreset);
        return;
    }
    AppConfig::setActiveBaseUrl(_serverPreset);
    _httpClient.setBaseUrl(AppConfig::activeBaseUrl());
}

// The check comes first, so a refused address changes nothing. The new one is active before it is
// stored: if storing throws, it still applies to this run but is not there at the next start.
QCoro::Task<> ApiClient::updateBaseUrl(QString input)
{
    if (AppConfig::isCloudHost(input))
        throw InvalidServerAddress(cloudRefusalMessage());
    AppConfig::setActiveBaseUrl(input);
    _httpClient.setBaseUrl(AppConfig::activeBaseUrl());
    co_await _database.setSetting(settingKey(), AppConfig::activeBaseUrl());
}

void ApiClient::postDiagnostic(QString event, nlohmann::ordered_json details, std::optional<QString> errorMessage,
                               std::optional<QString> stackTrace)
{
    if (diagnosticsInFlight() >= kDiagnosticsQueued) {
        qWarning().noquote() << QStringLiteral("[VEXA DIAGNOSTIC] %1 left out: %2 reports still waiting")
                                    .arg(event)
                                    .arg(diagnosticsInFlight());
        return;
    }
    _posted.push_back({std::move(event), std::move(details), std::move(errorMessage), std::move(stackTrace)});
    if (!_sendingPosted)
        startDetached(sendPosted(), "ApiClient.postDiagnostic");
}

QCoro::Task<> ApiClient::sendPosted()
{
    const std::weak_ptr<bool> alive = _alive;
    _sendingPosted = true;
    while (!_posted.empty()) {
        PostedEvent next = std::move(_posted.front());
        _posted.pop_front();
        co_await sendDiagnosticLog(std::move(next.event), std::move(next.details), std::move(next.errorMessage),
                                   std::move(next.stackTrace));
        if (const auto live = alive.lock(); !live || !*live)
            co_return;
    }
    _sendingPosted = false;
}

// Reports success as a bool and lets no exception out, so detached callers need no handling of
// their own.
QCoro::Task<bool> ApiClient::sendDiagnosticLog(QString event, nlohmann::ordered_json details,
                                               std::optional<QString> errorMessage, std::optional<QString> stackTrace)
{
    QString failure;
    try {
        const QString device = co_await deviceId();
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["event"] = event.toStdString();
        body["device_id"] = device.toStdString();
        body["os"] = QSysInfo::prettyProductName().toStdString();
        // Details that are not a JSON object are replaced by an empty one; objects go through
        // redactSecrets before they leave the machine.
        body["details"] =
            details.is_object() ? diag::redactSecrets(std::move(details)) : nlohmann::ordered_json::object();
        body["error_message"] = errorMessage ? nlohmann::ordered_json(errorMessage->toStdString()) : nullptr;
        body["stack_trace"] = stackTrace ? nlohmann::ordered_json(stackTrace->toStdString()) : nullptr;
        const HttpResponse response = co_await _httpClient.post(api::kDiagnosticsLog, std::move(body));
        // Only 200 counts as taken; any other status gives false, even another success code.
        co_return response.status == 200;
    } catch (const HttpError& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("kesalahan tidak dikenal");
    }
    qWarning().noquote() << QStringLiteral("[VEXA DIAGNOSTIC] Gagal mengirim log ke server: %1").arg(failure);
    co_return false;
}

// Rejects empty and cloud addresses before any request, then judges the server by its ping answer.
// Every outcome comes back as a result with a text for the user.
QCoro::Task<ServerCheckResult> ApiClient::checkLumoraServer(QString address)
{
    if (address.trimmed().isEmpty())
        co_return ServerCheckResult{false, texts::server::addressRequired};
    if (AppConfig::isCloudHost(address))
        co_return ServerCheckResult{false, cloudRefusalMessage()};

    const QString root = AppConfig::serverRoot(address);
    try {
        // Made for this probe alone: no base URL, no token, no device id.
        HttpClient probe(QString(), _probeTimeouts, acceptJson());
        const HttpResponse response = co_await probe.get(root + api::kPing);
        QString identity;
        // Both fields are joined, so the name may stand in either one. A body that is not an
        // object leaves the identity empty and ends as a wrong server.
        if (response.body.is_object())
            identity = fieldText(response.body, "server") + QLatin1Char(' ') + fieldText(response.body, "app");
        identity = identity.toLower();
        // Tested before the cloud name, so an answer containing both is accepted.
        if (identity.contains(QLatin1String("lumora")))
            co_return ServerCheckResult{true, texts::server::connected(root)};
        if (identity.contains(QLatin1String("pelagon")))
            co_return ServerCheckResult{false, cloudRefusalMessage()};
        co_return ServerCheckResult{false, texts::server::notLumora(root)};
    } catch (const HttpError& e) {
        // No response, or status 0, means nothing answered at the address; any real status means a
        // server is there but did not answer the ping as expected.
        if (!e.response() || e.response()->status == 0)
            co_return ServerCheckResult{false, texts::server::unreachableCheckLan(root)};
        co_return ServerCheckResult{false, texts::server::wrongStatus(root, e.response()->status)};
    } catch (...) {
    }
    // Reached only through the empty handler above, for errors that are not an HttpError.
    co_return ServerCheckResult{false, texts::server::unreachable(root)};
}

} // namespace vexa
