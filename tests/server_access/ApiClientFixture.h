#pragma once

#include "base/AppConfig.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/ApiClient.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"
#include "support/TempDataDir.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace vexa::test {

// A fresh ApiClient over a real database file in a temporary folder and an in-memory secure
// store; the process-wide active address is put back to the default around each test.
class ApiClientFixture : public ::testing::Test {
public:
    // The client and what it stands on; a table of cases builds one per case.
    struct Parts {
        Parts() { AppConfig::setActiveBaseUrl(QString()); }
        ~Parts()
        {
            // Test servers stop faster when no kept-alive connection waits on them.
            api.http().dropIdleConnections();
            AppConfig::setActiveBaseUrl(QString());
        }

        TempDataDir dir;
        AppDatabase database{dir.path()};
        std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
        SecureStorageService storage{store};
        HttpTimeouts timeouts{std::chrono::milliseconds(1500), std::chrono::milliseconds(1500),
                              std::chrono::milliseconds(1500)};
        HttpTimeouts probeTimeouts{std::chrono::milliseconds(1500), std::chrono::milliseconds(0),
                                   std::chrono::milliseconds(1500)};
        ApiClient api{database, storage, timeouts, probeTimeouts};
    };

protected:
    Parts parts;
    TempDataDir& dir = parts.dir;
    AppDatabase& database = parts.database;
    std::shared_ptr<MemorySecureStore>& store = parts.store;
    SecureStorageService& storage = parts.storage;
    HttpTimeouts& timeouts = parts.timeouts;
    HttpTimeouts& probeTimeouts = parts.probeTimeouts;
    ApiClient& api = parts.api;
};

// Collects console lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        lines().clear();
        _previous = qInstallMessageHandler(&ConsoleCapture::handler);
    }
    ~ConsoleCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; }
    QtMessageHandler _previous = nullptr;
};

} // namespace vexa::test
