#pragma once

#include <QString>

namespace vexa {

// Server address rules: turns whatever a user types into one canonical base URL, derives the
// server root and a display form, refuses the cloud platform, and keeps the process's active URL.
class AppConfig {
public:
    AppConfig() = delete;

    static QString defaultBaseUrl();
    static QString cloudDomain();

    static QString normalizeUrl(const QString& input);
    static QString serverRoot(const QString& input);
    static QString displayAddress(const QString& input);
    static bool isCloudHost(const QString& input);

    static void setActiveBaseUrl(const QString& input);
    static QString activeBaseUrl();

private:
    static QString& _activeBaseUrl();
};

} // namespace vexa
