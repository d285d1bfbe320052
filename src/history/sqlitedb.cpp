/*
 * Wraps one SQLite connection: result codes that signal failure become a thrown SqlError, and
 * prepared statements are cached for reuse. SqlDb::Query lends a cached statement to a SqlQuery,
 * which is bound left to right, stepped with Row or Run, and readied for its next user when it is
 * destroyed. Two live queries on the same sql pointer would share one statement and its bindings,
 * so the first must go before the second starts.
 */
#include "history/sqlitedb.h"

SqlQuery::~SqlQuery() {
    // The reset repeats the error of a failed step; it is ignored because Row has already thrown
    // it.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

SqlQuery &SqlQuery::Bind(std::int64_t v) {
    int rc = sqlite3_bind_int64(stmt, next++, v);
    if (rc != SQLITE_OK)
        db.Throw(rc);
    return *this;
}

SqlQuery &SqlQuery::Bind(std::string_view v) {
    // SQLITE_TRANSIENT: the caller's buffer may go before the statement runs.
    int rc = sqlite3_bind_text64(stmt, next++, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        db.Throw(rc);
    return *this;
}

bool SqlQuery::Row() {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        db.Throw(rc);
    return false;
}

void SqlQuery::Run() {
    while (Row()) {
    }
}

std::string SqlQuery::Text(int col) const {
    // Bytes as stored: a text that is not valid UTF-8 comes back unchanged.
    const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt, col));
    int n = sqlite3_column_bytes(stmt, col);
    return p ? std::string(p, std::size_t(n)) : std::string();
}

void SqlDb::Open(const std::string &path) {
    Close();
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, and it owns the message, so the text is copied
        // before Close.
        SqlError e{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        Close();
        throw e;
    }
    sqlite3_extended_result_codes(db, 1);
}

void SqlDb::Close() {
    for (auto &[sql, stmt] : stmts)
        sqlite3_finalize(stmt);
    stmts.clear();
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
}

void SqlDb::Exec(const char *sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Throw(rc);
}

SqlQuery SqlDb::Query(const char *sql) {
    // The key is the pointer, not the characters: the text has to stay at its address while the
    // connection lives.
    sqlite3_stmt *&stmt = stmts[sql];
    if (!stmt) {
        int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            stmts.erase(sql);
            Throw(rc);
        }
    }
    return SqlQuery(*this, stmt);
}

void SqlDb::Throw(int code) const {
    throw SqlError{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

SqlTx::SqlTx(SqlDb &db, Kind kind) : db(db) {
    db.Exec(kind == WRITE ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqlTx::~SqlTx() {
    if (open)
        try {
            db.Exec("ROLLBACK");
        } catch (const SqlError &) {
            // A failed statement may have ended the transaction already.
        }
}

void SqlTx::Commit() {
    db.Exec("COMMIT");
    // Reached only if COMMIT did not throw; otherwise the destructor still tries a rollback.
    open = false;
}
