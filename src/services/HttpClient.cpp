/*
 * Sends HTTP requests as coroutines and turns each outcome into a response with a 2xx status or an
 * HttpError that carries what was sent. A request is built from the default and its own headers,
 * passes the optional step, takes one of its host's limited connections or queues for one, and
 * only then reaches Qt. Two helpers owned by the reply watch its timing and its redirects and
 * size; they end a request by aborting it, and send() asks them for the reason afterwards. When a
 * request ends, its connection goes to the first waiter, which resumes from the event loop.
 */
#include "services/HttpClient.h"

#include "base/UiTexts.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <qcoronetworkreply.h>

namespace vexa {

namespace {

// The order matters: advance() compares phases with ">" so that a late signal cannot move one
// back.
enum class Phase { Connecting, Sending, Receiving };

HttpErrorKind kindOf(Phase phase)
{
    return phase == Phase::Connecting ? HttpErrorKind::ConnectionTimeout
           : phase == Phase::Sending  ? HttpErrorKind::SendTimeout
                                      : HttpErrorKind::ReceiveTimeout;
}

// Watches one reply and aborts it when its current phase outlives its bound, or the request its
// ceiling. The reply is made only once a connection is free, so connecting starts with it.
class PhaseWatch : public QObject {
public:
    // `bodySize` tells when the upload is complete: Qt's requestSent() comes with the headers,
    // before the body has left.
    PhaseWatch(QNetworkReply* reply, const HttpTimeouts& timeouts, qint64 bodySize,
               std::optional<std::chrono::milliseconds> ceiling)
        : QObject(reply)
        , _reply(reply)
        , _timeouts(timeouts)
        , _bodySize(bodySize)
    {
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, &PhaseWatch::expire);
        // This timer is started once and not restarted by progress, so a reply that keeps
        // trickling in still ends. The minimum of 1 ms covers a ceiling already used up by waiting
        // for a connection.
        if (ceiling) {
            _ceiling.setSingleShot(true);
            connect(&_ceiling, &QTimer::timeout, this, &PhaseWatch::expire);
            _ceiling.start(std::max(*ceiling, std::chrono::milliseconds(1)));
        }
        connect(reply, &QNetworkReply::encrypted, this, [this] { advance(Phase::Sending); });
        connect(reply, &QNetworkReply::requestSent, this,
                [this] { advance(_bodySize > 0 ? Phase::Sending : Phase::Receiving); });
        // For a body of 1000 bytes, 0 sent changes nothing, 400 means Sending and 1000 means
        // Receiving. Without a body neither branch moves the phase; requestSent does.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent >= _bodySize && _bodySize > 0)
                advance(Phase::Receiving);
            else if (sent > 0)
                advance(Phase::Sending);
        });
        // The server may answer before the whole body is out; any sign of an answer counts.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { advance(Phase::Receiving); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { advance(Phase::Receiving); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            _timer.stop();
            _ceiling.stop();
        });
        arm();
    }

    std::optional<HttpErrorKind> expired() const { return _expired; }

private:
    // Moving on, or progress within a phase, restarts the timer; a phase never goes back.
    void advance(Phase next)
    {
        // Signals raised by the abort itself must not start the timer again.
        if (_expired)
            return;
        if (next > _phase)
            _phase = next;
        arm();
    }

    void arm()
    {
        const auto bound = _phase == Phase::Connecting ? _timeouts.connect
                           : _phase == Phase::Sending  ? _timeouts.send
                                                       : _timeouts.receive;
        // A bound of zero or less leaves the phase unlimited; only the ceiling, if there is one,
        // still applies.
        if (bound.count() > 0)
            _timer.start(bound);
        else
            _timer.stop();
    }

    void expire()
    {
        if (_expired)
            return;
        // Both timers end here, so a request stopped by its ceiling is reported as a timeout of
        // the phase it was in. The kind is stored before abort(), which can finish the reply at
        // once and let send() read it.
        _expired = kindOf(_phase);
        _reply->abort();
    }

    QNetworkReply* _reply;
    HttpTimeouts _timeouts;
    qint64 _bodySize;
    QTimer _timer;
    QTimer _ceiling;
    Phase _phase = Phase::Connecting;
    std::optional<HttpErrorKind> _expired;
};

// What the server may make of one reply beyond its timing: a redirect is followed only on the
// same host and never from https to http, since the standing headers (the bearer and exam
// tokens) go with it; a body larger than the cap is not read.
class ReplyLimits : public QObject {
public:
    ReplyLimits(QNetworkReply* reply, qint64 maxBody)
        : QObject(reply)
        , _reply(reply)
        , _origin(reply->url())
        , _maxBody(maxBody)
    {
        connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) { judge(target); });
        // A declared length over the cap stops the reply before the body is downloaded; the
        // progress check below covers replies that declare none. A body of exactly the cap is
        // accepted.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > _maxBody)
                tooLarge();
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (received > _maxBody)
                tooLarge();
        });
    }

    bool bodyTooLarge() const { return _tooLarge; }
    // The status and target of a redirect that was not followed.
    std::optional<std::pair<int, QUrl>> refusedRedirect() const { return _refusedRedirect; }

private:
    // A relative target is resolved against the current address, but host and scheme are compared
    // with the first request's, so a chain of redirects is held to where it began. From http to
    // https on the same host is allowed. Qt waits for redirectAllowed; a refused target is noted
    // and the reply aborted.
    void judge(const QUrl& target)
    {
        const QUrl next = _reply->url().resolved(target);
        const bool sameHost = next.host().compare(_origin.host(), Qt::CaseInsensitive) == 0;
        const bool downgrade = _origin.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                               next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (sameHost && !downgrade) {
            Q_EMIT _reply->redirectAllowed();
            return;
        }
        _refusedRedirect = std::pair{_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), next};
        _reply->abort();
    }

    void tooLarge()
    {
        if (_tooLarge)
            return;
        _tooLarge = true;
        _reply->abort();
    }

    QNetworkReply* _reply;
    QUrl _origin;
    qint64 _maxBody;
    bool _tooLarge = false;
    std::optional<std::pair<int, QUrl>> _refusedRedirect;
};

// A coroutine may resume while the reply is still emitting its finished signal; deleting the reply
// directly would destroy an object in use.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// The status is used for BadResponse alone; callers pass 0 for the other kinds.
QString messageFor(HttpErrorKind kind, int status)
{
    switch (kind) {
    case HttpErrorKind::ConnectionTimeout:
        return texts::network::connectTimeout;
    case HttpErrorKind::SendTimeout:
        return texts::network::sendTimeout;
    case HttpErrorKind::ReceiveTimeout:
        return texts::network::receiveTimeout;
    case HttpErrorKind::BadCertificate:
        return texts::network::badCertificate;
    case HttpErrorKind::BadResponse:
        return texts::network::badStatus(status);
    case HttpErrorKind::Cancelled:
        return texts::network::cancelled;
    case HttpErrorKind::ConnectionError:
        return texts::network::connectionError;
    case HttpErrorKind::ResponseTooLarge:
        return texts::network::tooLarge;
    case HttpErrorKind::Unknown:
        break;
    }
    return texts::network::unknown;
}

// Transport-level failures (Qt's codes below 200): the status, if any, cannot be trusted.
std::optional<HttpErrorKind> transportKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::BadCertificate;
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::ReceiveTimeout;
    default:
        break;
    }
    // Codes from ContentAccessDenied upward give no kind here, so a 404, which Qt also reports as
    // an error, is judged by its status and keeps its body.
    if (error < QNetworkReply::ContentAccessDenied)
        return HttpErrorKind::ConnectionError;
    return std::nullopt;
}

// An empty body becomes JSON null, and text that is not JSON becomes a JSON string. Callers
// therefore have to test the type before reading fields.
nlohmann::ordered_json parseBody(const QByteArray& contentType, const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    const std::string text = data.toStdString();
    if (contentType.toLower().contains("json")) {
        // A server that declares JSON and sends something else still gets its text seen.
        auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        if (!parsed.is_discarded())
            return parsed;
    }
    return text;
}

} // namespace

HttpClient::HttpClient(QString baseUrl, HttpTimeouts timeouts, HttpHeaders defaultHeaders, QObject* parent)
    : QObject(parent)
    , _baseUrl(std::move(baseUrl))
    , _timeouts(timeouts)
    , _defaultHeaders(std::move(defaultHeaders))
{
    // Under this policy Qt follows a redirect only after redirectAllowed, which ReplyLimits emits.
    _nam.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QString HttpClient::buildUrl(const QString& path, const HttpQuery& query) const
{
    const bool absolute = path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
    QString text = absolute ? path : _baseUrl + path;
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    // Slashes are collapsed only after the scheme: with https, "://" is found at 5 and cleaning
    // starts at 8, so its two slashes survive. A base ending in "/" and a path beginning with one
    // then join with a single slash.
    const qsizetype from = schemeEnd < 0 ? 0 : schemeEnd + 3;
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    text = text.left(from) + text.mid(from).replace(slashes, QStringLiteral("/"));
    if (query.isEmpty())
        return text;
    QUrlQuery q;
    // Encoded beforehand because QUrlQuery leaves "+" as it is, and many servers read that as a
    // space; this way it goes out as %2B.
    for (const auto& [key, value] : query)
        q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                       QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return text + QLatin1Char('?') + q.toString(QUrl::FullyEncoded);
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, HttpQuery query, HttpHeaders headers)
{
    return send(HttpRequest{"GET", std::move(path), std::move(query), std::nullopt, std::move(headers)});
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, std::optional<nlohmann::ordered_json> body,
                                           HttpHeaders headers, HttpQuery query)
{
    return send(HttpRequest{"POST", std::move(path), std::move(query), std::move(body), std::move(headers)});
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    HttpHeaders headers = _defaultHeaders;
    headers.merge(request.headers);
    // Taken now: a base URL set while the step waits applies to the next request only.
    const QString uri = buildUrl(request.path, request.query);
    // Counted from before the step, so a request that is still preparing or queued is in flight
    // too. The ways out below that come before the reply finishes lower the count themselves.
    ++_inFlight;
    if (_step) {
        try {
            co_await _step(headers);
        } catch (...) {
            --_inFlight;
            throw;
        }
    }

    QByteArray payload;
    if (request.body) {
        payload = QByteArray::fromStdString(request.body->dump());
        if (!headers.contains("Content-Type"))
            headers.set("Content-Type", QByteArray("application/json"));
    }

    // A POST without a body still says "Content-Length: 0"; without it some servers wait for a
    // body that never comes. It goes without an upload device: with an empty one, Qt reports
    // nothing of a request sent on a kept-alive connection until the answer comes.
    const bool bodiless = payload.isEmpty();
    if (bodiless && request.method != "GET" && request.method != "HEAD")
        headers.set("Content-Length", QByteArray("0"));

    const QUrl url(uri, QUrl::StrictMode);
    QNetworkRequest netRequest{url};
    // HTTP/2 would put many requests on one connection, and the count of busy connections per host
    // would lose its meaning.
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : headers.entries())
        netRequest.setRawHeader(name, value);
    // Copied once the headers are final, so an error shows them as they were sent.
    SentRequest sent{request.method, uri, headers};

    // Wait here for one of the host's connections, so that Qt never queues the request.
    const auto timeouts = _timeouts;
    QElapsedTimer age;
    // Started before the queue, so that the total limit covers waiting as well as the transfer.
    age.start();
    // The default port is written out, so an https address with no port and one with 443 share the
    // same connections.
    const QString origin = url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
                           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    Host& host = _hosts[origin];
    // No co_await stands between this test and the increment, so no other request on this event
    // loop can take the same place.
    if (host.busy < kConnectionsPerHost) {
        ++host.busy;
    } else {
        auto waiter = std::make_shared<Waiter>();
        host.waiting.push_back(waiter);
        std::optional<std::chrono::milliseconds> bound;
        if (timeouts.queued.count() > 0)
            bound = timeouts.queued;
        // The smaller limit wins: 20 s for queueing and 15 s in total give 15 s. With neither set,
        // the wait ends only by a grant or a cancellation.
        if (timeouts.total.count() > 0)
            bound = bound ? std::min(*bound, timeouts.total) : timeouts.total;
        QTimer expiry;
        if (bound) {
            expiry.setSingleShot(true);
            connect(&expiry, &QTimer::timeout, this, [this, waiter] {
                waiter->expired = true;
                wake(waiter);
            });
            expiry.start(*bound);
        }
        co_await WaitFor{waiter.get()};
        expiry.stop();
        // A grant outranks an expiry that came just after it, since the connection is already this
        // request's and must be used or released. After a refusal no connection is held, so
        // Release is not yet in place.
        if (!waiter->granted) {
            auto& queue = _hosts[origin].waiting;
            queue.erase(std::remove(queue.begin(), queue.end(), waiter), queue.end());
            --_inFlight;
            if (waiter->cancelled)
                throw HttpError(HttpErrorKind::Cancelled, std::nullopt, messageFor(HttpErrorKind::Cancelled, 0),
                                std::move(sent), QString());
            // Every connection stayed taken by requests the server has not finished.
            throw HttpError(HttpErrorKind::ReceiveTimeout, std::nullopt, texts::network::busy, std::move(sent),
                            QString());
        }
    }
    // Gives the connection back on every way out from here, exceptions included. Being declared
    // before the reply, it is destroyed after it, so the reply is already marked for deletion when
    // the next request is woken.
    struct Release {
        HttpClient* client;
        QString origin;
        ~Release() { client->releaseConnection(origin); }
    } release{this, origin};

    std::optional<std::chrono::milliseconds> ceiling;
    // With a total of 30 s and 12 s spent queueing, 18 s remain for the transfer.
    if (timeouts.total.count() > 0)
        ceiling = timeouts.total - std::chrono::milliseconds(age.elapsed());
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        bodiless ? _nam.sendCustomRequest(netRequest, request.method)
                 : _nam.sendCustomRequest(netRequest, request.method, payload));
    // The reply is the parent of both watchers, so they need no deletion here and can be
    // questioned until it goes.
    auto* watch = new PhaseWatch(reply.get(), timeouts, payload.size(), ceiling);
    auto* limits = new ReplyLimits(reply.get(), kMaxBodyBytes);
    co_await qCoro(reply.get()).waitForFinished();
    --_inFlight;

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString detail = error == QNetworkReply::NoError ? QString() : reply->errorString();

    // The helpers are asked before Qt's own error: they stop a reply with abort(), which Qt
    // reports as cancelled, so testing transportKind first would turn a timeout or a refused
    // redirect into Cancelled.
    if (const auto redirect = limits->refusedRedirect()) {
        const auto& [status, target] = *redirect;
        throw HttpError(HttpErrorKind::BadResponse, HttpResponse{status, nullptr},
                        texts::network::redirected(target.host()), std::move(sent),
                        target.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    }
    if (limits->bodyTooLarge())
        throw HttpError(HttpErrorKind::ResponseTooLarge, std::nullopt, messageFor(HttpErrorKind::ResponseTooLarge, 0),
                        std::move(sent), detail);
    if (const auto kind = watch->expired())
        throw HttpError(*kind, std::nullopt, messageFor(*kind, 0), std::move(sent), detail);
    if (const auto kind = transportKind(error))
        throw HttpError(*kind, std::nullopt, messageFor(*kind, 0), std::move(sent), detail);
    if (!statusAttr.isValid())
        throw HttpError(HttpErrorKind::Unknown, std::nullopt, messageFor(HttpErrorKind::Unknown, 0), std::move(sent),
                        detail);

    HttpResponse response{statusAttr.toInt(),
                          parseBody(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll())};
    if (response.status < 200 || response.status > 299) {
        // Copied first, because the response is moved from in the same call that needs the status.
        const int status = response.status;
        throw HttpError(HttpErrorKind::BadResponse, std::move(response), messageFor(HttpErrorKind::BadResponse, status),
                        std::move(sent), detail);
    }
    co_return response;
}

// Passes the connection to the longest waiter, or lowers the count when nobody waits. With all
// connections busy and two requests waiting, the first two releases leave the count unchanged and
// the third lowers it by one. An expired waiter is dropped and the next one tried.
void HttpClient::releaseConnection(const QString& origin)
{
    Host& host = _hosts[origin];
    if (host.waiting.empty()) {
        --host.busy;
        return;
    }
    // Handed on as it is: the count stays.
    const auto waiter = host.waiting.front();
    host.waiting.pop_front();
    if (waiter->expired) { // it gives up on its own, next in the event loop
        releaseConnection(origin);
        return;
    }
    waiter->granted = true;
    wake(waiter);
}

void HttpClient::wake(const std::shared_ptr<Waiter>& waiter)
{
    // Later, not inside the finishing request's teardown; once.
    QMetaObject::invokeMethod(
        this,
        [waiter] {
            // Taking the handle out leaves it empty, so a second wake, such as a cancellation
            // after an expiry, does nothing instead of resuming the coroutine twice.
            if (auto handle = std::exchange(waiter->handle, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void HttpClient::cancelAll()
{
    // Queues are emptied before replies are aborted; otherwise each aborted reply would hand its
    // connection to a waiter and start a new request. Waking is deferred, so no waiter runs while
    // the queues are being walked.
    for (auto& [origin, host] : _hosts) {
        for (const auto& waiter : host.waiting) {
            waiter->cancelled = true;
            wake(waiter);
        }
        host.waiting.clear();
    }
    // Running replies are found as children of the access manager, and their abort reaches callers
    // as Cancelled.
    for (QNetworkReply* reply : _nam.findChildren<QNetworkReply*>())
        if (reply->isRunning())
            reply->abort();
}

} // namespace vexa
