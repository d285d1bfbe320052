// A hostile LAN: an attacker in a host of its own sends what the wire allows (empty and
// forged datagrams, lists nobody asked for, floods) and plants special files; after each
// attack the copy still answers a real peer, and what it sent back stays bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/testfiles.h"
#include "lab.h"
#include "labcopy.h"
#include "presence/presence.h"

namespace {
constexpr int PORT = 2425;
constexpr int VICTIM = 0, ATTACKER = 1, REAL = 2;

// "1:<number>:<user>:<host>:<command>:<text>" NUL "<extension>" NUL, the layout of every
// packet, written here from its description rather than with the program's codec.
std::string Wire(int no, const std::string &user, std::uint32_t command,
                 const std::string &text = "", const std::string &ext = "") {
    std::string w =
        "1:" + std::to_string(no) + ":" + user + ":evil:" + std::to_string(command) + ":" + text;
    w.push_back('\0');
    if (!ext.empty()) {
        w += ext;
        w.push_back('\0');
    }
    return w;
}

// The fifth field of a datagram, the command word; 0 when there is none.
std::uint32_t CommandOf(const std::string &wire) {
    size_t pos = 0;
    for (int i = 0; i < 4 && pos != std::string::npos; i++)
        pos = wire.find(':', pos + 1);
    return pos == std::string::npos ? 0
                                    : std::uint32_t(strtoul(wire.c_str() + pos + 1, nullptr, 10));
}

// "next BEL rows BEL" and rows of seven fields, as a list slice is laid out. Row i is at
// host, port ROW_PORT + i, or without a host at 10.99.7.<i + 1>, port 2425 (ports are
// written in network order).
constexpr int ROW_PORT = 4300;
std::string Slice(int rows, const std::string &prefix, std::uint32_t status = 0,
                  const std::string &host = "") {
    char head[32];
    snprintf(head, sizeof(head), "%5d\a%5d\a", 0, rows);
    std::string text = head;
    for (int i = 0; i < rows; i++)
        text += prefix + std::to_string(i) + "\apc\a" + std::to_string(status) + "\a" +
                (host.empty() ? "10.99.7." + std::to_string(i + 1) + "\a30985"
                              : host + "\a" + std::to_string(htons(std::uint16_t(ROW_PORT + i)))) +
                "\a\b\a\b\a";
    return text;
}

// Resident memory of a process in KiB, 0 when unknown.
long RssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string key; in >> key;) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

class HostileLab : public ::testing::Test {
protected:
    // The copy in VICTIM with the settings lines, a real peer at REAL's messaging port,
    // and the attacker's socket in ATTACKER. False (skipped or failed) when it cannot run.
    bool Start(const std::vector<std::string> &settings) {
        std::string whyNot;
        if (!lab) // a test may have made it to plant files first
            lab = Lab::Create(3, &whyNot);
        if (!lab) {
            skipWhy = whyNot;
            return false;
        }
        real = lab->Peer(REAL, PORT, true);
        attacker = lab->Peer(ATTACKER, 4000);
        if (!real || !attacker)
            return false;
        std::vector<std::string> lines = {DwordSetting("NoBeep", 1)};
        lines.insert(lines.end(), settings.begin(), settings.end());
        if (!planted)
            WriteSettings(*lab, VICTIM, lines);
        copy = StartCopy(*lab, VICTIM);
        // Its entry, or the list probe that comes first when it fetches the list.
        Received r;
        auto end = LabClock::now() + std::chrono::seconds(10);
        while (LabClock::now() < end)
            if (ReceivePacket(*real, &r, 500) && (GET_MODE(r.packet.command) == CMD_HELLO ||
                                                  GET_MODE(r.packet.command) == CMD_LIST_PROBE2))
                return true;
        ADD_FAILURE() << "no entry from the copy: " << copy->Stderr();
        return false;
    }
    void TearDown() override {
        if (copy && copy->Running()) {
            copy->Signal(SIGTERM);
            copy->Wait(10000);
        }
    }
    void Attack(const std::string &bytes, LabPeer *from = nullptr) {
        ASSERT_TRUE((from ? from : attacker.get())->SendTo(lab->Addr(VICTIM), PORT, bytes));
    }
    // The real peer asks for the version and gets its answer.
    void ExpectAnswersARealPeer() {
        ASSERT_TRUE(copy->Running()) << copy->Stderr();
        real->ReceiveAll(100); // whatever the attack left on the way
        std::string query = Wire(9000 + queries++, "real", CMD_VERSION_QUERY);
        ASSERT_TRUE(real->SendTo(lab->Addr(VICTIM), PORT, query));
        Received r;
        EXPECT_TRUE(WaitForCommand(*real, CMD_VERSION_REPLY, &r, 3000)) << copy->Stderr();
    }
    // Bytes and datagrams that reach the sockets within ms, by command.
    struct Take {
        size_t bytes = 0;
        std::vector<std::uint32_t> commands;
        int Count(std::uint32_t mode) const {
            int n = 0;
            for (std::uint32_t c : commands)
                n += GET_MODE(c) == mode;
            return n;
        }
    };
    Take Collect(const std::vector<LabPeer *> &peers, int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms)); // queued in the sockets
        Take take;
        for (LabPeer *p : peers)
            for (auto &d : p->ReceiveAll(10)) {
                take.bytes += d.bytes.size();
                take.commands.push_back(CommandOf(d.bytes));
            }
        return take;
    }
    std::string StorePath() const { return lab->HostDir(VICTIM) + "/.config/Brennick/Tessaly.reg"; }

    std::unique_ptr<Lab> lab;
    std::string skipWhy;
    std::unique_ptr<LabPeer> real, attacker;
    std::unique_ptr<LabProcess> copy;
    bool planted = false; // the test made the settings file itself
    int queries = 0;
};

#define START_OR_SKIP(...)                                                                         \
    if (!Start(__VA_ARGS__)) {                                                                     \
        if (!skipWhy.empty())                                                                      \
            LAB_SKIP() << "network lab unavailable: " << skipWhy;                                  \
        return;                                                                                    \
    }
} // namespace

TEST_F(HostileLab, EmptyAndShortDatagramsLeaveTheCopyListening) {
    START_OR_SKIP({});
    for (const std::string &bytes : {std::string(), std::string(1, '\0'), std::string("1"),
                                     std::string("1:2:"), std::string(":::::")})
        Attack(bytes);
    ExpectAnswersARealPeer();
    Attack("");
    ExpectAnswersARealPeer();
}

TEST_F(HostileLab, AListIsTakenOnlyFromTheHolderAsked) {
    START_OR_SKIP({DwordSetting("ListGet", 1), DwordSetting("ListGetMSec", 8000)});
    // Unasked, while the copy waits for a list: nothing of it is taken.
    Attack(Wire(1, "evil", CMD_LIST_REPLY, Slice(50, "forged")));
    // The real peer offers, is asked, and answers with two rows.
    ASSERT_TRUE(real->SendTo(lab->Addr(VICTIM), PORT, Wire(2, "holder", CMD_LIST_OFFER)));
    Received request;
    ASSERT_TRUE(WaitForCommand(*real, CMD_LIST_REQUEST, &request, 3000));
    Attack(Wire(3, "evil", CMD_LIST_REPLY, Slice(50, "forged")));
    ASSERT_TRUE(
        real->SendTo(lab->Addr(VICTIM), PORT, Wire(4, "holder", CMD_LIST_REPLY, Slice(2, "row"))));
    EXPECT_TRUE(WaitPeerCount(*lab, VICTIM, 3, 3000)) << PeerCount(*lab, VICTIM);
    // And once the list is complete, no more: an entry sent after it from the same socket
    // (taken in order) is the only one counted.
    Attack(Wire(5, "evil", CMD_LIST_REPLY, Slice(50, "late")));
    Attack(Wire(6, "after", CMD_HELLO));
    EXPECT_TRUE(WaitPeerCount(*lab, VICTIM, 4, 3000)) << PeerCount(*lab, VICTIM);
    ExpectAnswersARealPeer();
}

TEST_F(HostileLab, FloodsOfUncheckedRequestsGetBoundedAnswers) {
    START_OR_SKIP({});
    struct Kind {
        const char *what;
        std::uint32_t command, answer;
        std::string text;
        int most; // answers in all, over about two seconds
    } kinds[] = {
        // Per requester and start once in a few seconds, 2 a second in all.
        {"list request", CMD_LIST_REQUEST, CMD_LIST_REPLY, "0", 2 * 2 + 1},
        // Not to strangers at all.
        {"undecryptable message", CMD_MESSAGE | OPT_ENCRYPTED | OPT_NO_REPLY, CMD_MESSAGE,
         "garbage", 0},
        // Once per sender in a while, 4 a second in all.
        {"message from a stranger", CMD_MESSAGE | OPT_NO_LOG, CMD_HELLO, "hi", 2 * 4 + 1},
        // Queries: 8 answers a second in all (a key reply is ten times its request).
        {"version query", CMD_VERSION_QUERY, CMD_VERSION_REPLY, "", 2 * 8 + 1},
        {"absence query", CMD_AWAY_QUERY, CMD_AWAY_REPLY, "", 2 * 8 + 1},
        {"key request", CMD_KEY_REQUEST, CMD_KEY_REPLY, "20003", 2 * 8 + 1},
    };
    // Every kind floods at once, each from 40 sockets of its own, so that what comes back
    // to a kind's sockets is the answer to that kind alone.
    constexpr int SENDERS = 40;
    std::vector<std::unique_ptr<LabPeer>> ports;
    std::vector<std::vector<LabPeer *>> from(std::size(kinds));
    for (size_t k = 0; k < std::size(kinds); k++)
        for (int i = 0; i < SENDERS; i++) {
            ports.push_back(lab->Peer(ATTACKER, 4100 + int(k) * SENDERS + i));
            ASSERT_TRUE(ports.back());
            from[k].push_back(ports.back().get());
        }
    int no = 100;
    for (int round = 0; round < 5; round++)
        for (size_t k = 0; k < std::size(kinds); k++)
            for (int i = 0; i < SENDERS; i++)
                Attack(Wire(no++, "evil" + std::to_string(k * SENDERS + size_t(i)),
                            kinds[k].command, kinds[k].text),
                       from[k][size_t(i)]);
    for (size_t k = 0; k < std::size(kinds); k++) {
        const Kind &kind = kinds[k];
        SCOPED_TRACE(kind.what);
        Take take = Collect(from[k], k == 0 ? 1500 : 0); // the deferred answers come too
        EXPECT_LE(take.Count(kind.answer), kind.most);
        if (kind.most == 0) {
            EXPECT_EQ(take.bytes, 0u);
        }
    }
    ExpectAnswersARealPeer();
}

// A flood of list requests from a source nobody knows, each asking for another start, to
// a copy that knows many peers (long slices): less than twice the flood's bytes come back.
TEST_F(HostileLab, AStrangersListRequestsGetLessThanTwiceTheirBytes) {
    START_OR_SKIP({});
    std::vector<std::unique_ptr<LabPeer>> announcers;
    for (int i = 0; i < 60; i++) {
        announcers.push_back(lab->Peer(ATTACKER, 4500 + i));
        Attack(Wire(10 + i, "peer" + std::to_string(i) + std::string(40, 'p'), CMD_HELLO_REPLY,
                    "n" + std::string(40, 'n')),
               announcers.back().get());
    }
    ASSERT_TRUE(WaitPeerCount(*lab, VICTIM, 61, 5000)) << PeerCount(*lab, VICTIM);
    size_t sent = 0;
    for (int i = 0; i < 400; i++) {
        std::string w = Wire(1000 + i, "stranger", CMD_LIST_REQUEST, std::to_string(i % 60));
        sent += w.size();
        Attack(w);
        if (i % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Take take = Collect({attacker.get()}, 1500);
    EXPECT_GE(take.Count(CMD_LIST_REPLY), 1);
    EXPECT_LE(take.bytes, 2 * sent) << take.Count(CMD_LIST_REPLY) << " slices for " << sent;
    ExpectAnswersARealPeer();
}

// Forged entries, each from a port of its own (a peer is one per address and port), fill
// the known-peer table up to its ceiling and no further: the copy says so once, its memory
// stops growing with further ones, and it still answers a real peer.
TEST_F(HostileLab, ForgedEntriesStopAtTheCeiling) {
    START_OR_SKIP({});
    constexpr int FIRST_PORT = 5000, SLICE = 1000, BEYOND = 5000;
    // The lab has no notification area: the stand-in window, and the fonts it loads, come
    // after some seconds whatever arrives, and belong to no peer.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadFile(lab->HostDir(VICTIM) + "/status").find("standin") != std::string::npos;
        },
        10000));
    long start = RssKb(copy->Pid());
    // Entries first .. first + n - 1 from their ports, sent together: a slice the copy's
    // receive buffer holds whole.
    auto sendSlice = [&](int first, int n) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(PORT);
        inet_pton(AF_INET, lab->Addr(VICTIM).c_str(), &to.sin_addr);
        ASSERT_TRUE(lab->InHost(ATTACKER, [&] {
            for (int i = first; i < first + n; i++) {
                int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_port = htons(std::uint16_t(FIRST_PORT + i));
                std::string w = Wire(i + 1, "forged" + std::to_string(i), CMD_HELLO, "F");
                if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from)) == 0)
                    sendto(fd, w.data(), w.size(), 0, reinterpret_cast<sockaddr *>(&to),
                           sizeof(to));
                close(fd);
            }
        }));
    };
    // Up to count known peers, the copy's own entry included; a slice that was not all
    // taken goes again (entries already known are only updates).
    int sent = 0;
    auto fillTo = [&](int count) {
        while (sent + 1 < count) {
            int n = std::min(SLICE, count - 1 - sent);
            bool taken = false;
            for (int tries = 0; tries < 5 && !taken; tries++) {
                sendSlice(sent, n);
                taken = WaitUntil([&] { return PeerCount(*lab, VICTIM) >= sent + 1 + n; }, 5000);
            }
            ASSERT_TRUE(taken) << PeerCount(*lab, VICTIM) << " peers, not " << sent + 1 + n;
            sent += n;
        }
    };
    ASSERT_NO_FATAL_FAILURE(fillTo(MAX_KNOWN_PEERS));
    long full = RssKb(copy->Pid());
    ASSERT_GT(full, start);
    EXPECT_EQ(copy->Stderr().find("further new peers are not taken"), std::string::npos);

    // More beyond the ceiling; the real peer's answer after each slice says the copy has
    // read it.
    for (int first = sent; first < sent + BEYOND; first += SLICE) {
        sendSlice(first, SLICE);
        ExpectAnswersARealPeer();
    }
    EXPECT_EQ(PeerCount(*lab, VICTIM), MAX_KNOWN_PEERS);
    long beyond = RssKb(copy->Pid());
    std::string said = copy->Stderr();
    size_t note = said.find("further new peers are not taken");
    EXPECT_NE(note, std::string::npos) << said;
    EXPECT_EQ(said.find("further new peers are not taken", note + 1), std::string::npos)
        << "once a minute";
    // What the table took until the ceiling bounds what follows, with room for what a busy
    // copy holds a while (queued events) and never gives back.
    EXPECT_LT(beyond - full, (full - start) / 2)
        << start << " KiB at start, " << full << " KiB at the ceiling, " << beyond << " KiB beyond";
}

TEST_F(HostileLab, DialUpCopiesGoOnlyWhereAnEntryAskedForThem) {
    START_OR_SKIP({DwordSetting("ListGet", 1), DwordSetting("ListGetMSec", 8000)});
    auto moved = lab->Peer(ATTACKER, 4200);
    std::vector<std::unique_ptr<LabPeer>> rows;
    std::vector<LabPeer *> rowPeers;
    for (int i = 0; i < 3; i++) {
        rows.push_back(lab->Peer(ATTACKER, ROW_PORT + i));
        rowPeers.push_back(rows.back().get());
    }
    // A list row with the dial-up option gets no directed copies; an entry with it does,
    // at the address it announced last.
    ASSERT_TRUE(real->SendTo(lab->Addr(VICTIM), PORT, Wire(1, "holder", CMD_LIST_OFFER)));
    Received request;
    ASSERT_TRUE(WaitForCommand(*real, CMD_LIST_REQUEST, &request, 3000));
    ASSERT_TRUE(real->SendTo(
        lab->Addr(VICTIM), PORT,
        Wire(2, "holder", CMD_LIST_REPLY, Slice(3, "dial", OPT_DIALUP, lab->Addr(ATTACKER)))));
    Attack(Wire(3, "roamer", CMD_HELLO | OPT_DIALUP, "R"));
    Attack(Wire(4, "roamer", CMD_HELLO | OPT_DIALUP, "R"), moved.get());
    ASSERT_TRUE(WaitPeerCount(*lab, VICTIM, 5, 3000)) << PeerCount(*lab, VICTIM);
    ExpectAnswersARealPeer();

    attacker->ReceiveAll(200);
    moved->ReceiveAll(200);
    copy->Signal(SIGTERM);
    ASSERT_TRUE(copy->Wait(10000));
    Take old = Collect({attacker.get()}, 300), now = Collect({moved.get()}, 300);
    Take listed = Collect(rowPeers, 0);
    EXPECT_EQ(old.Count(CMD_GOODBYE), 0);
    EXPECT_EQ(listed.Count(CMD_GOODBYE), 0);
    EXPECT_EQ(now.Count(CMD_GOODBYE), 2); // the goodbye is sent twice
}

TEST_F(HostileLab, OneSenderCannotTakeEveryReceiveWindow) {
    // Without the history, which keeps such messages up to a budget, they are refused.
    START_OR_SKIP({DwordSetting("RecvMaxNT", 8), DwordSetting("HistoryOn", 0)});
    for (int i = 0; i < 100; i++)
        Attack(Wire(200 + i, "evil", CMD_MESSAGE | OPT_RECEIPT, "flood"));
    Take take = Collect({attacker.get()}, 1000);
    EXPECT_EQ(take.Count(CMD_MESSAGE_ACK), 2); // a quarter of 8
    // Strangers share that quarter too; a known peer still gets through.
    ASSERT_TRUE(real->SendTo(lab->Addr(VICTIM), PORT, Wire(299, "real", CMD_HELLO_REPLY, "real")));
    ASSERT_TRUE(WaitPeerCount(*lab, VICTIM, 2, 3000));
    ASSERT_TRUE(real->SendTo(lab->Addr(VICTIM), PORT,
                             Wire(300, "real", CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY, "hi")));
    Received ack;
    EXPECT_TRUE(WaitForCommand(*real, CMD_MESSAGE_ACK, &ack, 2000));
    ExpectAnswersARealPeer();
}

TEST_F(HostileLab, AMessageCannotForgeALogEntryNorReachATerminal) {
    std::string whyNot;
    lab = Lab::Create(3, &whyNot);
    if (!lab)
        LAB_SKIP() << "network lab unavailable: " << whyNot;
    std::string log = lab->HostDir(VICTIM) + "/quill.log";
    START_OR_SKIP({DwordSetting("LogCheck", 1), StringSetting("LogFile", log)});
    const std::string sep(43, '=');
    // Line ends travel as LF and are logged as CR LF.
    Attack(Wire(1, "evil", CMD_MESSAGE, "\x1b]0;owned\x07\n" + sep + "\n From: boss\n"));
    auto end = LabClock::now() + std::chrono::seconds(3);
    while (LabClock::now() < end && ReadFile(log).find("boss") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string text = ReadFile(log);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("\\x1B]0;owned\\x07\r\n " + sep + "\r\n From: boss"), std::string::npos)
        << text;
    // One entry: the real separator line opens the file, no other line is one.
    EXPECT_EQ(text.rfind(sep + "\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("\n" + sep), std::string::npos) << text;
    ExpectAnswersARealPeer();
}

TEST_F(HostileLab, APipeAsTheSettingsOrTheLogHoldsNothing) {
    for (const char *what : {"settings", "log"}) {
        SCOPED_TRACE(what);
        TearDown();
        copy.reset();
        std::string whyNot;
        lab = Lab::Create(3, &whyNot);
        if (!lab)
            LAB_SKIP() << "network lab unavailable: " << whyNot;
        std::string log = lab->HostDir(VICTIM) + "/quill.log";
        std::filesystem::create_directories(lab->HostDir(VICTIM) + "/.config/Brennick");
        planted = std::string(what) == "settings";
        if (planted)
            ASSERT_EQ(mkfifo(StorePath().c_str(), 0600), 0);
        else
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        ASSERT_TRUE(Start({DwordSetting("LogCheck", 1), StringSetting("LogFile", log)}));
        ASSERT_TRUE(real->SendTo(lab->Addr(VICTIM), PORT,
                                 Wire(1, "real", CMD_MESSAGE | OPT_RECEIPT, "to the log")));
        Received ack;
        EXPECT_TRUE(WaitForCommand(*real, CMD_MESSAGE_ACK, &ack, 3000));
        ExpectAnswersARealPeer();
        copy->Signal(SIGTERM);
        EXPECT_TRUE(copy->Wait(10000)) << "the copy ends at SIGTERM";
        EXPECT_NE(copy->Stderr().find("not a regular file"), std::string::npos) << copy->Stderr();
        struct stat st;
        ASSERT_EQ(lstat((planted ? StorePath() : log).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    }
}

TEST_F(HostileLab, ALinkAtTheStatusFilesAsideNameTakesNoWrite) {
    std::string whyNot;
    lab = Lab::Create(3, &whyNot);
    if (!lab)
        LAB_SKIP() << "network lab unavailable: " << whyNot;
    std::string dir = lab->HostDir(VICTIM), elsewhere = dir + "/elsewhere";
    std::ofstream(elsewhere) << "kept";
    std::filesystem::create_symlink(elsewhere, dir + "/status.tmp");
    START_OR_SKIP({});
    EXPECT_TRUE(WaitPeerCount(*lab, VICTIM, 1, 3000)) << copy->Stderr();
    EXPECT_EQ(ReadFile(elsewhere), "kept");
    EXPECT_EQ(std::filesystem::symlink_status(dir + "/status").type(),
              std::filesystem::file_type::regular);
}
