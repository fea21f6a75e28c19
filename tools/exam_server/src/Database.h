/*
 * Runs parameterised SQL and hands the result rows to a callback. query() and execute() each build
 * a Statement for the one call, so no prepared statement outlives it. query() gives the callback a
 * Row that views the current result, while execute() discards rows.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vexa::server {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One SQLite connection. Every value reaches SQL as a bound parameter, never spliced into the text.
class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    class Row {
    public:
        explicit Row(sqlite3_stmt* stmt)
            : _stmt(stmt)
        {
        }
        std::int64_t integer(int column) const;
        double real(int column) const;
        std::string text(int column) const;
        std::optional<std::int64_t> optInteger(int column) const;
        std::optional<double> optReal(int column) const;
        std::optional<std::string> optText(int column) const;
        bool isNull(int column) const;

    private:
        // Borrowed from the Statement. A Row kept after the callback returns would read a later
        // row or a finalized statement, so copy values out instead.
        sqlite3_stmt* _stmt;
    };

    // Runs one statement; calls onRow for each result row.
    template <typename F>
    void query(const std::string& sql, const std::vector<SqlValue>& params, F&& onRow)
    {
        // If onRow throws, the exception ends the loop and this object's destructor still
        // finalizes the statement.
        Statement stmt(*this, sql, params);
        while (stmt.step())
            onRow(Row(stmt.handle()));
    }

    void execute(const std::string& sql, const std::vector<SqlValue>& params = {});
    // Runs a script of several statements without parameters (schema).
    void executeScript(const std::string& sql);
    std::int64_t lastInsertId() const;
    int changes() const;

private:
    class Statement {
    public:
        Statement(Database& db, const std::string& sql, const std::vector<SqlValue>& params);
        ~Statement();
        bool step();
        sqlite3_stmt* handle() const { return _stmt; }

    private:
        Database& _db;
        sqlite3_stmt* _stmt = nullptr;
    };

    // Being [[noreturn]] lets value-returning functions end in this call.
    [[noreturn]] void fail(const std::string& what) const;

    sqlite3* _db = nullptr;
};

} // namespace vexa::server
