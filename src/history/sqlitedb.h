#pragma once
// A thin layer over the SQLite C library for the history store: one connection, its
// prepared statements kept for the connection's life, every value bound (no text is
// ever built into SQL). Failures throw SqlError inside the store only; its public
// operations catch them and answer 1/0.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct SqlError {
    int code;           // the extended result code
    std::string detail; // sqlite3_errmsg at the time
};

class SqlDb;

// A cached statement in use: bindings in order from 1, stepped row by row, reset and
// cleared when the object goes so that no read lock outlives the query.
class SqlQuery {
public:
    SqlQuery(SqlDb &db, sqlite3_stmt *stmt) : db(db), stmt(stmt) {}
    ~SqlQuery();
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    SqlQuery &Bind(std::int64_t v);
    SqlQuery &Bind(std::string_view v);
    // True with a row to read, false when done.
    bool Row();
    // Steps to the end, for statements that return nothing.
    void Run();
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt, col); }
    std::string Text(int col) const;

private:
    SqlDb &db;
    sqlite3_stmt *stmt;
    int next = 1;
};

class SqlDb {
public:
    SqlDb() = default;
    ~SqlDb() { Close(); }
    SqlDb(const SqlDb &) = delete;
    SqlDb &operator=(const SqlDb &) = delete;

    // Opens path for reading and writing (never creating it). Throws on failure.
    void Open(const std::string &path);
    void Close();
    bool IsOpen() const { return db != nullptr; }
    // True when the file could only be opened for reading.
    bool ReadOnly() const { return db && sqlite3_db_readonly(db, "main") == 1; }

    // Statements without values (schema, pragmas); sql is fixed text of ours.
    void Exec(const char *sql);
    // sql must be fixed text of ours; the statement is prepared once per connection.
    SqlQuery Query(const char *sql);
    std::int64_t LastId() const { return sqlite3_last_insert_rowid(db); }
    int Changes() const { return sqlite3_changes(db); }
    void BusyTimeout(int ms) { sqlite3_busy_timeout(db, ms); }
    [[noreturn]] void Throw(int code) const;

private:
    sqlite3 *db = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> stmts;
};

// BEGIN IMMEDIATE (the write lock taken at the start, so that a busy store fails before
// anything is done) or a plain BEGIN for a consistent read; rolled back unless committed.
class SqlTx {
public:
    enum Kind { READ, WRITE };
    SqlTx(SqlDb &db, Kind kind);
    ~SqlTx();
    SqlTx(const SqlTx &) = delete;
    SqlTx &operator=(const SqlTx &) = delete;
    void Commit();

private:
    SqlDb &db;
    bool open = true;
};
