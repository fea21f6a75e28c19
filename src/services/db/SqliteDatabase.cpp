/*
 * Keeps one SQLite connection and the prepared statements that run on it, and turns SQLite's error
 * codes into DatabaseError. A statement holds a reference to its database and reports through that
 * database's fail(), which reads the connection's latest error. Each statement must be destroyed
 * before its database, as sqlite3_close refuses while one is unfinalised. To reuse a statement,
 * call reset() before binding again: SQLite rejects a bind after a step.
 */
#include "services/db/SqliteDatabase.h"

#include <QDebug>
#include <QFile>
#include <sqlite3.h>

namespace vexa {

DatabaseError::DatabaseError(const QString& filePath, const QString& reason, int code)
    : std::runtime_error(
          QStringLiteral("Basis data lokal %1 tidak dapat digunakan: %2").arg(filePath, reason).toStdString())
    , _filePath(filePath)
    , _reason(reason)
    , _code(code)
{
}

SqliteDatabase::SqliteDatabase(const QString& filePath)
    : _filePath(filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    const int rc = sqlite3_open_v2(path.constData(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and must be
        // closed; it is null only when SQLite could not allocate one.
        const QString reason = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(_db);
        _db = nullptr;
        throw DatabaseError(filePath, reason, rc);
    }
    try {
        // The first read of the header tells a foreign file apart ("file is not a database").
        exec("PRAGMA busy_timeout = 5000");
        userVersion();
        QString mode;
        {
            // The inner block finalises this statement before the connection is used further or
            // closed in the catch below.
            SqliteStatement wal(*this, "PRAGMA journal_mode = WAL");
            if (wal.step())
                mode = wal.columnText(0).value_or(QString()).toLower();
        }
        // SQLite answers with the mode it kept. A rollback journal with synchronous=FULL is still
        // durable, only slower; no journal at all is not.
        if (mode == QLatin1String("off") || mode == QLatin1String("memory"))
            throw DatabaseError(filePath, QStringLiteral("journal mode %1 tidak tahan mati listrik").arg(mode));
        // An empty mode, when no row came back, also ends up here and only warns.
        if (mode != QLatin1String("wal"))
            qWarning().noquote() << QStringLiteral("[AppDatabase] %1: journal mode %2, bukan WAL").arg(filePath, mode);
        exec("PRAGMA synchronous = FULL");
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        sqlite3_close(_db);
        _db = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close(_db);
}

void SqliteDatabase::fail(const QString& what) const
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the SQL text stays as
    // it is.
    throw DatabaseError(_filePath, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(_db))),
                        sqlite3_extended_errcode(_db));
}

void SqliteDatabase::exec(const char* sql)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sql));
}

std::int64_t SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(_db);
}

int SqliteDatabase::userVersion()
{
    SqliteStatement st(*this, "PRAGMA user_version");
    return st.step() ? static_cast<int>(st.columnInt64(0)) : 0;
}

void SqliteDatabase::setUserVersion(int version)
{
    // PRAGMA takes no parameters; the value is our own integer, never outside input.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version).toUtf8().constData());
}

void SqliteDatabase::rollbackQuietly() noexcept
{
    // The result is ignored: ROLLBACK fails when SQLite has already ended the transaction itself,
    // and the exception in flight must survive.
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql)
    : _db(db)
{
    // On an error SQLite leaves _stmt null, so throwing from here leaks nothing.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &_stmt, nullptr) != SQLITE_OK)
        db.fail(QString::fromUtf8(sql));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(_stmt);
}

void SqliteStatement::check(int rc, const char* what)
{
    if (rc != SQLITE_OK)
        _db.fail(QString::fromUtf8(what));
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone on return. The length
    // counts bytes: "é" gives 2.
    check(sqlite3_bind_text(_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<QString>& value)
{
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(_stmt, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(_stmt, index), "bind");
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message shows the SQL with its placeholders, not the bound values. fail() never returns,
    // so no return follows.
    _db.fail(QString::fromUtf8(sqlite3_sql(_stmt)));
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    sqlite3_reset(_stmt);
    // sqlite3_reset keeps the bindings; without this, a parameter left unbound next time would
    // reuse its old value.
    sqlite3_clear_bindings(_stmt);
}

std::optional<QString> SqliteStatement::columnText(int column) const
{
    if (sqlite3_column_type(_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    // Text first, then its size: sqlite3_column_text may convert the value, and the byte count
    // must match the converted form. The pointer lasts only until the next step or reset, hence
    // the copy.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(_stmt, column));
}

std::int64_t SqliteStatement::columnInt64(int column) const
{
    // NULL reads as 0 here; columnIsNull() tells the two apart.
    return sqlite3_column_int64(_stmt, column);
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

} // namespace vexa
