/*
 * Keeps request headers as an ordered list and turns a failed request into an exception that
 * carries its own text. Every header enters through set(), which lets the other header methods
 * count on one entry per name. HttpError builds its text once, at construction, from the parts it
 * has stored.
 */
#include "services/HttpTypes.h"

namespace vexa {

namespace {
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QByteArray, QByteArray>> entries)
{
    // A name repeated in the list keeps its last value: Accept: a, then accept: b, leaves only
    // accept: b.
    for (const auto& [name, value] : entries)
        set(name, value);
}

void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    remove(name);
    _entries.append({name, value});
}

std::optional<QByteArray> HttpHeaders::get(const QByteArray& name) const
{
    // The first match is the only one, since set() removes namesakes before appending.
    for (const auto& [n, v] : _entries)
        if (sameName(n, name))
            return v;
    return std::nullopt;
}

void HttpHeaders::remove(const QByteArray& name)
{
    _entries.removeIf([&](const auto& entry) { return sameName(entry.first, name); });
}

void HttpHeaders::merge(const HttpHeaders& other)
{
    for (const auto& [name, value] : other._entries)
        set(name, value);
}

QList<QByteArray> HttpHeaders::names() const
{
    QList<QByteArray> out;
    for (const auto& entry : _entries)
        out.append(entry.first);
    return out;
}

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::ConnectionTimeout:
        return QStringLiteral("connection time-out");
    case HttpErrorKind::SendTimeout:
        return QStringLiteral("send time-out");
    case HttpErrorKind::ReceiveTimeout:
        return QStringLiteral("receive time-out");
    case HttpErrorKind::BadCertificate:
        return QStringLiteral("bad certificate");
    case HttpErrorKind::BadResponse:
        return QStringLiteral("bad response");
    case HttpErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case HttpErrorKind::ConnectionError:
        return QStringLiteral("connection error");
    case HttpErrorKind::ResponseTooLarge:
        return QStringLiteral("response too large");
    case HttpErrorKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// _what must stay the last member declared: toString() reads the other members, and the parameters
// are already moved from.
HttpError::HttpError(HttpErrorKind kind, std::optional<HttpResponse> response, QString message, SentRequest request,
                     QString detail)
    : _kind(kind)
    , _response(std::move(response))
    , _message(std::move(message))
    , _request(std::move(request))
    , _detail(std::move(detail))
    , _what(toString().toUtf8())
{
}

std::optional<QString> HttpError::serverMessage() const
{
    if (!_response || !_response->body.is_object())
        return std::nullopt;
    const auto it = _response->body.find("message");
    // The type check comes before get, which throws on a number or null.
    if (it == _response->body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString HttpError::toString() const
{
    QString text = QStringLiteral("HttpError [%1]").arg(httpErrorKindName(_kind));
    if (_response)
        text += QStringLiteral(" status %1").arg(_response->status);
    // One arg() call fills all three places in a single pass, so a %2 inside the message or a %20
    // in the URI is not taken for a placeholder.
    text += QStringLiteral(": %1 (%2 %3)").arg(_message, QString::fromLatin1(_request.method), _request.uri);
    if (!_detail.isEmpty())
        text += QStringLiteral(" - ") + _detail;
    return text;
}

} // namespace vexa
