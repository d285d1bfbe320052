#include "history/histschema.h"

#include <iterator>
#include <string>

namespace {
// Version 1. A message has parties: the sender of a received one, or each recipient of
// a sent one, with the names, address and state of that moment; peer gives a
// conversation its key (the same person in any ASCII letter case). party.time repeats
// the message's time so that a peer's page is read from one index. The search index
// keeps no text (content=''); its rowid is the message id.
const char *const SCHEMA_1 = R"(
CREATE TABLE message (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time INTEGER NOT NULL,
    direction INTEGER NOT NULL CHECK (direction IN (0, 1)),
    packet_no INTEGER NOT NULL,
    text TEXT NOT NULL,
    flags INTEGER NOT NULL,
    state INTEGER NOT NULL CHECK (state BETWEEN 0 AND 5),
    closed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX message_time ON message (time, id);
CREATE INDEX message_unread ON message (time, id) WHERE direction = 0 AND state = 0 AND closed = 0;
CREATE TABLE peer (
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL COLLATE NOCASE,
    host TEXT NOT NULL COLLATE NOCASE,
    UNIQUE (user, host)
);
CREATE TABLE party (
    message_id INTEGER NOT NULL REFERENCES message (id),
    ord INTEGER NOT NULL,
    peer_id INTEGER NOT NULL REFERENCES peer (id),
    user TEXT NOT NULL,
    host TEXT NOT NULL,
    nick TEXT NOT NULL,
    grp TEXT NOT NULL,
    addr INTEGER NOT NULL,
    port INTEGER NOT NULL,
    state INTEGER NOT NULL CHECK (state BETWEEN 0 AND 5),
    time INTEGER NOT NULL,
    PRIMARY KEY (message_id, ord)
) WITHOUT ROWID;
CREATE INDEX party_peer ON party (peer_id, time, message_id);
CREATE INDEX party_queued ON party (message_id) WHERE state = 5;
CREATE TABLE attachment (
    message_id INTEGER NOT NULL REFERENCES message (id),
    ord INTEGER NOT NULL,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    kind INTEGER NOT NULL CHECK (kind IN (0, 1)),
    file_id INTEGER NOT NULL,
    path TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (message_id, ord)
) WITHOUT ROWID;
CREATE VIRTUAL TABLE search USING fts5 (
    body, names, content = '', tokenize = 'unicode61 remove_diacritics 2'
);
)";

// Version 2. A recipient keeps the name it was sent to as the sender gave it (a script's
// address), so that the delivery of a queued message names it as the caller did; an
// attachment of a queued message whose file was gone when it went out is marked.
const char *const SCHEMA_2 = R"(
ALTER TABLE party ADD COLUMN named TEXT NOT NULL DEFAULT '';
ALTER TABLE attachment ADD COLUMN gone INTEGER NOT NULL DEFAULT 0;
)";

// MIGRATIONS[v] brings version v to v + 1; later versions append their steps here.
const char *const MIGRATIONS[] = {SCHEMA_1, SCHEMA_2};
static_assert(std::size(MIGRATIONS) == HIST_SCHEMA_VERSION);

int UserVersion(SqlDb &db) {
    SqlQuery q = db.Query("PRAGMA user_version");
    return q.Row() ? int(q.Int(0)) : 0;
}

bool HasTables(SqlDb &db) {
    SqlQuery q = db.Query("SELECT count(*) FROM sqlite_schema");
    return q.Row() && q.Int(0) > 0;
}

// user_version cannot take a bound value; the number is ours.
void SetVersion(SqlDb &db, int version) {
    std::string sql = "PRAGMA user_version = " + std::to_string(version);
    db.Exec(sql.c_str());
}
} // namespace

SchemaCheck InspectSchema(SqlDb &db) {
    int version = UserVersion(db);
    if (version > HIST_SCHEMA_VERSION)
        return SchemaCheck::Newer;
    if (version == 0 && HasTables(db))
        return SchemaCheck::Alien;
    return SchemaCheck::Ready;
}

SchemaCheck MigrateSchema(SqlDb &db) {
    for (;;) {
        if (SchemaCheck check = InspectSchema(db); check != SchemaCheck::Ready)
            return check;
        int version = UserVersion(db);
        if (version == HIST_SCHEMA_VERSION)
            return SchemaCheck::Ready;
        SqlTx tx(db, SqlTx::WRITE);
        // Another copy may have moved it on while we waited for the lock.
        if (UserVersion(db) != version)
            continue;
        db.Exec(MIGRATIONS[version]);
        SetVersion(db, version + 1);
        tx.Commit();
    }
}
