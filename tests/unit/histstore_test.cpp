/*
 * Runs HistStore against real SQLite files in a temporary directory and compares what it returns
 * with what was put in. The builders make peers and messages, the fixture opens a store and
 * collects the problems it reports, and RawDb gives a second connection for preparing files,
 * holding locks and inspecting the schema. The first tests cover ordinary use: storing,
 * withholding, searching, paging, recipient states and clearing. The later ones close the store,
 * replace or damage the file, or take away space, write access or the lock, and then check three
 * things together: the return value, the reported problems and which rows are left. An add returns
 * a positive id on success and 0 on failure, and many checks rest on that.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "history/histstore.h"

#include "../support/testfiles.h"
#include "../support/testmounts.h"

namespace fs = std::filesystem;

namespace {

// The address is held as a number with the first octet highest: 0x0A000005 is 10.0.0.5. Searches
// for the nick and the group, and the unread counts, depend on these exact values.
HistPeer Li() {
    return HistPeer{"li", "PC7", "李", "研发", 0x0A000005, 2425, HistState::Received, {}};
}
// The empty group matters to the search test: a query for Li's group must not find messages sent
// to Wang.
HistPeer Wang(HistState state = HistState::Sent) {
    return HistPeer{"wang", "PC9", "王", "", 0x0A000006, 2426, state, {}};
}

// dir keeps its default here, and MessagesComeBackAsStored reads it to choose between AddReceived
// and AddSent.
HistMessage Received(std::int64_t time, std::string text, unsigned flags = 0,
                     HistPeer from = Li()) {
    HistMessage m;
    m.time = time;
    // Keeps the last five digits of the time, so 1700000300 gives packet number 300.
    m.packetNo = time % 100000;
    m.text = std::move(text);
    m.flags = flags;
    m.peers = {std::move(from)};
    return m;
}

// The order of the recipients is kept and matters: SetRecipientState names a recipient by its
// index in this list.
HistMessage Sent(std::int64_t time, std::string text, std::vector<HistPeer> to) {
    HistMessage m;
    m.time = time;
    m.dir = HistDir::Out;
    m.packetNo = time % 100000;
    m.text = std::move(text);
    m.peers = std::move(to);
    return m;
}

// Keeps the order of the rows, so comparing the result checks sorting as well as content.
std::vector<std::int64_t> Ids(const std::vector<HistMessage> &rows) {
    std::vector<std::int64_t> ids;
    for (const HistMessage &m : rows)
        ids.push_back(m.id);
    return ids;
}

// Junk without NUL: every other byte value, invalid UTF-8 included.
std::string Junk() {
    std::string s;
    // 37 and 255 share no factor, so the first 255 steps give each value from 1 to 255 once, and
    // 600 steps go round more than twice. For example, i = 7 gives 1 + 259 % 255 = 5.
    for (int i = 0; i < 600; i++)
        s += char(1 + (i * 37) % 255);
    return s;
}

// A raw connection beside the store's, for fixtures and locks.
struct RawDb {
    explicit RawDb(const fs::path &path) { sqlite3_open(path.c_str(), &db); }
    // sqlite3_close accepts null, so a test may close the connection early and clear db.
    ~RawDb() { sqlite3_close(db); }
    int Exec(const std::string &sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Returns the first column of each row as text, with SQL NULL as an empty string. A statement
    // that does not compile leaves s null and gives an empty list. The text is copied at once
    // because SQLite's pointer lasts only until the next step.
    std::vector<std::string> Column(const std::string &sql) {
        std::vector<std::string> out;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(s, 0);
            out.push_back(t ? reinterpret_cast<const char *>(t) : "");
        }
        sqlite3_finalize(s);
        return out;
    }
    sqlite3 *db = nullptr;
};

// Each test gets its own directory and an open store. Tests that need another file on disk close
// the store, change the file and open it again; the fault handler stays set across that, so
// problems goes on filling.
class HistStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Open so that problems found while opening are collected too.
        store.SetFaultHandler([this](const HistProblem &p) { problems.push_back(p); });
        ASSERT_TRUE(store.Open(Dir().string()));
    }
    fs::path Dir() const { return tmp.Path() / "quill"; }
    fs::path File() const { return Dir() / HistStore::FILE_NAME; }
    // Lists the database files that were moved aside. A journal moved along with one would share
    // the prefix, so names ending in -wal are left out and each damaged database counts once.
    std::vector<fs::path> Damaged() const {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(Dir()))
            if (e.path().filename().string().starts_with("history.sqlite.damaged-") &&
                !e.path().string().ends_with("-wal"))
                out.push_back(e.path());
        return out;
    }
    // Empty user and host mean every conversation, and an empty cursor starts at the newest
    // message. The limit is far above what the tests store.
    std::vector<HistMessage> All() {
        std::vector<HistMessage> rows;
        EXPECT_TRUE(store.Page("", "", {}, 1000000, &rows));
        return rows;
    }
    // Returns at most 100 ids, newest first. It uses EXPECT because the ASSERT macros need a
    // function returning void.
    std::vector<std::int64_t> Found(const std::string &typed) {
        std::vector<HistMessage> rows;
        EXPECT_TRUE(store.Search(typed, {}, 100, &rows)) << typed;
        return Ids(rows);
    }

    // Declared before store and therefore destroyed after it, so the directory object outlives the
    // open database.
    TempDir tmp{"quill-hist"};
    HistStore store;
    // Kept in the order reported. Tests check the size as well, since a lasting condition must be
    // reported once and not on each call.
    std::vector<HistProblem> problems;
};

// Everything kept comes back as it went in, whatever the bytes; withheld texts empty.
TEST_F(HistStoreTest, MessagesComeBackAsStored) {
    // Quotes, a statement end, LIKE wildcards and a backslash would break or change a statement
    // that was put together from text instead of bound values.
    HistPeer quoted{"o'brien\"; DROP TABLE message;--",
                    "PC%_*",
                    "名字 ' \" \\",
                    "g); --",
                    1,
                    2,
                    HistState::Received,
                    {}};
    HistMessage withFiles = Sent(1700000500, "files", {Wang(), Li()});
    // One recipient is queued while Wang stays Sent, which gives the mixed message state checked
    // after the loop.
    withFiles.peers[1].state = HistState::Queued;
    withFiles.peers[1].named = "10.0.0.5:2425";
    withFiles.files = {{"报告 'a'.pdf", 1234, HistFileKind::File, 0, "/home/me/报告 'a'.pdf"},
                       {"photos\"; --", 0, HistFileKind::Folder, 1, "", true}};
    HistMessage broadcast = Received(1700000600, "全体: 下午停电", HIST_BROADCAST | HIST_AUTOREPLY);
    // The largest 32-bit unsigned value: it would come back as -1 if it passed through a signed
    // 32-bit integer. The file size below, 2 to the 40th, likewise does not fit in 32 bits.
    broadcast.packetNo = 4294967295LL;
    broadcast.files = {{"a.txt", 1ULL << 40, HistFileKind::File, 7, ""}};
    struct Case {
        HistMessage in;
        bool withheld;
    };
    // The second value says whether the text must be held back. Encryption alone does not withhold
    // it; a seal or a lock does, also when combined with encryption.
    std::vector<Case> cases = {
        {Received(1700000000, "你好, hello"), false},
        {Received(1700000100, "加密", HIST_ENCRYPTED), false},
        {Received(1700000200, "封了", HIST_SEALED), true},
        {Received(1700000300, "上锁", HIST_LOCKED | HIST_ENCRYPTED), true},
        {Received(1700000400, "quotes", 0, quoted), false},
        {withFiles, false},
        {broadcast, false},
        {Received(1700000700, Junk()), false},
        {Received(1700000800, std::string(7680, 'x')), false},
        {Received(1700000900, ""), false},
    };
    // All messages are added before the first is read back, so Get has to pick the right peers and
    // files among those of the others.
    for (Case &c : cases) {
        c.in.id = c.in.dir == HistDir::In ? store.AddReceived(c.in) : store.AddSent(c.in);
        ASSERT_GT(c.in.id, 0) << c.in.text;
    }
    for (const Case &c : cases) {
        HistMessage out;
        ASSERT_TRUE(store.Get(c.in.id, &out));
        SCOPED_TRACE(c.in.text.substr(0, 20));
        EXPECT_EQ(out.time, c.in.time);
        EXPECT_EQ(out.dir, c.in.dir);
        EXPECT_EQ(out.packetNo, c.in.packetNo);
        EXPECT_EQ(out.flags, c.in.flags);
        EXPECT_EQ(out.withheld, c.withheld);
        // Only the text is blanked for a withheld message; its peers, files and flags are compared
        // in full like the rest.
        EXPECT_EQ(out.text, c.withheld ? "" : c.in.text);
        EXPECT_FALSE(out.closed);
        // ASSERT, not EXPECT, because the loop below indexes both lists by this size.
        ASSERT_EQ(out.peers.size(), c.in.peers.size());
        for (std::size_t i = 0; i < out.peers.size(); i++) {
            const HistPeer &a = out.peers[i], &b = c.in.peers[i];
            EXPECT_EQ(a.user, b.user);
            EXPECT_EQ(a.host, b.host);
            EXPECT_EQ(a.nick, b.nick);
            EXPECT_EQ(a.group, b.group);
            EXPECT_EQ(a.addr, b.addr);
            EXPECT_EQ(a.port, b.port);
            EXPECT_EQ(a.state, b.state);
            EXPECT_EQ(a.named, b.named);
        }
        ASSERT_EQ(out.files.size(), c.in.files.size());
        for (std::size_t i = 0; i < out.files.size(); i++) {
            EXPECT_EQ(out.files[i].name, c.in.files[i].name);
            EXPECT_EQ(out.files[i].size, c.in.files[i].size);
            EXPECT_EQ(out.files[i].kind, c.in.files[i].kind);
            EXPECT_EQ(out.files[i].fileId, c.in.files[i].fileId);
            EXPECT_EQ(out.files[i].path, c.in.files[i].path);
            EXPECT_EQ(out.files[i].gone, c.in.files[i].gone);
        }
    }
    HistMessage out;
    // Index 5 is withFiles, so a case put in before it would shift this check to another message.
    ASSERT_TRUE(store.Get(cases[5].in.id, &out));
    EXPECT_EQ(out.state, HistState::Sent); // one recipient still on its way
    EXPECT_FALSE(store.Get(999999, &out));
    // A received message needs its sender, a sent one a recipient.
    EXPECT_EQ(store.AddReceived(Sent(1, "x", {Li(), Wang()})), 0);
    EXPECT_EQ(store.AddSent(Sent(1, "x", {})), 0);
    // Refused arguments and unknown ids are ordinary failures: they report no problem, and the
    // next check shows that they leave no row behind.
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(All().size(), cases.size());
}

// Checks that a long attachment list keeps its order and its paths, and that a message with many
// matching names is found once.
TEST_F(HistStoreTest, ThousandAttachments) {
    HistMessage m = Received(1700000000, "many");
    for (int i = 0; i < 1000; i++)
        m.files.push_back({"file'" + std::to_string(i) + ".txt", std::uint64_t(i),
                           HistFileKind::File, std::uint32_t(i), ""});
    // Index and fileId are the same number for each attachment here, so 999 below is the last one
    // by either count and 1000 is one past the end.
    std::int64_t id = store.AddReceived(m);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(store.SetFilePath(id, 999, "/home/me/file'999.txt"));
    EXPECT_FALSE(store.SetFilePath(id, 1000, "/nowhere"));
    HistMessage out;
    ASSERT_TRUE(store.Get(id, &out));
    ASSERT_EQ(out.files.size(), 1000u);
    EXPECT_EQ(out.files[500].name, "file'500.txt");
    EXPECT_EQ(out.files[999].path, "/home/me/file'999.txt");
    // The text is "many", so the match comes from the attachment names alone. All 1000 names
    // match, yet the id must appear a single time.
    EXPECT_EQ(Found("file"), std::vector<std::int64_t>{id});
}

// A sealed or locked text is held back by every read, and not searchable, until opened.
TEST_F(HistStoreTest, SealedAndLockedTextsWithheldUntilOpened) {
    for (unsigned flags :
         {unsigned(HIST_SEALED), unsigned(HIST_LOCKED), HIST_SEALED | HIST_LOCKED}) {
        SCOPED_TRACE(flags);
        // The flags value makes each round's text and time its own, because messages of earlier
        // rounds stay in the store.
        std::string secret = "工资 salary" + std::to_string(flags);
        std::int64_t id = store.AddReceived(Received(1700000000 + flags, secret, flags));
        ASSERT_GT(id, 0);
        // Three routes to the same row. The search goes by the sender's nick, which stays
        // searchable while the text is withheld, so the row must be found but come back without
        // its text.
        std::vector<std::function<bool(std::vector<HistMessage> *)>> reads = {
            [&](auto *rows) { return store.Unread(rows); },
            [&](auto *rows) { return store.Page("li", "PC7", {}, 10, rows); },
            [&](auto *rows) { return store.Search("李", {}, 10, rows); },
        };
        for (auto &read : reads) {
            std::vector<HistMessage> rows;
            ASSERT_TRUE(read(&rows));
            // Looked up by id because the page and the search also return messages from earlier
            // rounds.
            auto m = std::find_if(rows.begin(), rows.end(), [&](auto &r) { return r.id == id; });
            ASSERT_NE(m, rows.end());
            EXPECT_TRUE(m->withheld);
            EXPECT_EQ(m->text, "");
        }
        // Messages opened in earlier rounds contain this word too, so only the absence of the
        // current id can be checked, not an empty result.
        std::vector<std::int64_t> found = Found("工资");
        EXPECT_EQ(std::count(found.begin(), found.end(), id), 0);
        EXPECT_TRUE(Found("salary" + std::to_string(flags)).empty());
        // Closing the window unopened ends its unread time but keeps it withheld.
        ASSERT_TRUE(store.MarkClosed(id));
        HistMessage m;
        ASSERT_TRUE(store.Get(id, &m));
        EXPECT_TRUE(m.withheld && m.closed && m.text.empty());

        std::string text;
        // Opening works after closing. It hands out the text, and from then on Get returns it and
        // search finds it.
        ASSERT_TRUE(store.MarkOpened(id, &text));
        EXPECT_EQ(text, secret);
        ASSERT_TRUE(store.Get(id, &m));
        EXPECT_FALSE(m.withheld);
        EXPECT_EQ(m.state, HistState::Opened);
        EXPECT_EQ(m.text, secret);
        EXPECT_EQ(Found("salary" + std::to_string(flags)), std::vector<std::int64_t>{id});
        // One word comes from the sender's group and the other from the text, so a query may be
        // satisfied across fields, and opening must leave the peer words searchable.
        EXPECT_EQ(Found("研发 salary" + std::to_string(flags)), std::vector<std::int64_t>{id});
        // Opening again changes nothing and still gives the text.
        ASSERT_TRUE(store.MarkOpened(id, &text));
        EXPECT_EQ(text, secret);
        // Still a single hit: a second opening must not index the text twice.
        EXPECT_EQ(Found("salary" + std::to_string(flags)), std::vector<std::int64_t>{id});
    }
    // Only received messages open.
    std::int64_t sent = store.AddSent(Sent(1700000100, "mine", {Wang()}));
    EXPECT_FALSE(store.MarkOpened(sent));
    EXPECT_FALSE(store.MarkClosed(sent));
    // No message has this id, so opening it fails as it does for a sent message.
    EXPECT_FALSE(store.MarkOpened(424242));
}

TEST_F(HistStoreTest, SearchFindsChineseAndLatinWords) {
    // The times rise in the order of adding, so newest first is the reverse: japanese, file,
    // mixed, report, meeting.
    std::int64_t meeting = store.AddReceived(Received(1700000000, "明天下午三点开会, 请准时"));
    std::int64_t report = store.AddReceived(Received(1700000100, "The Quarterly REPORT is ready"));
    std::int64_t mixed = store.AddReceived(Received(1700000200, "会议室B 改到 room 301"));
    HistMessage withFile = Sent(1700000300, "见附件", {Wang()});
    withFile.files = {{"预算表_2024.xlsx", 10, HistFileKind::File, 0, "/tmp/x"}};
    std::int64_t file = store.AddSent(withFile);
    std::int64_t japanese = store.AddReceived(Received(1700000400, "ありがとうございます"));
    using V = std::vector<std::int64_t>;
    struct Case {
        std::string typed;
        V want; // newest first
    };
    // Each word typed must match, as a run of characters in Chinese or Japanese and as the
    // beginning of a word in Latin script. Punctuation drops out, so "-report" and "rep*" find the
    // report, while "report OR meeting" asks for "or" as a word and finds nothing.
    const Case cases[] = {
        {"会", {mixed, meeting}}, // one character
        {"开会", {meeting}},      // two characters inside a sentence
        {"会议", {mixed}},
        {"三点开会", {meeting}},
        {"开 准时", {meeting}}, // words anywhere, all required
        {"开会 report", {}},
        {"report", {report}}, // any letter case
        {"quart", {report}},  // a word's beginning
        {"uarterly", {}},     // not its middle
        {"ROOM 301", {mixed}},
        {"预算", {file}}, // attachment names
        {"2024", {file}},
        {"王", {file}},                               // a recipient's nick
        {"研发", {japanese, mixed, report, meeting}}, // the sender's group
        {"pc9", {file}},                              // host names
        {"がとう", {japanese}},
        {"", {}},
        {"   ", {}},
        // Query syntax typed is text, never syntax (and never an error).
        {"\"", {}},
        {"report\"", {report}},
        {"NEAR(report ready)", {}},
        {"body:report", {}},
        {"report OR meeting", {}},
        {"-report", {report}},
        {"rep*", {report}},
        {"'; DROP TABLE message; --", {}},
        {Junk(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Found(c.typed), c.want) << c.typed;
    // The empty results above must come from queries that ran. A syntax error inside SQLite must
    // not be reported as a problem with the store.
    EXPECT_TRUE(problems.empty());
    // Paged like the rest: older than the last row.
    std::vector<HistMessage> rows;
    ASSERT_TRUE(store.Search("研发", {}, 2, &rows));
    ASSERT_EQ(Ids(rows), (V{japanese, mixed}));
    // The cursor copies time and id out of rows before the call, so the same vector can take the
    // result. Its old rows are replaced, not added to.
    ASSERT_TRUE(store.Search("研发", {rows[1].time, rows[1].id}, 2, &rows));
    EXPECT_EQ(Ids(rows), (V{report, meeting}));
}

// A sent message follows its recipients: on its way while any is, then queued, failed
// or delivered.
TEST_F(HistStoreTest, RecipientStatesGiveMessageState) {
    using S = HistState;
    struct Case {
        std::vector<S> recipients;
        S want;
    };
    // The order of precedence is Sent, Queued, Failed, Delivered, and an opened recipient counts
    // as delivered. Queued with Failed gives Queued, but Queued with Sent gives Sent.
    const Case cases[] = {
        {{S::Sent, S::Delivered}, S::Sent},        {{S::Delivered, S::Delivered}, S::Delivered},
        {{S::Delivered, S::Opened}, S::Delivered}, {{S::Failed, S::Delivered}, S::Failed},
        {{S::Queued, S::Failed}, S::Queued},       {{S::Queued, S::Sent}, S::Sent},
    };
    std::vector<std::int64_t> ids;
    for (const Case &c : cases) {
        // All messages here have the same time, so the order expected of the queue further down
        // can only come from the ids.
        std::int64_t id = store.AddSent(Sent(1700000000, "to two", {Wang(), Li()}));
        ids.push_back(id);
        for (int i = 0; i < 2; i++)
            ASSERT_TRUE(store.SetRecipientState(id, i, c.recipients[std::size_t(i)]));
        HistMessage m;
        ASSERT_TRUE(store.Get(id, &m));
        EXPECT_EQ(m.state, c.want) << HistStateName(c.want);
        EXPECT_EQ(m.peers[0].state, c.recipients[0]);
        EXPECT_EQ(m.peers[1].state, c.recipients[1]);
    }
    std::int64_t id = store.AddSent(Sent(1700000000, "queued", {Wang(S::Queued)}));
    HistMessage m;
    ASSERT_TRUE(store.Get(id, &m));
    EXPECT_EQ(m.state, S::Queued);
    EXPECT_FALSE(store.SetRecipientState(id, 1, S::Delivered)); // no such recipient
    std::vector<HistMessage> queued;
    ASSERT_TRUE(store.Queued(&queued));
    // A message is listed while any recipient is queued, whatever its own state: ids[5] has one
    // queued and one sent recipient, so its state is Sent and it is still here.
    EXPECT_EQ(Ids(queued), (std::vector<std::int64_t>{ids[4], ids[5], id})); // as written
    // The queue's light rows: each queued recipient, in the same order, without texts.
    std::vector<HistQueued> rows;
    ASSERT_TRUE(store.QueuedRecipients(&rows));
    // Each of the three messages has exactly one queued recipient, hence three rows; delivered,
    // failed and sent recipients get none.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].id, id);
    EXPECT_EQ(rows[2].index, 0);
    EXPECT_EQ(rows[2].time, 1700000000);
    EXPECT_EQ(rows[2].addr, 0x0A000006u);
    EXPECT_EQ(rows[2].port, 2426);
    EXPECT_EQ(rows[2].user, "wang");
    std::int64_t in = store.AddReceived(Received(1700000000, "in"));
    EXPECT_FALSE(store.SetRecipientState(in, 0, S::Delivered)); // not a sent message
}

TEST_F(HistStoreTest, PagesConversationsAndUnread) {
    // 250 messages, five in each second, alternately with li (in any letter case) and wang.
    std::vector<std::int64_t> li, all;
    for (int i = 0; i < 250; i++) {
        // Integer division puts i = 0 to 4 in the first second and i = 245 to 249 in the last,
        // 1700000049. Messages therefore share times, and only the id orders them within a second.
        std::int64_t time = 1700000000 + i / 5, id;
        if (i % 2 == 0) {
            HistPeer from = Li();
            if (i % 4 == 0)
                from.user = "LI";
            from.nick = "李" + std::to_string(i);
            id = store.AddReceived(Received(time, "m" + std::to_string(i), 0, from));
            // Put in front, so li and all run newest first, as Page returns them.
            li.insert(li.begin(), id);
        } else {
            id = store.AddSent(Sent(time, "m" + std::to_string(i), {Wang()}));
        }
        all.insert(all.begin(), id);
    }
    // Walks a conversation 40 rows at a time, passing the last row's time and id as the next
    // cursor, until a page is empty. For 250 messages that is six full pages, one of 10 and an
    // empty one. A skipped or repeated row would show in the comparison.
    auto pages = [&](const std::string &user, const std::string &host) {
        std::vector<std::int64_t> seen;
        std::vector<HistMessage> rows;
        HistCursor at;
        do {
            EXPECT_TRUE(store.Page(user, host, at, 40, &rows));
            for (const HistMessage &m : rows)
                seen.push_back(m.id);
            if (!rows.empty())
                at = {rows.back().time, rows.back().id};
        } while (!rows.empty());
        return seen;
    };
    EXPECT_EQ(pages("", ""), all);
    EXPECT_EQ(pages("Li", "pc7"), li);
    EXPECT_TRUE(pages("nobody", "PC7").empty());
    std::vector<HistMessage> rows;
    // Id 0 is below any stored id, so the cursor leaves out the whole of second 1700000010.
    // Seconds 0 to 9 remain, with five messages each, which makes 50.
    ASSERT_TRUE(store.Page("", "", {1700000010, 0}, 1000, &rows));
    EXPECT_EQ(rows.size(), 50u); // older than that second
    EXPECT_EQ(rows.front().time, 1700000009);
    // SQLite takes a negative LIMIT as no limit, so the store must turn it into an empty page
    // itself.
    ASSERT_TRUE(store.Page("", "", {}, -1, &rows));
    EXPECT_TRUE(rows.empty());

    // Opening and closing each end a message's unread time, so two of the 125 from li drop out and
    // 123 stay unread.
    ASSERT_TRUE(store.MarkOpened(li[0]));
    ASSERT_TRUE(store.MarkClosed(li[1]));
    std::vector<HistConversation> list;
    ASSERT_TRUE(store.Conversations(&list));
    // Both spellings of li's name fall into one conversation. The last messages of the two
    // conversations share a second, so the higher id puts wang first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].user, "wang"); // message 249 was to wang
    EXPECT_EQ(list[0].count, 125);
    EXPECT_EQ(list[0].unread, 0);
    EXPECT_EQ(list[0].nick, "王");
    EXPECT_EQ(list[1].user, "LI"); // as first seen
    EXPECT_EQ(list[1].count, 125);
    EXPECT_EQ(list[1].unread, 123);
    EXPECT_EQ(list[1].nick, "李248");
    EXPECT_EQ(list[1].group, "研发");
    EXPECT_EQ(list[1].lastTime, 1700000049);

    ASSERT_TRUE(store.Unread(&rows));
    // li runs newest first with the opened and the closed message at its front. Going backwards
    // and stopping two short of the end gives the unread ids, oldest first.
    std::vector<std::int64_t> unread(li.rbegin() + 0, li.rend() - 2); // oldest first
    EXPECT_EQ(Ids(rows), unread);
    // Starts at a value no count can have, so a call that leaves it unwritten does not pass.
    int count = -1;
    ASSERT_TRUE(store.UnreadFrom("li", "PC7", &count));
    EXPECT_EQ(count, 123);
    ASSERT_TRUE(store.UnreadFrom("wang", "PC9", &count));
    EXPECT_EQ(count, 0);
}

// Looks at the raw bytes as well as the query results, because deleting rows in SQLite can leave
// their content in free pages and in the journal.
TEST_F(HistStoreTest, ClearAllRemovesEveryTrace) {
    // The sent message below takes the id after this one, so a message added after clearing must
    // get an id above first + 1.
    std::int64_t first = store.AddReceived(Received(1700000000, "marker-zebra-42 秘密"));
    ASSERT_GT(store.AddSent(Sent(1700000001, "marker-zebra-42", {Wang()})), 0);
    ASSERT_TRUE(store.ClearAll());
    EXPECT_TRUE(All().empty());
    EXPECT_TRUE(Found("marker").empty());
    std::vector<HistConversation> list;
    ASSERT_TRUE(store.Conversations(&list));
    EXPECT_TRUE(list.empty());
    for (const char *suffix : {"", "-wal"})
        EXPECT_EQ(ReadFile(File().string() + suffix).find("marker-zebra"), std::string::npos);
    // Ids are not given again: a script may still hold the old ones.
    EXPECT_GT(store.AddReceived(Received(1700000002, "after")), first + 1);
}

// Checks the permission bits of the directory, the database and its journal, then looks at the
// schema from a second connection.
TEST_F(HistStoreTest, FileIsPrivateWalWithForeignKeys) {
    struct stat st {};
    ASSERT_EQ(stat(Dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Writes a row so that the journal exists while the store is open; it must give group and
    // others no access.
    ASSERT_GT(store.AddReceived(Received(1700000000, "x")), 0);
    ASSERT_EQ(stat((File().string() + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // The WAL mode is recorded in the file, so this connection sees it too. Foreign key checking
    // is set per connection, which is why the statement below turns it on first; message 999 does
    // not exist.
    RawDb raw(File());
    EXPECT_EQ(raw.Column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // The store's own connection refuses a party of a message that does not exist.
    EXPECT_NE(raw.Exec("PRAGMA foreign_keys = ON; INSERT INTO party VALUES "
                       "(999, 0, 1, 'a', 'b', '', '', 0, 0, 0, 0)"),
              SQLITE_OK);
}

// A file of the first schema opens with everything in it, and the schema a new file
// gets is the one every older file migrates to.
TEST_F(HistStoreTest, FirstSchemaFixtureOpens) {
    // Closed before the file is removed: the last connection to close normally folds the journal
    // in and deletes it, so none is left to be applied to the fixture.
    store.Close();
    fs::remove(File());
    {
        // The block ends this connection before the store opens the file and migrates it.
        RawDb raw(File());
        ASSERT_EQ(raw.Exec(ReadFile(std::string(QUILL_TEST_DATA) + "/history/schema1.sql")),
                  SQLITE_OK)
            << sqlite3_errmsg(raw.db);
    }
    ASSERT_TRUE(store.Open(Dir().string()));
    HistMessage m;
    ASSERT_TRUE(store.Get(1, &m));
    EXPECT_EQ(m.text, "明天开会 meeting at 10");
    EXPECT_EQ(m.flags, unsigned(HIST_ENCRYPTED));
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].path, "/home/me/下载/报告.pdf");
    ASSERT_TRUE(store.Get(2, &m));
    EXPECT_TRUE(m.withheld);
    EXPECT_EQ(m.text, "");
    ASSERT_TRUE(store.Get(3, &m));
    EXPECT_EQ(m.state, HistState::Failed);
    ASSERT_EQ(m.peers.size(), 2u);
    EXPECT_EQ(m.peers[1].nick, "王");
    EXPECT_EQ(Found("开会"), std::vector<std::int64_t>{1});
    EXPECT_EQ(Found("报告"), std::vector<std::int64_t>{1});
    EXPECT_EQ(Found("收到"), std::vector<std::int64_t>{3});
    EXPECT_TRUE(Found("秘密").empty());
    std::string text;
    // A withheld text from the old schema must open and become searchable in the same way as one
    // stored today.
    ASSERT_TRUE(store.MarkOpened(2, &text));
    EXPECT_EQ(text, "秘密");
    EXPECT_EQ(Found("秘密"), std::vector<std::int64_t>{2});
    EXPECT_EQ(Found("李"), (std::vector<std::int64_t>{3, 2, 1}));
    std::vector<HistConversation> list;
    ASSERT_TRUE(store.Conversations(&list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].count, 3);
    EXPECT_GT(store.AddReceived(Received(1700000200, "new")), 3);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(Damaged().empty());

    // Compares the stored SQL text of each object, so a migration must end with the same wording
    // as a fresh schema, not just the same columns. Sorting by name makes the order of creation
    // irrelevant, and coalesce covers automatic indexes, whose sql is NULL.
    const char *schema = "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM "
                         "sqlite_schema ORDER BY name";
    TempDir fresh;
    HistStore other;
    ASSERT_TRUE(other.Open(fresh.Path().string() + "/quill"));
    other.Close();
    RawDb migrated(File()), made(fresh.Path() / "quill" / HistStore::FILE_NAME);
    EXPECT_EQ(migrated.Column(schema), made.Column(schema));
    EXPECT_EQ(migrated.Column("PRAGMA user_version"), made.Column("PRAGMA user_version"));
}

// A file from a newer program is neither used nor touched; a foreign database or junk is
// moved aside and a new store started.
TEST_F(HistStoreTest, NewerForeignAndDamagedFiles) {
    store.Close();
    {
        // Version 99 stands for a schema later than the store knows. The connection is closed
        // before the bytes are read for the later comparison.
        RawDb raw(File());
        ASSERT_EQ(raw.Exec("PRAGMA user_version = 99; CREATE TABLE future (x)"), SQLITE_OK);
    }
    std::string before = ReadFile(File());
    EXPECT_FALSE(store.Open(Dir().string()));
    // After the refused Open the store stays unusable and an add returns 0, but the problem list
    // still holds one entry.
    EXPECT_EQ(store.AddReceived(Received(1, "x")), 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].fault, HistFault::Newer);
    EXPECT_EQ(problems[0].path, File().string());
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // files.
    EXPECT_TRUE(ReadFile(File()) == before) << "the newer file was changed";
    EXPECT_TRUE(Damaged().empty());

    struct Case {
        const char *what;
        std::string bytes;
    };
    std::string foreign;
    {
        TempDir other;
        RawDb raw(other.Path() / "db");
        raw.Exec("CREATE TABLE accounts (name)");
        raw.Exec("INSERT INTO accounts VALUES ('x')");
        // Closed by hand so that the file is complete before it is read; db is cleared because the
        // destructor closes it again.
        sqlite3_close(raw.db);
        raw.db = nullptr;
        foreign = ReadFile(other.Path() / "db");
    }
    // The last case has SQLite's 16-byte signature, its NUL kept by the explicit length, and 84
    // bytes of 0xff. That makes the 100 bytes of a database header, so it looks like SQLite until
    // the fields are read.
    const Case cases[] = {
        {"junk", Junk() + std::string(5000, 'j')},
        {"foreign", foreign},
        {"truncated header", std::string("SQLite format 3\0", 16) + std::string(84, '\xff')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store.Close();
        // Files moved aside in earlier rounds are removed so that exactly one is expected each
        // time. The old journal goes as well, since it belongs to another database; removing a
        // missing file does no harm.
        for (const fs::path &p : Damaged())
            fs::remove(p);
        fs::remove(File().string() + "-wal");
        fs::remove(File().string() + "-shm");
        { std::ofstream(File(), std::ios::binary) << c.bytes; }
        problems.clear();
        // Open succeeds although the file was unusable: the damage is reported, the file keeps its
        // bytes under the new name, and an empty store takes its place.
        ASSERT_TRUE(store.Open(Dir().string()));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].fault, HistFault::Damaged);
        std::vector<fs::path> moved = Damaged();
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(problems[0].movedTo, moved[0].string());
        EXPECT_TRUE(ReadFile(moved[0]) == c.bytes) << "the moved file was changed";
        EXPECT_GT(store.AddReceived(Received(1700000000, "fresh")), 0);
        EXPECT_EQ(All().size(), 1u);
    }
}

// Damage found while in use (pages behind the first): moved aside, the call made again
// on a new store.
TEST_F(HistStoreTest, DamageFoundInUse) {
    // 300 texts of 500 bytes come to 150000 bytes, so the range overwritten below, 12288 up to
    // 94208, lies within the file.
    for (int i = 0; i < 300; i++)
        ASSERT_GT(store.AddReceived(Received(1700000000 + i, std::string(500, 'a' + i % 26))), 0);
    store.Close(); // checkpoints the journal into the file
    {
        // Opened for both reading and writing, which changes the bytes in place; output alone
        // would cut the file to nothing.
        std::fstream f(File(), std::ios::in | std::ios::out | std::ios::binary);
        std::string page(4096 * 20, '\x5a');
        f.seekp(4096 * 3);
        f.write(page.data(), std::streamsize(page.size()));
    }
    // The beginning of the file is intact, so opening finds nothing wrong and the damage shows
    // only when Page reads further.
    ASSERT_TRUE(store.Open(Dir().string()));
    std::vector<HistMessage> rows;
    // True with no rows: the answer comes from the new store, after the damaged file was moved
    // aside.
    EXPECT_TRUE(store.Page("", "", {}, 1000, &rows));
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].fault, HistFault::Damaged);
    EXPECT_EQ(Damaged().size(), 1u);
    EXPECT_GT(store.AddReceived(Received(1700000000, "fresh")), 0);
}

// A store that cannot be written fails every call and says so once.
TEST_F(HistStoreTest, ReadOnlyStoreFailsCleanly) {
    ASSERT_GT(store.AddReceived(Received(1700000000, "kept")), 0);
    store.Close();
    TestMounts mounts;
    // The mount needs rights the test may lack, so the test is skipped when it fails.
    if (!mounts.ReadOnly({Dir()}))
        GTEST_SKIP() << "nothing can be mounted here";
    EXPECT_FALSE(store.Open(Dir().string()));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(store.AddReceived(Received(1700000001, "lost")), 0);
    std::vector<HistMessage> rows;
    EXPECT_FALSE(store.Page("", "", {}, 10, &rows));
    // Five calls have failed by now, the Open, three adds and the Page, and together they give one
    // report.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].fault, HistFault::ReadOnly);
    EXPECT_EQ(store.LastProblem().fault, HistFault::ReadOnly);
    // A file that cannot be written is not a damaged one and must stay where it is.
    EXPECT_TRUE(Damaged().empty());
}

// Another program holding the write lock: calls fail after a short wait, said once, and
// work again when it lets go.
TEST_F(HistStoreTest, LockedStoreFailsUntilReleased) {
    ASSERT_GT(store.AddReceived(Received(1700000000, "kept")), 0);
    RawDb other(File());
    // In WAL mode this holds the write lock but lets readers go on, so adds fail while All still
    // works.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(store.AddReceived(Received(1700000001, "waits")), 0);
    EXPECT_EQ(store.AddReceived(Received(1700000002, "waits")), 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].fault, HistFault::Locked);
    EXPECT_EQ(All().size(), 1u); // reading goes on beside a writer
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    EXPECT_GT(store.AddReceived(Received(1700000003, "goes")), 0);
    // A successful write clears the last problem. The two failed adds were not kept for later:
    // only "kept" and "goes" are stored.
    EXPECT_EQ(store.LastProblem().fault, HistFault::None);
    EXPECT_EQ(All().size(), 2u);
}

// Fills a small file system and checks that the adds which returned an id are exactly the messages
// stored.
TEST_F(HistStoreTest, FullDiskFailsCleanly) {
    store.Close();
    fs::remove_all(Dir());
    // The directory has to exist as a mount point before the small file system is mounted over it
    // and the store opened in it.
    fs::create_directory(Dir());
    TestMounts mounts;
    if (!mounts.Tmpfs(Dir(), 400 * 1024))
        GTEST_SKIP() << "nothing can be mounted here";
    ASSERT_TRUE(store.Open(Dir().string()));
    std::vector<std::int64_t> kept;
    // 2000 texts of 2000 bytes are 4000000 bytes, nearly ten times the 409600 available, so the
    // space must run out. The loop goes on after a failure because a later add may still succeed.
    for (int i = 0; i < 2000; i++) {
        std::int64_t id = store.AddReceived(Received(1700000000 + i, std::string(2000, 'f')));
        if (id == 0)
            continue;
        kept.push_back(id);
    }
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), 2000u);
    // At least one, since an add that succeeds in between may let the same fault be reported
    // again.
    ASSERT_GE(problems.size(), 1u);
    EXPECT_EQ(problems[0].fault, HistFault::Full);
    EXPECT_TRUE(Damaged().empty());
    std::vector<HistMessage> rows;
    ASSERT_TRUE(store.Page("", "", {}, 100000, &rows));
    std::vector<std::int64_t> got = Ids(rows);
    // Page returns newest first, while kept is in the order of adding. Equality shows both that no
    // stored message was lost and that no failed add left a row.
    std::reverse(got.begin(), got.end());
    EXPECT_EQ(got, kept);
}

// kill -9 in the middle of a burst: every message whose add returned is in the store.
TEST_F(HistStoreTest, KillDuringBurstKeepsCommitted) {
    // Closed before fork because a SQLite connection must not be carried into a child process; the
    // child opens its own.
    store.Close();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        HistStore writer;
        // _exit ends the child without running destructors or exit handlers, which would otherwise
        // act on the parent's fixture and its directory.
        if (!writer.Open(Dir().string()))
            _exit(1);
        for (int i = 0; i < 100000; i++) {
            std::int64_t id =
                writer.AddReceived(Received(1700000000 + i, "burst " + std::to_string(i)));
            // The id is sent only after AddReceived has returned, so each id in the pipe stands
            // for a message that must survive. Writes this small to a pipe are not split, so the
            // kill cannot leave half an id.
            if (id == 0 || write(fds[1], &id, sizeof(id)) != sizeof(id))
                _exit(1);
        }
        _exit(0);
    }
    // The parent must give up its own write end, or the second read loop would wait forever after
    // the child dies.
    close(fds[1]);
    std::vector<std::int64_t> told;
    std::int64_t id;
    while (told.size() < 1000 && read(fds[0], &id, sizeof(id)) == sizeof(id))
        told.push_back(id);
    kill(child, SIGKILL);
    // Takes the ids that were still in the pipe at the kill; their adds had returned too, so they
    // count.
    while (read(fds[0], &id, sizeof(id)) == sizeof(id))
        told.push_back(id);
    close(fds[0]);
    int status = 0;
    // Waits until the child is gone, and its file locks with it, before the store is opened again.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the burst ended before the kill";
    ASSERT_EQ(told.size() >= 1000, true);
    ASSERT_TRUE(store.Open(Dir().string()));
    std::set<std::int64_t> stored;
    for (const HistMessage &m : All())
        stored.insert(m.id);
    // Checks one direction only: the store may hold a message more than was told, if the kill came
    // between the commit and the write to the pipe.
    for (std::int64_t t : told)
        ASSERT_TRUE(stored.count(t)) << t;
    HistMessage m;
    ASSERT_TRUE(store.Get(told.back(), &m));
    // Ids arrive in the order of adding, so the last one belongs to the text numbered one below
    // the count: 1000 ids end with "burst 999".
    EXPECT_EQ(m.text, "burst " + std::to_string(told.size() - 1));
    EXPECT_TRUE(problems.empty());
}

} // namespace
