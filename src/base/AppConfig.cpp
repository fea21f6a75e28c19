/*
 * Turns a typed server address into one canonical base URL and derives the root, the display form
 * and the cloud check from it. These go through normalizeUrl(), so they agree on scheme and path
 * however the address was typed. The active URL and the refused preset live for the whole process
 * in function-local statics.
 */
#include "base/AppConfig.h"

#include "vexa/BuildSettings.h"

#include <QRegularExpression>
#include <QUrl>

namespace vexa {

namespace {
constexpr QLatin1String kApiSuffix("/api/vexa");
constexpr QLatin1String kVexaSuffix("/vexa");
} // namespace

QString& AppConfig::_activeBaseUrl()
{
    // Built on first use, so the default URL holds until setActiveBaseUrl() replaces it.
    static QString active = defaultBaseUrl();
    return active;
}

QString& AppConfig::_refusedPreset()
{
    static QString refused;
    return refused;
}

QString AppConfig::defaultBaseUrl()
{
    return QStringLiteral("https://") + QString::fromUtf8(build::kDefaultServerHost) + kApiSuffix;
}

QString AppConfig::cloudDomain()
{
    return QString::fromUtf8(build::kCloudDomain).toLower();
}

QString AppConfig::normalizeUrl(const QString& input)
{
    QString text = input.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        return defaultBaseUrl();

    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"))) {
        static const QRegularExpression ipv4Start(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}"));
        const bool local = text.contains(QLatin1String("127.0.0.1")) || text.contains(QLatin1String("localhost")) ||
                           ipv4Start.match(text).hasMatch();
        text.prepend(local ? QStringLiteral("http://") : QStringLiteral("https://"));
    }

    // A path ending in "/vexa" stays, "/api" gains "/vexa", and anything else gains "/api/vexa".
    // Normalizing a result again therefore changes nothing.
    if (text.endsWith(kVexaSuffix))
        return text;
    if (text.endsWith(QLatin1String("/api")))
        return text + kVexaSuffix;
    return text + kApiSuffix;
}

QString AppConfig::serverRoot(const QString& input)
{
    const QString normalized = normalizeUrl(input);
    // An address typed as ".../vexa" without "/api" keeps the host part as its root rather than
    // losing four characters of the host to a blind cut.
    if (normalized.endsWith(kApiSuffix))
        return normalized.left(normalized.size() - kApiSuffix.size());
    return normalized.left(normalized.size() - kVexaSuffix.size());
}

QString AppConfig::displayAddress(const QString& input)
{
    const QString root = serverRoot(input);
    if (root.startsWith(QLatin1String("http://")))
        return root.mid(7);
    return root;
}

bool AppConfig::isCloudHost(const QString& input)
{
    const QUrl url(normalizeUrl(input), QUrl::TolerantMode);
    QString host = url.isValid() ? url.host().toLower() : QString();
    // "pelagon.id." names the same host as "pelagon.id" to every resolver.
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty())
        return false;
    const QString domain = cloudDomain();
    // The added dot admits subdomains but not a longer name with the same ending: for
    // "example.org", "a.example.org" matches and "myexample.org" does not.
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

void AppConfig::setActiveBaseUrl(const QString& input)
{
    _activeBaseUrl() = normalizeUrl(input);
}

QString AppConfig::activeBaseUrl()
{
    return _activeBaseUrl();
}

void AppConfig::setRefusedPreset(const QString& input)
{
    // Only trimmed, not normalized, so the preset is shown as it was entered.
    _refusedPreset() = input.trimmed();
}

QString AppConfig::refusedPreset()
{
    return _refusedPreset();
}

} // namespace vexa
