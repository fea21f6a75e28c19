#pragma once

#include "services/db/SqliteDatabase.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace vexa {

// The client's local database "vexa_client.db": settings, cached attempts and results, the
// exam-list cache and the outgoing queues. One connection, opened on first use and kept.
class AppDatabase {
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr const char* kFileName = "vexa_client.db";

    static AppDatabase& instance();

    // The per-user application-support folder, unless a test or tool set another one before the
    // singleton's first use.
    static QString dataDirectory();
    static void setDataDirectory(const QString& directory);

    // A database in `directory` (tests and tools; the application uses instance()).
    explicit AppDatabase(QString directory);
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    QString filePath() const;

    // Opens, creates or upgrades the file on first use; throws DatabaseError.
    QCoro::Task<SqliteDatabase*> database();

    QCoro::Task<std::optional<QString>> getSetting(QString key);
    QCoro::Task<> setSetting(QString key, QString value);
    QCoro::Task<> deleteSetting(QString key);

private:
    SqliteDatabase& open();
    static void _createSettingsTable(SqliteDatabase& db);
    static void createSchema(SqliteDatabase& db);
    static void upgradeSchema(SqliteDatabase& db, int oldVersion);

    QString _directory;
    std::unique_ptr<SqliteDatabase> _db;
};

} // namespace vexa
