#pragma once
// The message history: every message shown or sent, kept across restarts in one SQLite
// file (history.sqlite, WAL journal, foreign keys on), searchable in full text.
//
// For the core:
// - AddReceived commits before it returns: send the receipt only after it answered an id
//   (a receipt promises the message is kept). On 0 the message was not kept; the fault
//   has been reported and messaging goes on as without a history.
// - AddSent keeps a message with its recipients in row order; SetRecipientState follows
//   each recipient (its index in that order) through the retries, the receipt, an opened
//   notice, a failure or the queue.
// - At start, Unread gives the received messages never opened nor closed, oldest first,
//   to bring back; UnreadFrom counts them per sender for the budget that bounds a flood.
// - A sealed or locked received message's text is kept but every read gives it empty
//   (withheld) until MarkOpened, which the core calls once the seal is opened or the
//   password was given, and which hands the text back.
// - A fault (damaged, locked, read-only, full file ...) makes the operation answer 0 and
//   is told once through the fault handler, until the store works again; a damaged file
//   is moved aside as history.sqlite.damaged-<time> and a new one started. A store that
//   failed to open tries again at the next call.
//
// A message sent or received with the no-log option is not given to the store at all.
// Not thread-safe: one store per thread (the GUI thread). Peers are matched by user and
// host name, ignoring ASCII letter case. A limit below 0 counts as 0.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/histrecord.h"

class SqlDb;
struct SqlError;
enum class SchemaCheck;

enum class HistFault {
    None,
    NoFolder, // the folder cannot be made, or is not ours alone (mode 0700)
    Damaged,  // not a database, or a damaged one: moved aside (movedTo), a new one started
    Newer,    // written by a newer version of the program: left untouched, not used
    Locked,   // another program holds it locked longer than we wait
    ReadOnly, // the file or its folder cannot be written
    Full,     // the disk (or the user's quota) is full
    Failed,   // any other failure; detail says which
};

struct HistProblem {
    HistFault fault = HistFault::None;
    std::string path;    // the store's file
    std::string movedTo; // Damaged: where the old file went (empty if it could not move)
    std::string detail;  // SQLite's or the system's words, for a log line
};

using HistFaultHandler = std::function<void(const HistProblem &)>;

// $XDG_DATA_HOME/quill (~/.local/share/quill); empty without a home.
std::string HistoryDir();

class HistStore {
public:
    static constexpr const char *FILE_NAME = "history.sqlite";

    HistStore();
    ~HistStore();
    HistStore(const HistStore &) = delete;
    HistStore &operator=(const HistStore &) = delete;

    // Called for each new fault (not again for the same one until the store worked).
    void SetFaultHandler(HistFaultHandler handler) { onFault = std::move(handler); }
    // Opens, creating when missing, dir/history.sqlite (dir made 0700, the file 0600)
    // and brings its tables up to date. False when it cannot be used now.
    [[nodiscard]] bool Open(const std::string &dir);
    void Close();
    bool IsOpen() const;
    const std::string &Path() const { return path; }
    // The fault of the last failed call, None once a call worked again.
    const HistProblem &LastProblem() const { return last; }

    // m.peers holds the sender; state, closed and id are set by the store. The new id,
    // or 0 when not kept.
    [[nodiscard]] std::int64_t AddReceived(const HistMessage &m);
    // m.peers are the recipients in row order, each with its state (Sent, or Queued);
    // the message's state is their summary. The new id, or 0.
    [[nodiscard]] std::int64_t AddSent(const HistMessage &m);
    // A sent message's recipient (index in AddSent's order) reaches state; the message's
    // state follows (HistSummary).
    [[nodiscard]] bool SetRecipientState(std::int64_t id, int index, HistState state);
    // A received message was opened (its seal, its password) or read: no longer unread,
    // its text no longer withheld and now searchable. text (may be null) gets the text.
    [[nodiscard]] bool MarkOpened(std::int64_t id, std::string *text = nullptr);
    // Its receive window was closed without opening: no longer unread, still withheld.
    [[nodiscard]] bool MarkClosed(std::int64_t id);
    // Where attachment index of message id was saved.
    [[nodiscard]] bool SetFilePath(std::int64_t id, int index, const std::string &savedPath);

    // The text of received message id as kept, also while withheld: for the core only,
    // to bring an unread sealed message back; never for showing before it is opened.
    [[nodiscard]] bool KeptText(std::int64_t id, std::string *text);
    // One message by id; false when there is none (or on a fault).
    [[nodiscard]] bool Get(std::int64_t id, HistMessage *out);
    // Every peer with messages, the most recent conversation first.
    [[nodiscard]] bool Conversations(std::vector<HistConversation> *out);
    // The newest limit messages with user@host (both empty: with anybody) older than
    // before, newest first.
    [[nodiscard]] bool Page(const std::string &user, const std::string &host, HistCursor before,
                            int limit, std::vector<HistMessage> *out);
    // Messages whose text or names match every word typed (histsearch.h), newest first.
    // A withheld text is not searched until opened; its names are.
    [[nodiscard]] bool Search(const std::string &typed, HistCursor before, int limit,
                              std::vector<HistMessage> *out);
    // Sent messages with a recipient still queued, in the order they were written.
    [[nodiscard]] bool Queued(std::vector<HistMessage> *out);
    // Every recipient still queued, in the order the messages were written (then by
    // index), without texts.
    [[nodiscard]] bool QueuedRecipients(std::vector<HistQueued> *out);
    // Attachment index of sent message id was gone when it went out again.
    [[nodiscard]] bool SetFileGone(std::int64_t id, int index);
    // Received, never opened nor closed, oldest first: what to bring back at a start.
    [[nodiscard]] bool Unread(std::vector<HistMessage> *out);
    // How many such messages user@host has in the store.
    [[nodiscard]] bool UnreadFrom(const std::string &user, const std::string &host, int *count);
    // Removes every message, also from the disk (the file is rewritten); ids go on
    // counting from where they were.
    [[nodiscard]] bool ClearAll();

private:
    template <class Op> bool Run(Op &&op);
    bool Ready();
    bool Connect();
    void Attach();
    void Check(SchemaCheck check);
    bool Recover(const SqlError &e);
    void Fail(HistFault fault, const std::string &detail, const std::string &movedTo = {});
    void Fail(const SqlError &e);
    std::int64_t Insert(const HistMessage &m, HistDir dir, HistState state);

    std::unique_ptr<SqlDb> db;
    std::string dir, path;
    HistFaultHandler onFault;
    HistProblem last;
    bool newer = false; // a newer program's file: not opened again
};
