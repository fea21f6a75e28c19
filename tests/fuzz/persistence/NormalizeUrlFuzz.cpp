// Any typed address: normalizing never crashes and always yields a canonical base URL whose
// root and display form are consistent with it.
#include "base/AppConfig.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString normalized = vexa::AppConfig::normalizeUrl(input);
    const bool schemed =
        normalized.startsWith(QLatin1String("http://")) || normalized.startsWith(QLatin1String("https://"));
    if (!schemed || !normalized.endsWith(QLatin1String("/vexa")) || normalized.endsWith(QLatin1Char('/')))
        std::abort();
    if (vexa::AppConfig::normalizeUrl(normalized) != normalized)
        std::abort();
    const QString root = vexa::AppConfig::serverRoot(input);
    if (!normalized.startsWith(root))
        std::abort();
    const QString display = vexa::AppConfig::displayAddress(input);
    if (!root.endsWith(display))
        std::abort();
    (void)vexa::AppConfig::isCloudHost(input);
    return 0;
}
