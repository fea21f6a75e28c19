#include "services/db/AppDatabase.h"

#include "services/CoreWiring.h"
#include "services/db/DbTimestamp.h"

#include <QDir>

namespace vexa {

AppDatabase& AppDatabase::instance()
{
    static AppDatabase db(core::wiring().dataFolder);
    return db;
}

AppDatabase::AppDatabase(QString directory)
    : _directory(std::move(directory))
{
}

QString AppDatabase::filePath() const
{
    return QDir(_directory).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<SqliteDatabase*> AppDatabase::database()
{
    co_return &open();
}

SqliteDatabase& AppDatabase::open()
{
    // Opening is synchronous on the UI loop, so callers that start together all get this handle.
    if (_db)
        return *_db;
    if (_directory.isEmpty())
        throw DatabaseError(filePath(), QStringLiteral("folder data aplikasi tidak diketahui"));
    if (!QDir().mkpath(_directory))
        throw DatabaseError(filePath(), QStringLiteral("folder %1 tidak dapat dibuat").arg(_directory));

    auto db = std::make_unique<SqliteDatabase>(filePath());
    const int version = db->userVersion();
    if (version == 0) {
        db->transaction([&] {
            createSchema(*db);
            db->setUserVersion(kSchemaVersion);
        });
    } else if (version < kSchemaVersion) {
        db->transaction([&] {
            upgradeSchema(*db, version);
            db->setUserVersion(kSchemaVersion);
        });
    }
    // A file from a newer client keeps its version: its tables are a superset of ours.
    createAddedTables(*db);
    _db = std::move(db);
    return *_db;
}

void AppDatabase::_createSettingsTable(SqliteDatabase& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS app_settings ("
            "key TEXT PRIMARY KEY, "
            "value TEXT, "
            "updated_at TEXT NOT NULL)");
}

void AppDatabase::createSchema(SqliteDatabase& db)
{
    _createSettingsTable(db);
    db.exec("CREATE TABLE exam_attempts ("
            "quiz_id INTEGER PRIMARY KEY, "
            "student_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE exam_results ("
            "quiz_id INTEGER PRIMARY KEY, "
            "student_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE exam_list_cache ("
            "student_id INTEGER PRIMARY KEY, "
            "payload TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE answer_queue ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "quiz_id INTEGER NOT NULL, "
            "question_id INTEGER NOT NULL, "
            "encrypted_answer TEXT, "
            "created_at TEXT NOT NULL, "
            "UNIQUE(quiz_id, question_id))");
    db.exec("CREATE TABLE violation_queue ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "quiz_id INTEGER NOT NULL, "
            "type TEXT NOT NULL, "
            "occurred_at TEXT NOT NULL, "
            "meta TEXT)");
    db.exec("CREATE TABLE pending_submits ("
            "quiz_id INTEGER PRIMARY KEY, "
            "requested_at TEXT NOT NULL)");
}

void AppDatabase::createAddedTables(SqliteDatabase& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS refused_answers ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "quiz_id INTEGER NOT NULL, "
            "question_id INTEGER NOT NULL, "
            "encrypted_answer TEXT, "
            "status INTEGER NOT NULL, "
            "message TEXT, "
            "refused_at TEXT NOT NULL)");
}

void AppDatabase::upgradeSchema(SqliteDatabase& db, int oldVersion)
{
    if (oldVersion < 2)
        _createSettingsTable(db);
}

QCoro::Task<std::optional<QString>> AppDatabase::getSetting(QString key)
{
    SqliteDatabase* db = co_await database();
    SqliteStatement st(*db, "SELECT value FROM app_settings WHERE key = ?");
    st.bind(1, key);
    if (!st.step())
        co_return std::nullopt;
    co_return st.columnText(0);
}

QCoro::Task<> AppDatabase::setSetting(QString key, QString value)
{
    SqliteDatabase* db = co_await database();
    SqliteStatement st(*db, "INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES (?, ?, ?)");
    st.bind(1, key).bind(2, value).bind(3, dbTimestampNow());
    st.run();
}

QCoro::Task<> AppDatabase::deleteSetting(QString key)
{
    SqliteDatabase* db = co_await database();
    SqliteStatement st(*db, "DELETE FROM app_settings WHERE key = ?");
    st.bind(1, key);
    st.run();
}

} // namespace vexa
