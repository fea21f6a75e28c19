#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace vexa {

// A database that cannot be opened, created or upgraded, or a statement that fails. The message
// names the file and SQLite's reason.
class DatabaseError : public std::runtime_error {
public:
    // `code`: SQLite's extended result code, 0 when the failure is not SQLite's (a folder that
    // cannot be created).
    DatabaseError(const QString& filePath, const QString& reason, int code = 0);
    const QString& filePath() const { return _filePath; }
    const QString& reason() const { return _reason; }
    int code() const { return _code; }

private:
    QString _filePath;
    QString _reason;
    int _code = 0;
};

class SqliteDatabase;

// One prepared statement. Values are always bound, never spliced into the SQL text.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, const std::optional<QString>& value);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bindNull(int index);

    // True while a row is available; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    // Columns are numbered from 0.
    std::optional<QString> columnText(int column) const;
    std::int64_t columnInt64(int column) const;
    bool columnIsNull(int column) const;

private:
    void check(int rc, const char* what);

    SqliteDatabase& _db;
    sqlite3_stmt* _stmt = nullptr;
};

// The one open connection: WAL journal with synchronous=FULL, so a write is on disk when its
// statement returns. Used by one thread at a time (AppDatabase's storage thread).
class SqliteDatabase {
public:
    // Opens (creating if needed) the file; throws DatabaseError when it is not a usable database.
    explicit SqliteDatabase(const QString& filePath);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    const QString& filePath() const { return _filePath; }
    sqlite3* handle() const { return _db; }

    void exec(const char* sql);
    int userVersion();
    void setUserVersion(int version);
    // The row id of the last INSERT on this connection.
    std::int64_t lastInsertRowId() const;

    // Runs `body` inside BEGIN IMMEDIATE / COMMIT; rolls back when it or the commit throws (a
    // commit refused by a full disk may leave the transaction open, and every later BEGIN would
    // fail on it).
    template <typename F>
    void transaction(F&& body)
    {
        exec("BEGIN IMMEDIATE");
        try {
            body();
            exec("COMMIT");
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    [[noreturn]] void fail(const QString& what) const;

private:
    void rollbackQuietly() noexcept;

    QString _filePath;
    sqlite3* _db = nullptr;
};

} // namespace vexa
