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

    // The machine's preset address when the rules refused it (a cloud address): the login screen
    // shows it with the refusal, so the school's IT staff see what is wrong. Empty otherwise.
    static void setRefusedPreset(const QString& input);
    static QString refusedPreset();

private:
    static QString& _activeBaseUrl();
    static QString& _refusedPreset();
};

} // namespace vexa
