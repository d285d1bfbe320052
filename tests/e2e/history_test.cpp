// The message history across restarts, seen from scripts: two copies exchange messages,
// one restarts, History and SearchHistory return them and the unread one comes back; a
// receipt goes out only for a message already in the store (a copy killed in a burst);
// a sender past its share of windows gets its receipts while the history keeps the rest.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lab.h"
#include "labbus.h"
#include "labcopy.h"
#include "net/packet.h"

namespace {
constexpr int PORT = 2425;

std::string UserName() {
    return getpwuid(getuid())->pw_name;
}

bool WaitListed(Lab &lab, int host, const std::string &name, int ms) {
    return WaitUntil(
        [&] {
            return CallQuill(lab, host, "Peers").out.find("'host': <'" + name + "'>") !=
                   std::string::npos;
        },
        ms);
}

std::unique_ptr<LabProcess> Headless(Lab &lab, int host) {
    return StartBusCopy(lab, host, {"--headless"});
}

void Quit(Lab &lab, int host, std::unique_ptr<LabProcess> &copy) {
    CallQuill(lab, host, "Quit");
    EXPECT_EQ(copy->Wait(10000), 0);
    copy.reset();
}

std::string History(Lab &lab, int host, const std::string &peer, int limit = 100) {
    ClientResult r = CallQuill(lab, host, "History",
                               {"'" + peer + "'", "int64 0", "uint32 " + std::to_string(limit)});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

std::string Search(Lab &lab, int host, const std::string &query) {
    ClientResult r = CallQuill(lab, host, "SearchHistory", {"'" + query + "'", "uint32 100"});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

bool Has(const std::string &out, const std::string &piece) {
    return out.find(piece) != std::string::npos;
}

int CountRows(const std::string &out) {
    int n = 0;
    for (size_t at = 0; (at = out.find("'id': <uint64 ", at)) != std::string::npos; at++)
        n++;
    return n;
}
} // namespace

TEST(HistoryLab, TwoCopiesExchangeOneRestartsAndFindsItAll) {
    LAB_OR_SKIP(lab, 2);
    auto a = Headless(*lab, 0);
    auto b = Headless(*lab, 1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(WaitListed(*lab, 0, "lab1", 10000));
    ASSERT_TRUE(WaitListed(*lab, 1, "lab0", 10000));
    BusMonitor onA(*lab, 0), onB(*lab, 1);
    ASSERT_TRUE(onA.Ready() && onB.Ready());
    std::string toB = UserName() + "@lab1", toA = UserName() + "@lab0";

    struct Message {
        int from;
        std::string to, text, options;
    } messages[] = {
        {0, toB, "早上好，周三的会议纪要 meeting notes", "{}"},
        {0, toB, "the sealed plan", "{'seal': <true>}"},
        {1, toA, "reply with 'quotes'; DROP TABLE message", "{}"},
    };
    std::string sealedId;
    for (const Message &m : messages) {
        BusMonitor &sender = m.from == 0 ? onA : onB;
        BusMonitor &receiver = m.from == 0 ? onB : onA;
        std::string text = m.text;
        for (size_t at = 0; (at = text.find('\'', at)) != std::string::npos; at += 2)
            text.insert(at, "\\");
        ClientResult sent =
            CallQuill(*lab, m.from, "Send", {"['" + m.to + "']", "'" + text + "'", m.options});
        ASSERT_EQ(sent.status, 0) << sent.out;
        std::string got = receiver.WaitLine({"MessageReceived"}, 5000);
        ASSERT_FALSE(got.empty()) << m.text;
        if (Has(m.options, "seal"))
            sealedId = std::to_string(ReplyNumber(got));
        EXPECT_FALSE(sender.WaitLine({"SendFinished", "['" + m.to + "'], @as []"}, 5000).empty());
    }

    // B goes and comes back: everything is still there, the sealed one still sealed.
    Quit(*lab, 1, b);
    b = Headless(*lab, 1);
    ASSERT_TRUE(b);
    std::string all = History(*lab, 1, "");
    EXPECT_TRUE(Has(all, "早上好，周三的会议纪要 meeting notes")) << all;
    EXPECT_TRUE(Has(all, "'direction': <'out'>")) << all;
    EXPECT_TRUE(Has(all, "'state': <'delivered'>")) << all;
    EXPECT_TRUE(Has(all, "'peer': <'" + toA + "'>")) << all;
    EXPECT_TRUE(Has(all, "'id': <uint64 " + sealedId + ">")) << all;
    EXPECT_FALSE(Has(all, "the sealed plan")) << all;
    EXPECT_TRUE(Has(History(*lab, 1, toA), "DROP TABLE"));
    EXPECT_EQ(CountRows(History(*lab, 1, "nobody@nowhere")), 0);

    struct Query {
        std::string words;
        bool found;
    } queries[] = {{"会议纪要", true},
                   {"meeting", true},
                   {"DROP TABLE", true},
                   {"sealed plan", false},
                   {"\"unbalanced", false}};
    for (const Query &q : queries)
        EXPECT_EQ(CountRows(Search(*lab, 1, q.words)) > 0, q.found) << q.words;

    // The sealed one came back unread: a script opens it after the restart.
    ClientResult opened = CallQuill(*lab, 1, "OpenMessage", {sealedId, "''"});
    EXPECT_EQ(opened.out, "('the sealed plan',)\n");
    EXPECT_TRUE(Has(Search(*lab, 1, "sealed plan"), "'state': <'opened'>"));

    // A keeps its side too.
    std::string sent = History(*lab, 0, toB);
    EXPECT_EQ(CountRows(sent), 3) << sent;
    EXPECT_TRUE(Has(sent, "the sealed plan")) << sent; // its own words are not withheld
}

// Every message whose receipt went out is in the store, even when the copy is killed in
// the middle of a burst.
TEST(HistoryLab, EveryReceiptedMessageSurvivesAKill) {
    LAB_OR_SKIP(lab, 2);
    auto peer = lab->Peer(1, PORT, true);
    ASSERT_TRUE(peer);
    auto copy = Headless(*lab, 0);
    ASSERT_TRUE(copy);
    int pid = QuillChild(*copy);
    ASSERT_NE(pid, 0);
    PeerAddr self = MakePeerAddr("tester", "scripted", PORT);

    // Killed once a third of the burst has its receipts: the rest is on its way in.
    constexpr int BURST = 1000;
    constexpr size_t KILL_AFTER = 300;
    std::set<std::string> receipted;
    auto drain = [&](int ms) {
        Received r;
        while (ReceivePacket(*peer, &r, ms))
            if (GET_MODE(r.packet.command) == CMD_MESSAGE_ACK)
                receipted.insert(r.packet.msgBuf);
    };
    for (int i = 1; i <= BURST; i++) {
        std::string text = "burst " + std::to_string(i) + " end";
        peer->SendTo(lab->Addr(0), PORT,
                     EncodePacket(self, i, CMD_MESSAGE | OPT_RECEIPT, text.c_str()));
    }
    WaitUntil(
        [&] {
            drain(0);
            return receipted.size() >= KILL_AFTER;
        },
        20000);
    kill(pid, SIGKILL);
    drain(500);
    copy->Wait(5000);
    copy.reset();
    ASSERT_GE(receipted.size(), KILL_AFTER);
    EXPECT_LT(receipted.size(), size_t(BURST)) << "the kill came too late to test anything";

    copy = Headless(*lab, 0);
    ASSERT_TRUE(copy);
    std::string kept = History(*lab, 0, "tester@scripted", 5000);
    for (const std::string &number : receipted)
        EXPECT_TRUE(Has(kept, "'burst " + number + " end'")) << number;
}

// One known sender's 40 sealed messages with nobody reading: past its share of windows (25 of
// the default 100) the history keeps them and answers; without the history the old
// refusal stands.
TEST(HistoryLab, MessagesPastTheSendersShareWaitInTheHistory) {
    struct Case {
        int historyOn;
        size_t receipts;
    } cases[] = {{1, 40}, {0, 25}};
    for (const Case &c : cases) {
        LAB_OR_SKIP(lab, 2);
        WriteSettings(*lab, 0, {DwordSetting("HistoryOn", std::uint32_t(c.historyOn))});
        auto peer = lab->Peer(1, PORT, true);
        ASSERT_TRUE(peer);
        auto copy = Headless(*lab, 0);
        ASSERT_TRUE(copy);
        PeerAddr self = MakePeerAddr("tester", "scripted", PORT);
        // A colleague the copy knows: senders nobody knows never wait in the history.
        peer->SendTo(lab->Addr(0), PORT, EncodePacket(self, 1000, CMD_HELLO_REPLY, "tester"));
        ASSERT_TRUE(WaitListed(*lab, 0, "scripted", 5000));
        std::set<std::string> receipted;
        auto collect = [&](int ms) {
            Received r;
            while (ReceivePacket(*peer, &r, ms))
                if (GET_MODE(r.packet.command) == CMD_MESSAGE_ACK)
                    receipted.insert(r.packet.msgBuf);
        };
        for (int i = 1; i <= 40; i++) {
            std::string text = "sealed " + std::to_string(i);
            peer->SendTo(
                lab->Addr(0), PORT,
                EncodePacket(self, i, CMD_MESSAGE | OPT_RECEIPT | OPT_SEALED, text.c_str()));
            collect(100);
        }
        // On a loaded machine the last receipts come late: wait for those expected, then a
        // moment for any that should not come.
        WaitUntil(
            [&] {
                collect(50);
                return receipted.size() >= c.receipts;
            },
            5000);
        collect(300);
        EXPECT_EQ(receipted.size(), c.receipts) << c.historyOn;
        if (!c.historyOn)
            continue;
        // The newest waits without a place in memory; opening it brings it in.
        std::string newest = History(*lab, 0, "tester@scripted", 1);
        size_t at = newest.find("'id': <uint64 ");
        ASSERT_NE(at, std::string::npos) << newest;
        std::string id = std::to_string(ReplyNumber(newest.substr(at)));
        EXPECT_EQ(CallQuill(*lab, 0, "OpenMessage", {id, "''"}).out, "('sealed 40',)\n");
    }
}

// In window mode: the receive windows left open at the end come back at the next start,
// one closed does not.
TEST(HistoryLab, OpenReceiveWindowsComeBackAfterARestart) {
    LAB_OR_SKIP(lab, 2);
    WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1)});
    auto peer = lab->Peer(1, PORT, true);
    ASSERT_TRUE(peer);
    auto copy = StartCopy(*lab, 0);
    ASSERT_TRUE(copy);
    Received hello;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_HELLO, &hello, 10000));
    PeerAddr self = MakePeerAddr("tester", "scripted", PORT);
    std::uint32_t options[] = {0, OPT_SEALED, 0};
    for (int i = 0; i < 3; i++) {
        std::string text = "window " + std::to_string(i);
        peer->SendTo(
            lab->Addr(0), PORT,
            EncodePacket(self, 700 + i, CMD_MESSAGE | OPT_RECEIPT | options[i], text.c_str()));
        Received ack;
        ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &ack, 3000)) << i;
    }
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "recv", 3, 5000));
    ASSERT_TRUE(SendCommandLines(*lab, 0, *copy, {"close"}));
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "recv", 2, 5000));
    copy->Signal(SIGTERM);
    ASSERT_TRUE(copy->Wait(10000));

    copy = StartCopy(*lab, 0);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "recv", 2, 5000));
    copy->Signal(SIGTERM);
    EXPECT_TRUE(copy->Wait(10000));
}
