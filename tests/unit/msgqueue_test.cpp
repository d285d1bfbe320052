// The queue of messages for recipients who were away: what goes when a recipient shows
// it is there, in which order and pace, what a receipt (right or wrong) does, the 7 days
// with a clock of the test, a forged entry, cancelling, and attachments gone meanwhile.
#include <arpa/inet.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/freeport.h"
#include "../support/loopsocket.h"
#include "../support/nocrypt.h"
#include "../support/testfiles.h"
#include "core/msgqueue.h"
#include "crypto/keytrust.h"
#include "history/histstore.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "settings/cfg.h"
#include "transfer/sharelist.h"

namespace {
constexpr std::int64_t T0 = 1700000000;
constexpr std::uint32_t LOOPBACK = 0x7F000001;

struct Delivery {
    std::uint32_t packetNo;
    std::string recipient;
};

class MsgQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        ASSERT_TRUE(store.Open((home.Path() / "quill").string()));
        cfg.RetryMax = 1;
    }
    std::unique_ptr<MsgQueue> MakeQueue(MessageCrypt *with = nullptr) {
        return std::make_unique<MsgQueue>(
            msgMng, cfg, peers, with ? *with : crypt, shareList,
            MsgQueue::Hooks{[this] { changes++; }, [this](int n) { expired += n; },
                            [this](std::uint32_t no, const std::string &to) {
                                delivered.push_back({no, to});
                            },
                            [this](std::uint32_t, int) { sealed++; }},
            [this] { return now; });
    }
    // A recipient at a loopback socket, queued by its names (or by address alone).
    static HistPeer At(const PeerSocket &s, const std::string &user,
                       const std::string &named = {}) {
        HistPeer p;
        p.user = user;
        p.host = user.empty() ? "127.0.0.1" : "pc";
        p.addr = LOOPBACK;
        p.port = std::uint16_t(s.port);
        p.state = HistState::Queued;
        p.named = named;
        return p;
    }
    std::int64_t Queue(std::int64_t time, const std::string &text, std::vector<HistPeer> to,
                       unsigned flags = 0, std::vector<HistFile> files = {}) {
        HistMessage m;
        m.time = time;
        m.dir = HistDir::Out;
        m.packetNo = 900 + time % 100;
        m.text = text;
        m.flags = flags;
        m.peers = std::move(to);
        m.files = std::move(files);
        return store.AddSent(m);
    }
    static PeerAddr Entry(const PeerSocket &s, const char *user, std::uint32_t addr = LOOPBACK) {
        PeerAddr a{};
        snprintf(a.userName, sizeof(a.userName), "%s", user);
        snprintf(a.hostName, sizeof(a.hostName), "%s", "PC"); // any letter case
        a.addr = htonl(addr);
        a.portNo = htons(std::uint16_t(s.port));
        return a;
    }
    std::vector<Packet> Got(PeerSocket &s) {
        std::vector<Packet> all;
        for (const std::string &bytes : s.Drain())
            all.push_back(Decode(bytes));
        return all;
    }
    HistState StateOf(std::int64_t id, size_t index = 0) {
        HistMessage m;
        EXPECT_TRUE(store.Get(id, &m));
        return index < m.peers.size() ? m.peers[index].state : HistState::Received;
    }
    void TickUntilIdle(MsgQueue &q) {
        for (int i = 0; i < 20 && q.InFlight(); i++)
            q.OnTimer();
    }

    TempDir home;
    HistStore store;
    MsgMng msgMng{FreePort(), false};
    Cfg cfg{2425};
    NoCrypt crypt;
    ShareList shareList{cfg};
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    std::int64_t now = T0;
    int changes = 0, expired = 0, sealed = 0;
    std::vector<Delivery> delivered;
    PeerSocket li, wang;
};

// One message on its way per recipient, in the order written; the receipt of the right
// packet from the right address makes it delivered and lets the next one go.
TEST_F(MsgQueueTest, InOrderOneAtATimeOnReceipts) {
    std::int64_t second = Queue(T0 + 2, "second", {At(li, "li")});
    std::int64_t first = Queue(T0 + 1, "first", {At(li, "li"), At(wang, "wang")});
    std::int64_t third = Queue(T0 + 3, "third", {At(li, "li")});
    auto q = MakeQueue();
    q->Load(&store);
    EXPECT_EQ(q->Count(), 3);
    EXPECT_EQ(q->Waiting(), 4u);
    EXPECT_TRUE(Got(li).empty()); // nothing before a sign of life

    q->Seen(Entry(li, "LI"));
    std::vector<Packet> got = Got(li);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].msgBuf, "first");
    EXPECT_EQ(got[0].command, CMD_MESSAGE | OPT_RECEIPT);
    EXPECT_NE(got[0].packetNo, 901); // a fresh number
    EXPECT_TRUE(Got(wang).empty());
    q->Seen(Entry(li, "li")); // one in flight already
    EXPECT_TRUE(Got(li).empty());

    struct Receipt {
        const char *what;
        PeerAddr from;
        int number;
        bool taken;
    };
    PeerAddr otherPort = Entry(wang, "li");
    const Receipt receipts[] = {
        {"another packet's number", Entry(li, "li"), got[0].packetNo + 1, false},
        {"the query number", Entry(li, "li"), 0, false},
        {"the right number from another port", otherPort, got[0].packetNo, false},
        {"the right one", Entry(li, "li"), got[0].packetNo, true},
    };
    for (const Receipt &r : receipts) {
        EXPECT_EQ(q->OnReceipt(r.from, r.number), r.taken) << r.what;
        EXPECT_EQ(delivered.size(), r.taken ? 1u : 0u) << r.what;
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].packetNo, 901u);
    EXPECT_EQ(delivered[0].recipient, "li@pc");
    EXPECT_EQ(StateOf(first, 0), HistState::Delivered);
    EXPECT_EQ(StateOf(first, 1), HistState::Queued);

    got = Got(li);
    ASSERT_EQ(got.size(), 1u) << "the next one follows the receipt, alone";
    EXPECT_STREQ(got[0].msgBuf, "second");
    ASSERT_TRUE(q->OnReceipt(Entry(li, "li"), got[0].packetNo));
    got = Got(li);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].msgBuf, "third");
    ASSERT_TRUE(q->OnReceipt(Entry(li, "li"), got[0].packetNo));
    EXPECT_EQ(StateOf(second), HistState::Delivered);
    EXPECT_EQ(StateOf(third), HistState::Delivered);
    EXPECT_EQ(q->Count(), 1); // wang's share of the first
    EXPECT_EQ(q->InFlight(), 0u);
}

// Silence through every resend leaves the message queued for the next sign, which sends it
// again under another number; a restart reads the same queue back.
TEST_F(MsgQueueTest, SilenceKeepsItQueuedAcrossRestarts) {
    std::int64_t id = Queue(T0, "hello", {At(li, "li")});
    auto q = MakeQueue();
    q->Load(&store);
    q->Seen(Entry(li, "li"));
    TickUntilIdle(*q);
    std::vector<Packet> got = Got(li);
    EXPECT_EQ(got.size(), size_t(cfg.RetryMax + 2));
    EXPECT_EQ(q->InFlight(), 0u);
    EXPECT_EQ(StateOf(id), HistState::Queued);
    EXPECT_EQ(q->Count(), 1);

    q = MakeQueue(); // the program starts again
    q->Load(&store);
    EXPECT_EQ(q->Count(), 1);
    q->Seen(Entry(li, "li"));
    std::vector<Packet> again = Got(li);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_STREQ(again[0].msgBuf, "hello");
    EXPECT_NE(again[0].packetNo, got[0].packetNo);
    EXPECT_TRUE(q->OnReceipt(Entry(li, "li"), again[0].packetNo));
    EXPECT_EQ(StateOf(id), HistState::Delivered);
}

// Kept 7 days from when it was written, then failed and told; a younger one stays.
TEST_F(MsgQueueTest, SevenDaysThenFailed) {
    std::int64_t old = Queue(T0, "old", {At(li, "li")});
    std::int64_t young = Queue(T0 + 3 * 86400, "young", {At(li, "li")});
    auto q = MakeQueue();
    q->Load(&store);
    now = T0 + QUEUE_KEEP_SEC - 1;
    q->OnTimer();
    EXPECT_EQ(expired, 0);
    EXPECT_EQ(q->Count(), 2);
    now += QUEUE_SWEEP_SEC; // the next look for expired ones
    q->OnTimer();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(StateOf(old), HistState::Failed);
    EXPECT_EQ(StateOf(young), HistState::Queued);
    EXPECT_EQ(q->Count(), 1);

    // One that expired while the program was not running fails at the start.
    now = T0 + 3 * 86400 + QUEUE_KEEP_SEC + 5;
    expired = 0;
    q = MakeQueue();
    q->Load(&store);
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(q->Count(), 0);
    q->Seen(Entry(li, "li"));
    EXPECT_TRUE(Got(li).empty());
}

// Only the address and port a recipient was queued with get its message: its names from
// elsewhere, or other names there, get nothing. Queued by address alone, whoever answers
// there gets it, and the delivery names it as the sender did.
TEST_F(MsgQueueTest, OnlyTheQueuedAddressAndNames) {
    Queue(T0, "named", {At(li, "li")});
    Queue(T0 + 1, "by address", {At(wang, "", "127.0.0.1:" + std::to_string(wang.port))});
    auto q = MakeQueue();
    q->Load(&store);
    struct Sign {
        const char *what;
        PeerAddr entry;
    };
    PeerAddr otherPort = Entry(li, "li");
    otherPort.portNo =
        htons(std::uint16_t(wang.port + 1 == li.port ? wang.port + 2 : wang.port + 1));
    const Sign forged[] = {
        {"li's names from another address", Entry(li, "li", 0x7F000002)},
        {"li's names from another port", otherPort},
        {"other names at li's address", Entry(li, "zhang")},
    };
    for (const Sign &s : forged) {
        q->Seen(s.entry);
        EXPECT_TRUE(Got(li).empty()) << s.what;
        EXPECT_EQ(q->InFlight(), 0u) << s.what;
    }
    q->Seen(Entry(wang, "anyone"));
    std::vector<Packet> got = Got(wang);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].msgBuf, "by address");
    ASSERT_TRUE(q->OnReceipt(Entry(wang, "anyone"), got[0].packetNo));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].recipient, "127.0.0.1:" + std::to_string(wang.port));
}

// The seal and the lock go as they were chosen; a file still there is offered anew, one
// gone is left out and noted in the history.
TEST_F(MsgQueueTest, OptionsAndAttachments) {
    std::string kept = (home.Path() / "kept.txt").string();
    std::ofstream(kept) << "data";
    std::vector<HistFile> files = {
        {"kept.txt", 4, HistFileKind::File, 0, kept},
        {"gone.txt", 9, HistFileKind::File, 1, (home.Path() / "gone.txt").string()}};
    std::int64_t id = Queue(T0, "locked", {At(li, "li")}, HIST_SEALED | HIST_LOCKED, files);
    std::int64_t plain = Queue(T0 + 1, "only gone", {At(li, "li")}, 0, {files[1]});
    auto q = MakeQueue();
    q->Load(&store);
    q->Seen(Entry(li, "li"));
    std::vector<Packet> got = Got(li);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command & (OPT_SEALED | OPT_LOCKED | OPT_ATTACH),
              OPT_SEALED | OPT_LOCKED | OPT_ATTACH);
    std::string list = got[0].msgBuf + got[0].exOffset;
    EXPECT_NE(list.find("kept.txt"), std::string::npos) << list;
    EXPECT_EQ(list.find("gone.txt"), std::string::npos) << list;
    EXPECT_EQ(sealed, 1);
    HistMessage m;
    ASSERT_TRUE(store.Get(id, &m));
    EXPECT_FALSE(m.files[0].gone);
    EXPECT_TRUE(m.files[1].gone);

    ASSERT_TRUE(q->OnReceipt(Entry(li, "li"), got[0].packetNo));
    got = Got(li);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].msgBuf, "only gone");
    EXPECT_EQ(got[0].command & OPT_ATTACH, 0u) << "nothing left to offer: the text alone";
    ASSERT_TRUE(store.Get(plain, &m));
    EXPECT_TRUE(m.files[0].gone);
}

// Cancelling by history id: the queued recipients fail, one on its way stops, and the
// next message follows at the next sign.
TEST_F(MsgQueueTest, CancelOneMessage) {
    std::int64_t first = Queue(T0, "first", {At(li, "li"), At(wang, "wang")});
    std::int64_t second = Queue(T0 + 1, "second", {At(li, "li")});
    auto q = MakeQueue();
    q->Load(&store);
    q->Seen(Entry(li, "li"));
    std::vector<Packet> got = Got(li);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(q->Cancel(first));
    EXPECT_FALSE(q->Cancel(first)); // nothing of it waits any more
    EXPECT_FALSE(q->Cancel(424242));
    EXPECT_EQ(StateOf(first, 0), HistState::Failed);
    EXPECT_EQ(StateOf(first, 1), HistState::Failed);
    EXPECT_EQ(q->InFlight(), 0u);
    EXPECT_FALSE(q->OnReceipt(Entry(li, "li"), got[0].packetNo));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(q->Count(), 1);
    q->Seen(Entry(wang, "wang"));
    EXPECT_TRUE(Got(wang).empty());
    q->Seen(Entry(li, "li"));
    got = Got(li);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].msgBuf, "second");
    EXPECT_EQ(StateOf(second), HistState::Queued);

    // A cleared history takes the queue with it, the one on its way too.
    ASSERT_TRUE(store.ClearAll());
    q->Load(&store);
    EXPECT_EQ(q->Count(), 0);
    EXPECT_EQ(q->InFlight(), 0u);
    EXPECT_FALSE(q->OnReceipt(Entry(li, "li"), got[0].packetNo));
}
// A recipient whose key is recorded and that now announces no encryption may be someone
// else under its names: nobody is there to ask, so it gets nothing and its message fails.
TEST_F(MsgQueueTest, AChangedEncryptionIsNotSentTo) {
    struct Keys : NoCrypt {
        explicit Keys(std::string path) : trust(std::move(path)) {}
        bool HasKey1024() const override { return true; }
        KeyTrust *Trust() override { return &trust; }
        KeyTrust trust;
    } keys((home.Path() / "keys").string());
    KeyRecord key;
    key.key.assign(64, 0xC5);
    key.exponent = 3;
    ASSERT_EQ(keys.trust.Check(Entry(li, "li"), key), KeyCheck::First);
    std::int64_t id = Queue(T0, "for li only", {At(li, "li")});
    auto q = MakeQueue(&keys);
    q->Load(&store);
    q->Seen(Entry(li, "li"));
    q->OnTimer();
    EXPECT_TRUE(Got(li).empty());
    EXPECT_EQ(q->InFlight(), 0u);
    EXPECT_EQ(StateOf(id), HistState::Failed);
    EXPECT_EQ(q->Count(), 0);
}
} // namespace
