/*
 * Stores the message history in one SQLite file and reads it back as HistMessage values. Calls
 * that touch messages go through Run, which opens the file on demand through Ready, Connect and
 * Attach, runs the caller's lambda and has Fail report a thrown SqlError. A damaged file is moved
 * aside and the lambda run once more on a new one, so a lambda must bear running twice. Beside the
 * connection, path and newer decide whether opening is tried again, and last decides whether a
 * fault is news.
 */
#include "history/histstore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "history/histschema.h"
#include "history/histsearch.h"
#include "history/sqlitedb.h"
#include "platform/runtimedir.h"

namespace {
// Busy waits run on the GUI thread: long enough for another copy's short write, short
// enough not to freeze the windows for long when something holds the file for good.
constexpr int BUSY_MS = 500;

static_assert((HIST_SEALED | HIST_LOCKED) == 3, "WITHHELD below tests flags & 3");
// The fragments here call the message table m, so a query using them must give it that alias. Of
// the flags only the low two bits count: 0x06 & 3 is 2 and withholds, 0x04 & 3 is 0 and does not.
#define WITHHELD "(m.direction = 0 AND m.state = 0 AND (m.flags & 3) != 0)"
// Collect reads these nine columns by position, so their order and its indexes 0 to 8 change
// together. The text is blanked in SQL, so a withheld one does not reach the HistMessage built
// from them.
#define MESSAGE_COLUMNS                                                                            \
    "m.id, m.time, m.direction, m.packet_no, CASE WHEN " WITHHELD " THEN '' ELSE m.text END, "     \
    "m.flags, m.state, m.closed, " WITHHELD
// These terms repeat the WHERE clause of the partial index message_unread; SQLite can use that
// index only while the query implies the same conditions.
#define UNREAD "m.direction = 0 AND m.state = 0 AND m.closed = 0"
// The unread ones are few beside the rest: read from their own index, each joined to its
// sender (party 0). Left to itself the planner walks the sender's whole history instead.
#define UNREAD_FROM_SENDERS                                                                        \
    "message m INDEXED BY message_unread JOIN party pa ON pa.message_id = m.id AND pa.ord = 0"

HistFault Classify(int code) {
    // The low byte is the primary result code. Extended codes fold into it: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return HistFault::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HistFault::Locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return HistFault::ReadOnly;
    case SQLITE_FULL:
        return HistFault::Full;
    default:
        return HistFault::Failed;
    }
}

HistFault FromErrno(int err) {
    switch (err) {
    case EROFS:
    case EACCES:
    case EPERM:
        return HistFault::ReadOnly;
    case ENOSPC:
    case EDQUOT:
        return HistFault::Full;
    default:
        return HistFault::Failed;
    }
}

// The file itself made first, so that it (and the journal files SQLite gives the same
// mode) is closed to others.
void CreateFile(const std::string &path) {
    // O_EXCL makes an existing file fail with EEXIST, which is accepted and leaves its content and
    // mode alone. The negated errno in the throw tells Fail that the code is not one of SQLite's.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    else if (errno != EEXIST)
        throw SqlError{-errno, path + ": " + std::strerror(errno)};
}

// history.sqlite.damaged-<local time>, its journal beside it under the matching name so
// that the moved copy still opens with every page it had; empty when it cannot move.
std::string MoveAside(const std::string &path) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &t);
    std::string base = path + ".damaged-" + stamp, to = base;
    // A second move within the same second gets the suffix -2, then -3, so that rename does not
    // replace an earlier copy.
    for (int i = 2; access(to.c_str(), F_OK) == 0; i++)
        to = base + "-" + std::to_string(i);
    if (std::rename(path.c_str(), to.c_str()) != 0)
        return {};
    std::rename((path + "-wal").c_str(), (to + "-wal").c_str());
    // The -shm file is only an index of the journal, which SQLite rebuilds; left behind, it would
    // lie beside the new file under its name.
    unlink((path + "-shm").c_str());
    return to;
}

// Restores the connection's usual flush level at the end of the scope, whether Insert returned or
// threw. An exception leaving a destructor would end the program, so none is let out.
struct FlushLevelBack {
    SqlDb &db;
    ~FlushLevelBack() {
        try {
            db.Exec("PRAGMA synchronous = NORMAL");
        } catch (const SqlError &) {
            // A connection closed by the failure gets its level when it is opened again.
        }
    }
};

// Insert numbers ord from 0 without gaps, so an element's index here is the one SetRecipientState
// takes. The fixed order also lets NamesForm rebuild the same text for UnindexRow.
std::vector<HistPeer> LoadPeers(SqlDb &db, std::int64_t id) {
    std::vector<HistPeer> peers;
    SqlQuery q = db.Query("SELECT user, host, nick, grp, addr, port, state, named FROM party "
                          "WHERE message_id = ? ORDER BY ord");
    q.Bind(id);
    while (q.Row())
        peers.push_back(HistPeer{q.Text(0), q.Text(1), q.Text(2), q.Text(3),
                                 std::uint32_t(q.Int(4)), std::uint16_t(q.Int(5)),
                                 HistState(q.Int(6)), q.Text(7)});
    return peers;
}

// Ordered by ord so that an index fits SetFilePath and SetFileGone, and the names come out as they
// were indexed.
std::vector<HistFile> LoadFiles(SqlDb &db, std::int64_t id) {
    std::vector<HistFile> files;
    SqlQuery q = db.Query("SELECT name, size, kind, file_id, path, gone FROM attachment "
                          "WHERE message_id = ? ORDER BY ord");
    q.Bind(id);
    while (q.Row())
        files.push_back(HistFile{q.Text(0), std::uint64_t(q.Int(1)), HistFileKind(q.Int(2)),
                                 std::uint32_t(q.Int(3)), q.Text(4), q.Int(5) != 0});
    return files;
}

// The rows of a query over MESSAGE_COLUMNS, each with its peers and attachments.
std::vector<HistMessage> Collect(SqlDb &db, SqlQuery &q) {
    std::vector<HistMessage> rows;
    while (q.Row()) {
        HistMessage m;
        m.id = q.Int(0);
        m.time = q.Int(1);
        m.dir = HistDir(q.Int(2));
        m.packetNo = q.Int(3);
        m.text = q.Text(4);
        m.flags = unsigned(q.Int(5));
        m.state = HistState(q.Int(6));
        m.closed = q.Int(7) != 0;
        m.withheld = q.Int(8) != 0;
        rows.push_back(std::move(m));
    }
    // The rows are drained before the two further queries for each message begin. The callers hold
    // a read transaction around all of it, so another copy's write cannot come between a message
    // and its peers.
    for (HistMessage &m : rows) {
        m.peers = LoadPeers(db, m.id);
        m.files = LoadFiles(db, m.id);
    }
    return rows;
}

// Runs inside Insert's write transaction, so no other copy can add the same pair between the
// lookup and the insert. The columns compare without ASCII case: Ann@PC and ann@pc share one id,
// and the first spelling stays in peer.
std::int64_t PeerId(SqlDb &db, const std::string &user, const std::string &host) {
    {
        SqlQuery q = db.Query("SELECT id FROM peer WHERE user = ? AND host = ?");
        q.Bind(user).Bind(host);
        if (q.Row())
            return q.Int(0);
    }
    db.Query("INSERT INTO peer (user, host) VALUES (?, ?)").Bind(user).Bind(host).Run();
    return db.LastId();
}

// The rowid is the message id, which Search joins on. Both texts must already have gone through
// SearchForm or NamesForm.
void IndexRow(SqlDb &db, std::int64_t id, const std::string &body, const std::string &names) {
    db.Query("INSERT INTO search (rowid, body, names) VALUES (?, ?, ?)")
        .Bind(id)
        .Bind(body)
        .Bind(names)
        .Run();
}

// The index keeps no text: a row goes by giving the values it was made of once more.
void UnindexRow(SqlDb &db, std::int64_t id, const std::string &body, const std::string &names) {
    // FTS5 takes 'delete' as a command in the column named after the table. Values that differ
    // from those indexed would leave stale terms behind.
    db.Query("INSERT INTO search (search, rowid, body, names) VALUES ('delete', ?, ?, ?)")
        .Bind(id)
        .Bind(body)
        .Bind(names)
        .Run();
}
} // namespace

// An empty base stays empty rather than becoming "/quill" at the root.
std::string HistoryDir() {
    std::string base = XdgBaseDir("XDG_DATA_HOME", ".local/share");
    return base.empty() ? base : base + "/quill";
}

HistStore::HistStore() : db(std::make_unique<SqlDb>()) {}

HistStore::~HistStore() = default;

// The path is remembered even when opening fails, so later calls try again. Clearing newer lifts
// the refusal left by a newer program's file.
bool HistStore::Open(const std::string &folder) {
    Close();
    dir = folder;
    path = folder + "/" + FILE_NAME;
    newer = false;
    return Ready();
}

// Only the connection ends. The path stays, so the next call through Run opens the file again.
void HistStore::Close() {
    db->Close();
}

bool HistStore::IsOpen() const {
    return db->IsOpen();
}

// A lost connection is made again here at the next use. A newer program's file is not tried again
// until Open is called.
bool HistStore::Ready() {
    if (db->IsOpen())
        return true;
    if (path.empty() || newer)
        return false;
    return Connect();
}

bool HistStore::Connect() {
    std::error_code ec;
    // Only the parents are made here, and an error is not looked at: the empty result of
    // OwnPrivateDir is what counts as failure.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    if (OwnPrivateDir(dir).empty()) {
        Fail(HistFault::NoFolder, dir);
        return false;
    }
    try {
        Attach();
        return true;
    } catch (const SqlError &e) {
        db->Close();
        if (Classify(e.code) == HistFault::Damaged)
            return Recover(e);
        Fail(e);
        return false;
    }
}

// The order matters: the file gets its mode before SQLite opens it, the busy timeout is set before
// the first query, and the schema is inspected before the WAL switch can write. After a throw the
// caller closes the connection.
void HistStore::Attach() {
    CreateFile(path);
    db->Open(path);
    db->BusyTimeout(BUSY_MS);
    if (db->ReadOnly())
        throw SqlError{SQLITE_READONLY, path + ": read-only"};
    // Before anything is written: a file not ours goes aside as it was.
    Check(InspectSchema(*db));
    // This setting, like the flush level and secure_delete below, belongs to the connection and
    // not to the file, so it is made at each opening.
    db->Exec("PRAGMA foreign_keys = ON");
    {
        SqlQuery q = db->Query("PRAGMA journal_mode = WAL");
        if (!q.Row() || q.Text(0) != "wal")
            throw SqlError{SQLITE_READONLY, path + ": cannot switch to the WAL journal"};
    }
    // A commit survives the program's end at once and reaches the disk by the next
    // checkpoint; only a received message's commit waits for the disk (AddReceived).
    db->Exec("PRAGMA synchronous = NORMAL");
    // Cleared messages leave no text behind in free pages.
    db->Exec("PRAGMA secure_delete = ON");
    // Checked a second time because another copy may have migrated the file since the first look.
    Check(MigrateSchema(*db));
}

void HistStore::Check(SchemaCheck check) {
    switch (check) {
    case SchemaCheck::Ready:
        break;
    case SchemaCheck::Newer:
        // The fault is told here, where it is known; the SQLITE_OK thrown below only unwinds
        // Attach, and Fail(const SqlError &) stays silent on it.
        newer = true;
        db->Close();
        Fail(HistFault::Newer, path);
        throw SqlError{SQLITE_OK, {}};
    case SchemaCheck::Alien:
        // SQLITE_NOTADB classifies as Damaged, so a foreign database takes the same way as a
        // broken one: moved aside, with a new file in its place.
        throw SqlError{SQLITE_NOTADB, path + ": not a history file"};
    }
}

// True means that a new file is attached and the damage was reported with the moved file's name.
// Attach is tried only once here; when it fails again, that second error is what gets reported.
bool HistStore::Recover(const SqlError &e) {
    db->Close();
    std::string moved = MoveAside(path);
    if (moved.empty()) {
        Fail(HistFault::Damaged, e.detail + "; " + std::strerror(errno));
        return false;
    }
    try {
        Attach();
    } catch (const SqlError &again) {
        db->Close();
        Fail(again);
        return false;
    }
    Fail(HistFault::Damaged, e.detail, moved);
    return true;
}

void HistStore::Fail(HistFault fault, const std::string &detail, const std::string &movedTo) {
    // Each damaged file is news; any other fault is told once until the store works.
    bool fresh = fault != last.fault || fault == HistFault::Damaged;
    // Stored even when it is not told again, so last holds the newest detail. Run clears it after
    // a call that works, which makes the next fault news.
    last = HistProblem{fault, path, movedTo, detail};
    if (fresh && onFault)
        onFault(last);
}

void HistStore::Fail(const SqlError &e) {
    if (e.code == SQLITE_OK) // already told (a newer program's file)
        return;
    // A negative code is a negated errno from CreateFile: -ENOSPC goes to FromErrno as ENOSPC and
    // gives Full.
    Fail(e.code < 0 ? FromErrno(-e.code) : Classify(e.code), e.detail);
}

// op fails only by throwing; an early return counts as success, so callers keep a found flag of
// their own. After a recovery op meets an empty file: an insert succeeds there, while an update by
// an old id finds nothing.
template <class Op> bool HistStore::Run(Op &&op) {
    if (!Ready())
        return false;
    for (bool retried = false;; retried = true) {
        try {
            op();
            last = {};
            return true;
        } catch (const SqlError &e) {
            // A damaged file found in use: moved aside, the call made again on a new one.
            if (Classify(e.code) == HistFault::Damaged && !retried) {
                if (Recover(e))
                    continue;
                return false;
            }
            Fail(e);
            return false;
        }
    }
}

std::int64_t HistStore::Insert(const HistMessage &m, HistDir dir, HistState state) {
    // Message, parties, attachments and index row are committed as one, so none is seen without
    // the others. Direction and state come from the arguments, not from m.
    SqlTx tx(*db, SqlTx::WRITE);
    db->Query("INSERT INTO message (time, direction, packet_no, text, flags, state) "
              "VALUES (?, ?, ?, ?, ?, ?)")
        .Bind(m.time)
        .Bind(int(dir))
        .Bind(m.packetNo)
        .Bind(m.text)
        .Bind(m.flags)
        .Bind(int(state))
        .Run();
    // Read before the loops, because PeerId may insert a peer row and so change SQLite's last row
    // id.
    std::int64_t id = db->LastId();
    for (std::size_t i = 0; i < m.peers.size(); i++) {
        const HistPeer &p = m.peers[i];
        db->Query("INSERT INTO party (message_id, ord, peer_id, user, host, nick, grp, addr, "
                  "port, state, time, named) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .Bind(id)
            .Bind(std::int64_t(i))
            .Bind(PeerId(*db, p.user, p.host))
            .Bind(p.user)
            .Bind(p.host)
            .Bind(p.nick)
            .Bind(p.group)
            .Bind(p.addr)
            .Bind(p.port)
            .Bind(int(dir == HistDir::In ? HistState::Received : p.state))
            .Bind(m.time)
            .Bind(p.named)
            .Run();
    }
    for (std::size_t i = 0; i < m.files.size(); i++) {
        const HistFile &f = m.files[i];
        db->Query("INSERT INTO attachment (message_id, ord, name, size, kind, file_id, path, "
                  "gone) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .Bind(id)
            .Bind(std::int64_t(i))
            .Bind(f.name)
            .Bind(std::int64_t(f.size))
            .Bind(int(f.kind))
            .Bind(f.fileId)
            .Bind(f.path)
            .Bind(int(f.gone))
            .Run();
    }
    // The text is stored in the message row either way; only the index gets an empty body, so a
    // search cannot reveal unopened words. The names are indexed at once.
    bool withheld = dir == HistDir::In && (m.flags & (HIST_SEALED | HIST_LOCKED));
    IndexRow(*db, id, withheld ? std::string() : SearchForm(m.text), NamesForm(m.peers, m.files));
    tx.Commit();
    return id;
}

std::int64_t HistStore::AddReceived(const HistMessage &m) {
    std::int64_t id = 0;
    // The unread queries look for the sender at ord 0, so exactly one peer is required. Any other
    // count, like a failed Run, gives the id 0.
    if (m.peers.size() == 1)
        (void)Run([&] {
            // Its receipt promises it is kept, across a power cut too: this commit is
            // flushed to the disk (SQLite takes the level only outside a transaction).
            db->Exec("PRAGMA synchronous = FULL");
            FlushLevelBack back{*db};
            id = Insert(m, HistDir::In, HistState::Received);
        });
    return id;
}

std::int64_t HistStore::AddSent(const HistMessage &m) {
    std::int64_t id = 0;
    std::vector<HistState> states;
    for (const HistPeer &p : m.peers)
        states.push_back(p.state);
    // Without recipients nothing is stored and the id is 0; HistSummary would call an empty list
    // Delivered.
    if (!m.peers.empty())
        (void)Run([&] { id = Insert(m, HistDir::Out, HistSummary(states)); });
    return id;
}

bool HistStore::SetRecipientState(std::int64_t id, int index, HistState state) {
    bool found = false;
    bool ok = Run([&] {
        SqlTx tx(*db, SqlTx::WRITE);
        // The EXISTS term keeps received messages out. ?2 stands twice but is bound once.
        db->Query("UPDATE party SET state = ?1 WHERE message_id = ?2 AND ord = ?3 AND "
                  "EXISTS (SELECT 1 FROM message WHERE id = ?2 AND direction = 1)")
            .Bind(int(state))
            .Bind(id)
            .Bind(index)
            .Run();
        found = db->Changes() == 1;
        if (!found)
            return;
        // The summary is worked out from the rows as just updated, in the same transaction:
        // {Delivered, Sent} with index 1 set to Failed becomes Failed.
        std::vector<HistState> states;
        for (const HistPeer &p : LoadPeers(*db, id))
            states.push_back(p.state);
        db->Query("UPDATE message SET state = ? WHERE id = ?")
            .Bind(int(HistSummary(states)))
            .Bind(id)
            .Run();
        tx.Commit();
    });
    return ok && found;
}

// Also true for a message opened before, whose text is handed out again; only the step from
// Received to Opened writes anything.
bool HistStore::MarkOpened(std::int64_t id, std::string *text) {
    bool found = false;
    std::string body;
    bool ok = Run([&] {
        SqlTx tx(*db, SqlTx::WRITE);
        unsigned flags;
        HistState state;
        {
            SqlQuery q =
                db->Query("SELECT flags, state, text FROM message WHERE id = ? AND direction = 0");
            q.Bind(id);
            found = q.Row();
            if (!found)
                return;
            flags = unsigned(q.Int(0));
            state = HistState(q.Int(1));
            body = q.Text(2);
        }
        if (state != HistState::Received)
            return;
        if (flags & (HIST_SEALED | HIST_LOCKED)) {
            // Its text becomes searchable now, and not before.
            std::string names = NamesForm(LoadPeers(*db, id), LoadFiles(*db, id));
            // The empty body is what Insert indexed for a withheld message, and the names are
            // rebuilt from the stored rows, so the delete matches the old entry exactly.
            UnindexRow(*db, id, {}, names);
            IndexRow(*db, id, SearchForm(body), names);
        }
        db->Query("UPDATE message SET state = ? WHERE id = ?")
            .Bind(int(HistState::Opened))
            .Bind(id)
            .Run();
        tx.Commit();
    });
    if (ok && found && text)
        *text = std::move(body);
    return ok && found;
}

bool HistStore::MarkClosed(std::int64_t id) {
    bool found = false;
    bool ok = Run([&] {
        // Closing twice still returns true: SQLite counts the rows matched, not the values that
        // differ.
        db->Query("UPDATE message SET closed = 1 WHERE id = ? AND direction = 0").Bind(id).Run();
        found = db->Changes() == 1;
    });
    return ok && found;
}

bool HistStore::SetFilePath(std::int64_t id, int index, const std::string &savedPath) {
    bool found = false;
    bool ok = Run([&] {
        db->Query("UPDATE attachment SET path = ? WHERE message_id = ? AND ord = ?")
            .Bind(savedPath)
            .Bind(id)
            .Bind(index)
            .Run();
        found = db->Changes() == 1;
    });
    return ok && found;
}

// Unlike Get, this hands out the text of a sealed or locked message that is not yet opened, and it
// leaves the state as it is.
bool HistStore::KeptText(std::int64_t id, std::string *text) {
    bool found = false;
    bool ok = Run([&] {
        SqlQuery q = db->Query("SELECT text FROM message WHERE id = ? AND direction = 0");
        q.Bind(id);
        found = q.Row();
        if (found)
            *text = q.Text(0);
    });
    return ok && found;
}

bool HistStore::Get(std::int64_t id, HistMessage *out) {
    std::vector<HistMessage> rows;
    bool ok = Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        SqlQuery q = db->Query("SELECT " MESSAGE_COLUMNS " FROM message m WHERE m.id = ?");
        q.Bind(id);
        rows = Collect(*db, q);
    });
    if (!ok || rows.empty())
        return false;
    *out = std::move(rows.front());
    return true;
}

bool HistStore::Conversations(std::vector<HistConversation> *out) {
    return Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        std::vector<std::int64_t> ids;
        std::vector<HistConversation> list;
        {
            // Counted from the peer index alone; the few unread ones are counted apart.
            SqlQuery q = db->Query(
                "SELECT p.id, p.user, p.host, c.last, c.n FROM (SELECT peer_id, max(time) AS "
                "last, max(message_id) AS lastId, count(*) AS n FROM party GROUP BY peer_id) c "
                "JOIN peer p ON p.id = c.peer_id ORDER BY c.last DESC, c.lastId DESC");
            while (q.Row()) {
                ids.push_back(q.Int(0));
                list.push_back(
                    HistConversation{q.Text(1), q.Text(2), {}, {}, q.Int(3), int(q.Int(4)), 0});
            }
        }
        std::unordered_map<std::int64_t, int> unread;
        {
            SqlQuery q = db->Query("SELECT pa.peer_id, count(*) FROM " UNREAD_FROM_SENDERS
                                   " WHERE " UNREAD " GROUP BY pa.peer_id");
            while (q.Row())
                unread[q.Int(0)] = int(q.Int(1));
        }
        for (std::size_t i = 0; i < ids.size(); i++) {
            // A peer with nothing unread is missing from the map, and operator[] then gives 0.
            list[i].unread = unread[ids[i]];
            SqlQuery q = db->Query("SELECT nick, grp FROM party WHERE peer_id = ? "
                                   "ORDER BY time DESC, message_id DESC LIMIT 1");
            q.Bind(ids[i]);
            if (q.Row()) {
                list[i].nick = q.Text(0);
                list[i].group = q.Text(1);
            }
        }
        *out = std::move(list);
    });
}

// The id settles ties within one second: with rows (100, 7), (100, 6), (99, 5) and limit 2, the
// first page ends at {100, 6} and the next begins with (99, 5).
bool HistStore::Page(const std::string &user, const std::string &host, HistCursor before, int limit,
                     std::vector<HistMessage> *out) {
    return Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        // Both names empty means all conversations together.
        if (user.empty() && host.empty()) {
            SqlQuery q = db->Query("SELECT " MESSAGE_COLUMNS " FROM message m "
                                   "WHERE (m.time, m.id) < (?, ?) "
                                   "ORDER BY m.time DESC, m.id DESC LIMIT ?");
            // SQLite reads a negative LIMIT as no limit at all, so it is raised to 0 and gives no
            // rows.
            q.Bind(before.time).Bind(before.id).Bind(std::max(limit, 0));
            *out = Collect(*db, q);
        } else {
            SqlQuery q = db->Query(
                "SELECT " MESSAGE_COLUMNS " FROM party pa JOIN message m ON m.id = pa.message_id "
                "WHERE pa.peer_id = (SELECT id FROM peer WHERE user = ? AND host = ?) "
                "AND (pa.time, pa.message_id) < (?, ?) "
                "ORDER BY pa.time DESC, pa.message_id DESC LIMIT ?");
            q.Bind(user).Bind(host).Bind(before.time).Bind(before.id).Bind(std::max(limit, 0));
            *out = Collect(*db, q);
        }
    });
}

bool HistStore::Search(const std::string &typed, HistCursor before, int limit,
                       std::vector<HistMessage> *out) {
    std::string match = MatchQuery(typed);
    // Empty or blank input is a success with no results, and the file is not opened for it.
    if (match.empty()) {
        out->clear();
        return true;
    }
    return Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        // The index gives the few matching rows first; only they are sorted.
        SqlQuery q = db->Query("SELECT " MESSAGE_COLUMNS " FROM search "
                               "CROSS JOIN message m ON m.id = search.rowid "
                               "WHERE search MATCH ? AND (m.time, m.id) < (?, ?) "
                               "ORDER BY m.time DESC, m.id DESC LIMIT ?");
        q.Bind(match).Bind(before.time).Bind(before.id).Bind(std::max(limit, 0));
        *out = Collect(*db, q);
    });
}

bool HistStore::Queued(std::vector<HistMessage> *out) {
    return Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        // The literal 5 is HistState::Queued. A message comes with all its recipients, those
        // already delivered included, so the caller must look at each one's state.
        SqlQuery q = db->Query("SELECT " MESSAGE_COLUMNS " FROM message m WHERE m.id IN "
                               "(SELECT message_id FROM party WHERE state = 5) "
                               "ORDER BY m.time, m.id");
        *out = Collect(*db, q);
    });
}

bool HistStore::QueuedRecipients(std::vector<HistQueued> *out) {
    return Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        // INDEXED BY makes the query fail rather than scan the table if party_queued does not fit.
        // The state is a literal because a bound value would not prove the partial index's
        // condition.
        SqlQuery q = db->Query("SELECT pa.message_id, pa.ord, m.time, pa.addr, pa.port, pa.user, "
                               "pa.host FROM party pa INDEXED BY party_queued JOIN message m ON "
                               "m.id = pa.message_id WHERE pa.state = 5 "
                               "ORDER BY m.time, m.id, pa.ord");
        std::vector<HistQueued> rows;
        while (q.Row())
            rows.push_back(HistQueued{q.Int(0), int(q.Int(1)), q.Int(2), std::uint32_t(q.Int(3)),
                                      std::uint16_t(q.Int(4)), q.Text(5), q.Text(6)});
        *out = std::move(rows);
    });
}

bool HistStore::SetFileGone(std::int64_t id, int index) {
    bool found = false;
    bool ok = Run([&] {
        db->Query("UPDATE attachment SET gone = 1 WHERE message_id = ? AND ord = ?")
            .Bind(id)
            .Bind(index)
            .Run();
        found = db->Changes() == 1;
    });
    return ok && found;
}

bool HistStore::Unread(std::vector<HistMessage> *out) {
    return Run([&] {
        SqlTx tx(*db, SqlTx::READ);
        // Oldest first; a sealed or locked one comes with withheld set and its text empty.
        SqlQuery q = db->Query("SELECT " MESSAGE_COLUMNS
                               " FROM message m INDEXED BY message_unread WHERE " UNREAD
                               " ORDER BY m.time, m.id");
        *out = Collect(*db, q);
    });
}

bool HistStore::UnreadFrom(const std::string &user, const std::string &host, int *count) {
    return Run([&] {
        // For an unknown peer the subquery is NULL, which equals nothing, so the count is 0.
        SqlQuery q =
            db->Query("SELECT count(*) FROM " UNREAD_FROM_SENDERS " WHERE " UNREAD
                      " AND pa.peer_id = (SELECT id FROM peer WHERE user = ? AND host = ?)");
        q.Bind(user).Bind(host);
        *count = q.Row() ? int(q.Int(0)) : 0;
    });
}

bool HistStore::ClearAll() {
    return Run([&] {
        {
            // This transaction ends with its block because VACUUM cannot run inside one.
            SqlTx tx(*db, SqlTx::WRITE);
            // With foreign keys enforced, the rows that refer to others go first. SQLite's
            // AUTOINCREMENT counter is left alone, so new ids continue after the old ones.
            db->Exec("DELETE FROM attachment; DELETE FROM party; DELETE FROM message; "
                     "DELETE FROM peer; INSERT INTO search (search) VALUES ('delete-all')");
            tx.Commit();
        }
        // The messages are gone (secure_delete zeroed their pages); shrinking the file and
        // its journal is a nicety that may fail on a full disk without harm.
        try {
            db->Exec("VACUUM");
            db->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const SqlError &) {
        }
    });
}
