/*
 * Wraps the SQLite C API so that failures surface as DatabaseError. A Statement prepares the SQL
 * and binds its values on construction, step() moves it row by row, and its destructor finalizes
 * it. Row reads the columns of the row the statement currently stands on. Error texts come from
 * the connection, so they have to be fetched before another call on it replaces them.
 */
#include "Database.h"

namespace vexa::server {

Database::Database(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The message belongs to
        // it, so it is copied before the close.
        const std::string message = _db ? sqlite3_errmsg(_db) : "out of memory";
        sqlite3_close(_db);
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    // Wait up to 5 seconds for another connection's lock before giving up with a busy error.
    sqlite3_busy_timeout(_db, 5000);
    // Foreign key enforcement is a per-connection setting in SQLite, so it has to be switched on
    // at each open.
    executeScript("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
}

Database::~Database()
{
    sqlite3_close(_db);
}

void Database::fail(const std::string& what) const
{
    throw DatabaseError(what + ": " + sqlite3_errmsg(_db));
}

void Database::execute(const std::string& sql, const std::vector<SqlValue>& params)
{
    Statement stmt(*this, sql, params);
    // Steps to the end so that the statement runs to completion; rows it may return are dropped.
    while (stmt.step()) {
    }
}

void Database::executeScript(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        // SQLite allocated this text, so it is freed here, after the copy and before the throw.
        sqlite3_free(error);
        throw DatabaseError("script failed: " + message);
    }
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(_db);
}

int Database::changes() const
{
    return sqlite3_changes(_db);
}

Database::Statement::Statement(Database& db, const std::string& sql, const std::vector<SqlValue>& params)
    : _db(db)
{
    // Compiles only the first statement in the text; scripts with several go through
    // executeScript.
    if (sqlite3_prepare_v2(db._db, sql.c_str(), static_cast<int>(sql.size()), &_stmt, nullptr) != SQLITE_OK)
        db.fail("prepare failed");
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] binds to index 1.
        const int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        // The lambda is compiled once for each alternative of SqlValue, with text as the final
        // else. SQLITE_TRANSIENT makes SQLite copy the text, so params need not outlive the
        // constructor.
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    rc = sqlite3_bind_null(_stmt, index);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    rc = sqlite3_bind_int64(_stmt, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    rc = sqlite3_bind_double(_stmt, index, v);
                else
                    rc = sqlite3_bind_text(_stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            },
            params[i]);
        if (rc != SQLITE_OK) {
            // A constructor that throws does not get its destructor run, so the statement is
            // released by hand.
            sqlite3_finalize(_stmt);
            _stmt = nullptr;
            db.fail("bind failed");
        }
    }
}

Database::Statement::~Statement()
{
    sqlite3_finalize(_stmt);
}

bool Database::Statement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail() does not return, so no return value is needed here.
    _db.fail("step failed");
}

std::int64_t Database::Row::integer(int column) const
{
    // A NULL column reads as 0 here and as 0.0 in real(); use the opt variants where that
    // difference matters.
    return sqlite3_column_int64(_stmt, column);
}

double Database::Row::real(int column) const
{
    return sqlite3_column_double(_stmt, column);
}

std::string Database::Row::text(int column) const
{
    const auto* data = sqlite3_column_text(_stmt, column);
    // The text is fetched before its size, so the byte count refers to the UTF-8 form. Passing the
    // size keeps embedded zero bytes, and NULL becomes an empty string.
    return data ? std::string(reinterpret_cast<const char*>(data), sqlite3_column_bytes(_stmt, column)) : std::string();
}

bool Database::Row::isNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

std::optional<std::int64_t> Database::Row::optInteger(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(integer(column));
}

std::optional<double> Database::Row::optReal(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(real(column));
}

std::optional<std::string> Database::Row::optText(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(text(column));
}

} // namespace vexa::server
