#pragma once

#include "services/HttpTypes.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace vexa {

// HTTP over QNetworkAccessManager with the failure kinds our callers tell apart. Time-outs are
// phase timers: queued while every connection Qt may open to the host is taken (requests wait
// here, not in Qt, whose signals cannot tell that wait from connecting); then, on the reply's
// progress signals, connecting until the TLS handshake, the first body bytes or the whole request
// are out; sending until the request is out; receiving until the answer is complete, restarted by
// every arriving chunk. An overall ceiling bounds the request whatever phase it is in.
class HttpClient : public QObject {
    Q_OBJECT
public:
    // Runs after the default and the request's own headers are merged; may wait and may throw.
    using RequestStep = std::function<QCoro::Task<>(HttpHeaders&)>;

    // The largest answer body read; the largest real answer (an exam's questions, a result) is
    // well under 1 MiB.
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

    HttpClient(QString baseUrl, HttpTimeouts timeouts, HttpHeaders defaultHeaders, QObject* parent = nullptr);
    ~HttpClient() override;

    const QString& baseUrl() const { return _baseUrl; }
    void setBaseUrl(const QString& baseUrl) { _baseUrl = baseUrl; }
    const HttpTimeouts& timeouts() const { return _timeouts; }
    void setTimeouts(const HttpTimeouts& timeouts) { _timeouts = timeouts; }
    void setRequestStep(RequestStep step) { _step = std::move(step); }

    QCoro::Task<HttpResponse> get(QString path, HttpQuery query = {}, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> post(QString path, std::optional<nlohmann::ordered_json> body = std::nullopt,
                                   HttpHeaders headers = {}, HttpQuery query = {});
    // Throws HttpError, or whatever the request step throws.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Ends every request under way with kind cancelled.
    void cancelAll();
    // Requests under way: from the call until the caller has been resumed with the reply (a reply
    // can finish before its caller runs again).
    int requestsInFlight() const { return _inFlight; }
    // Closes kept-alive connections (after a change of server, or before a test server stops).
    void dropIdleConnections() { _nam.clearConnectionCache(); }

    // Base URL + path (an absolute path stands alone), doubled "/" after the scheme collapsed,
    // then the query.
    QString buildUrl(const QString& path, const HttpQuery& query = {}) const;

    // Qt's HTTP/1 connections per host (HTTP/2 is off).
    static constexpr int kConnectionsPerHost = 6;

private:
    // A request waiting for a connection to its host.
    struct Waiter {
        bool granted = false;
        bool cancelled = false;
        bool expired = false;
        std::coroutine_handle<> handle;
    };
    // Holds a plain pointer: a temporary awaiter with an owning member is destroyed twice by GCC 12.
    struct WaitFor {
        Waiter* waiter;
        bool await_ready() const noexcept { return waiter->granted || waiter->cancelled || waiter->expired; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        void await_resume() const noexcept {}
    };
    struct Host {
        int busy = 0;
        std::deque<std::shared_ptr<Waiter>> waiting;
    };
    void releaseConnection(const QString& origin);
    void wake(const std::shared_ptr<Waiter>& waiter);

    QString _baseUrl;
    HttpTimeouts _timeouts;
    HttpHeaders _defaultHeaders;
    RequestStep _step;
    QNetworkAccessManager _nam;
    int _inFlight = 0;
    std::map<QString, Host> _hosts;
};

} // namespace vexa
