// The send action without a window: recipients, the shared plain packet, encrypted
// packets and key requests, resends on the timer, the failure question and receipts.
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../support/cryptkeys.h"
#include "../support/freeport.h"
#include "../support/loopsocket.h"
#include "../support/makepeer.h"
#include "../support/testfiles.h"
#include "crypto/cryptmsg.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "sending/sendcrypt.h"
#include "sending/sendretry.h"
#include "settings/cfg.h"

namespace {
using namespace std::string_literals;

class FakeCrypt : public MessageCrypt {
public:
    bool HasKey1024() const override { return key1024; }
    bool HasKey512() const override { return key512; }
    bool EncryptMessage(const Peer &peer, const char *text, char *out, int size) override {
        encryptions++;
        if (during)
            std::exchange(during, nullptr)();
        if (failFor == peer.userName)
            return false;
        snprintf(out, size_t(size), "ENC:%s:%s", peer.userName, text);
        return true;
    }
    void SendKeyRequest(MsgMng &msgMng, const Peer &to) override {
        msgMng.SendCommandTo(to, CMD_KEY_REQUEST, "request");
    }
    KeyTrust *Trust() override { return trust; }
    bool key1024 = false, key512 = false;
    KeyTrust *trust = nullptr;
    std::string failFor;
    int encryptions = 0;
    std::function<void()> during; // what the nested loop of an error box runs, once
};

class FakeHost : public SendRetryHost {
public:
    bool StartRetryTimer(unsigned ms) override {
        timerMs = ms;
        running = timerWorks;
        starts++;
        return timerWorks;
    }
    void StopRetryTimer() override { running = false; }
    RetryAnswer AskRetry(const std::string &text, bool canLater) override {
        questions.push_back(text);
        laterOffered.push_back(canLater);
        if (later)
            return RetryAnswer::Later;
        return answer && answer() ? RetryAnswer::Retry : RetryAnswer::Cancel;
    }
    void CloseQuestion() override { closed++; }
    void SendDone() override { done++; }
    bool AskKeyChange(const std::string &label) override {
        changed.push_back(label);
        return sendChanged;
    }
    void PeerSilent(Peer &p) override { silenced.emplace_back(p.userName); }

    bool timerWorks = true, running = false;
    unsigned timerMs = 0;
    int starts = 0, closed = 0, done = 0;
    std::vector<std::string> questions;
    std::function<bool()> answer;
    bool later = false;               // answers "send later"
    std::vector<bool> laterOffered;   // per question: whether "send later" was offered
    std::vector<std::string> changed; // labels asked about
    bool sendChanged = false;
    std::vector<std::string> silenced; // users marked silent, in order
};

class SendRetryTest : public ::testing::Test {
protected:
    // SendCrypt keeps the peers' keys beside the settings.
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1); }
    // A recipient listed with one reference, as the live list holds it.
    Peer *AddPeer(const char *user, std::uint32_t status = 0) {
        auto &sock = sockets.emplace_back(std::make_unique<PeerSocket>());
        auto &p = peers.emplace_back(std::make_unique<Peer>());
        FillPeer(p.get(), {user, "host", "", "", "127.0.0.1", 10, status, sock->port});
        p->refCnt = 1;
        return p.get();
    }
    PeerSocket &Socket(size_t i) { return *sockets[i]; }
    std::vector<Peer *> All() {
        std::vector<Peer *> all;
        for (auto &p : peers)
            all.push_back(p.get());
        return all;
    }
    std::unique_ptr<SendRetry> Make() {
        return std::make_unique<SendRetry>(msgMng, cfg, nullptr, crypt, host, 4711);
    }
    // Runs the timer until the question is asked (at most limit ticks).
    void TickUntilQuestion(SendRetry &s, int limit = 20) {
        for (int i = 0; i < limit && host.questions.empty(); i++)
            s.OnTimer();
    }

    TempDir config;
    MsgMng msgMng{FreePort(), false};
    Cfg cfg{2425};
    FakeCrypt crypt;
    FakeHost host;
    std::vector<std::unique_ptr<PeerSocket>> sockets;
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_F(SendRetryTest, PlainRecipientsShareOnePacket) {
    for (const char *u : {"a", "b", "c"})
        AddPeer(u);
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_RECEIPT, All(), "hello"));
    std::string first;
    for (size_t i = 0; i < 3; i++) {
        auto got = Socket(i).Drain();
        ASSERT_EQ(got.size(), 1u) << i;
        if (i == 0)
            first = got[0];
        EXPECT_EQ(got[0], first); // the same bytes to everyone
    }
    const PeerAddr &self = msgMng.GetLocalHost();
    // 2336 is the decimal form of the command checked below. The s suffix keeps the zero byte at
    // the end of the literal, so the comparison covers the packet's last byte too.
    EXPECT_EQ(first, "1:4711:"s + self.userName + ":" + self.hostName + ":2336:hello\0"s);
    Packet p = Decode(first);
    EXPECT_EQ(p.packetNo, 4711);
    // The caller did not pass OPT_MULTI: it was added because there are several recipients.
    EXPECT_EQ(p.command, CMD_MESSAGE | OPT_RECEIPT | OPT_MULTI);
    EXPECT_STREQ(p.msgBuf, "hello");
    EXPECT_EQ(s->State(), SEND_WAITING);
    EXPECT_EQ(host.timerMs, 1500u);
    for (auto &peer : peers)
        EXPECT_EQ(peer->refCnt, 2); // the window holds each recipient
    s.reset();
    // Destroying the window gives back its reference, and the one of the live list remains.
    for (auto &peer : peers)
        EXPECT_EQ(peer->refCnt, 1);
}

TEST_F(SendRetryTest, NoRecipientsSendsNothing) {
    auto s = Make();
    // Starts from a busy state to show that a refused Start puts it back to idle.
    s->SetState(SEND_BUSY);
    EXPECT_FALSE(s->Start(CMD_MESSAGE, {}, "x"));
    EXPECT_EQ(s->State(), SEND_IDLE);
    EXPECT_EQ(host.starts, 0);
}

TEST_F(SendRetryTest, SilentPeerGetsRetryMaxPlusTwoCopiesThenTheQuestion) {
    AddPeer("li");
    // Start sends one copy and the timer passes add RetryMax + 1, which makes 2 copies for 0 and 5
    // for 3.
    for (int retryMax : {0, 3}) {
        cfg.RetryMax = retryMax;
        // A fresh host clears the first round's question and counters. With the old question still
        // listed, the second round would not tick at all.
        host = FakeHost();
        auto s = Make();
        ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_RECEIPT, All(), "x"));
        TickUntilQuestion(*s);
        EXPECT_EQ(Socket(0).Drain().size(), size_t(retryMax + 2)) << retryMax;
        ASSERT_EQ(host.questions.size(), 1u);
        // The box names the recipient still missing, then a line break, then the question.
        EXPECT_EQ(host.questions[0], "li (host)\r\n发送失败！是否重试？");
        EXPECT_FALSE(host.running);
        EXPECT_EQ(host.done, 1); // cancelled
        EXPECT_EQ(s->State(), SEND_BUSY);
    }
}

// Who missed every resend is marked silent, and told once, before the question asks about
// it; who answered is not, nor is anyone while resends remain.
TEST_F(SendRetryTest, RecipientsThatMissedEveryResendAreMarkedSilent) {
    Peer *a = AddPeer("a");
    Peer *b = AddPeer("b");
    Peer *c = AddPeer("c");
    c->silent = true; // already marked by an earlier send
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_RECEIPT, All(), "x"));
    EXPECT_TRUE(s->OnReceipt(*a, 4711));
    for (int i = 0; i <= cfg.RetryMax; i++)
        s->OnTimer();
    EXPECT_FALSE(b->silent) << "resends remain";
    host.answer = [&] {
        EXPECT_TRUE(b->silent) << "marked before the question";
        return false;
    };
    TickUntilQuestion(*s);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_FALSE(a->silent);
    EXPECT_TRUE(b->silent);
    EXPECT_TRUE(c->silent);
    EXPECT_EQ(host.silenced, std::vector<std::string>{"b"});
}

TEST_F(SendRetryTest, RetryStartsTheCountAgain) {
    AddPeer("li");
    auto s = Make();
    int asked = 0;
    // The first question gets true and the second false.
    host.answer = [&asked] { return ++asked == 1; }; // Retry once, then Cancel
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    TickUntilQuestion(*s);
    EXPECT_EQ(Socket(0).Drain().size(), 6u); // five, and one at once on Retry
    EXPECT_TRUE(host.running);
    EXPECT_EQ(s->State(), SEND_WAITING);
    // Without this the old question would end the next round before its first tick.
    host.questions.clear();
    TickUntilQuestion(*s);
    // The copy sent on Retry was already drained above. With these four the second round has five
    // again, as many as the first.
    EXPECT_EQ(Socket(0).Drain().size(), 4u);
    EXPECT_EQ(host.done, 1);
}

TEST_F(SendRetryTest, LateReceiptClosesTheQuestion) {
    Peer *a = AddPeer("a");
    Peer *b = AddPeer("b");
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    // With a's receipt in, only b is outstanding, and the question below must name b alone.
    EXPECT_TRUE(s->OnReceipt(*a, 4711));
    // The callback runs inside AskRetry and plays a receipt that arrives while the box is open.
    // SendRetry must then call CloseQuestion from within OnReceipt.
    host.answer = [&] {
        EXPECT_EQ(host.questions.back(), "b (host)\r\n发送失败！是否重试？");
        EXPECT_TRUE(s->OnReceipt(*b, 4711));
        EXPECT_EQ(host.closed, 1);
        return true; // the closed box answers, but everyone has the message
    };
    TickUntilQuestion(*s);
    Socket(1).Drain();
    EXPECT_TRUE(Socket(1).Drain().empty());
    // The answer was Retry, yet the action finishes, because no recipient is left to send to.
    EXPECT_EQ(host.done, 1);
}

TEST_F(SendRetryTest, ReceiptRules) {
    Peer *a = AddPeer("a");
    Peer *b = AddPeer("b");
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    // Only the port differs from a's: the same address and user are not enough to claim a receipt.
    PeerAddr stranger = *a;
    stranger.portNo = htons(9);
    EXPECT_FALSE(s->OnReceipt(stranger, 4711));
    EXPECT_FALSE(s->OnReceipt(*a, 4712)); // another message's receipt
    EXPECT_TRUE(s->OnReceipt(*a, 0));     // a query's reply
    EXPECT_FALSE(s->OnReceipt(*a, 4711)); // repeated
    EXPECT_FALSE(s->AllAcknowledged());
    EXPECT_EQ(host.closed, 0); // no question open
    EXPECT_TRUE(s->OnReceipt(*b, 4711));
    EXPECT_TRUE(s->AllAcknowledged());

    // After the last receipt a tick finds nobody left, reports the end to the host and leaves the
    // timer stopped.
    s->OnTimer();
    EXPECT_EQ(host.done, 1);
    EXPECT_FALSE(host.running);
    s->OnTimer(); // a late tick finishes nothing twice
    EXPECT_EQ(host.done, 1);
    Socket(0).Drain();
    Socket(1).Drain();
}

TEST_F(SendRetryTest, EncryptedRecipientsAndKeyRequests) {
    // The three recipients take the three paths: "keyed" has a key and gets an encrypted packet,
    // "waiting" can encrypt but has no key yet and gets a key request, and "plain" lacks the flag
    // and gets clear text.
    crypt.key1024 = true;
    Peer *keyed = AddPeer("keyed", OPT_CAN_ENCRYPT);
    keyed->pubKey.key = {1, 2, 3};
    Peer *waiting = AddPeer("waiting", OPT_CAN_ENCRYPT);
    AddPeer("plain");
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_RECEIPT, All(), "secret"));
    EXPECT_EQ(s->Command() & OPT_ENCRYPTED, OPT_ENCRYPTED); // what the log shows

    // The encrypted packet still carries OPT_MULTI and the receipt flag, as the plain one does.
    auto got = Socket(0).Drain();
    ASSERT_EQ(got.size(), 1u);
    Packet p = Decode(got[0]);
    EXPECT_EQ(p.command, CMD_MESSAGE | OPT_RECEIPT | OPT_MULTI | OPT_ENCRYPTED);
    EXPECT_STREQ(p.msgBuf, "ENC:keyed:secret");

    // Exactly one packet: the message itself is held back until the key comes, and is not sent in
    // clear meanwhile.
    got = Socket(1).Drain();
    ASSERT_EQ(got.size(), 1u);
    p = Decode(got[0]);
    EXPECT_EQ(p.command, CMD_KEY_REQUEST);
    EXPECT_STREQ(p.msgBuf, "request");
    EXPECT_NE(p.packetNo, 4711); // a number of its own

    got = Socket(2).Drain();
    ASSERT_EQ(got.size(), 1u);
    p = Decode(got[0]);
    EXPECT_EQ(p.command, CMD_MESSAGE | OPT_RECEIPT | OPT_MULTI);
    EXPECT_STREQ(p.msgBuf, "secret");

    // A recipient still waiting for its key claims no receipt.
    EXPECT_FALSE(s->OnReceipt(*waiting, 4711));
    // Key replies: strangers, empty keys and repeats are not taken.
    PeerAddr stranger = *waiting;
    // A key from another address must not be stored for this recipient, even if all else matches.
    stranger.addr = htonl(0x0A000001);
    const unsigned char key[] = {9, 8, 7, 6};
    EXPECT_FALSE(s->OnKeyReply(stranger, key, 4, 65537, 0x25003));
    EXPECT_FALSE(s->OnKeyReply(*waiting, key, 0, 65537, 0x25003));
    EXPECT_TRUE(s->OnKeyReply(*waiting, key, 4, 65537, 0x25003));
    // The key is already there, so the second reply changes nothing and the result is false.
    EXPECT_FALSE(s->OnKeyReply(*waiting, key, 4, 65537, 0x25003));
    EXPECT_EQ(waiting->pubKey.key, std::vector<unsigned char>(key, key + 4));
    EXPECT_EQ(waiting->pubKey.exponent, 65537u);
    // The message goes out from within OnKeyReply, without waiting for a tick.
    got = Socket(1).Drain();
    ASSERT_EQ(got.size(), 1u); // sent at once
    EXPECT_STREQ(Decode(got[0]).msgBuf, "ENC:waiting:secret");

    // A resend pass sends the stored bytes again.
    s->OnTimer();
    EXPECT_EQ(Socket(1).Drain(), got);
}

TEST_F(SendRetryTest, KeyRequestWithTheSmallKeyOnly) {
    // With only the smaller key present the recipient is still asked for its key, and does not get
    // plain text.
    crypt.key512 = true;
    AddPeer("w", OPT_CAN_ENCRYPT);
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    auto got = Socket(0).Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Decode(got[0]).command, CMD_KEY_REQUEST);
    s->OnTimer(); // repeated every pass until the key comes
    EXPECT_EQ(Socket(0).Drain().size(), 1u);
}

TEST_F(SendRetryTest, FailedEncryptionLeavesTheRecipientUnsent) {
    crypt.key1024 = true;
    crypt.failFor = "bad";
    Peer *bad = AddPeer("bad", OPT_CAN_ENCRYPT);
    bad->pubKey.key = {1};
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    // A failed encryption sends nothing at all: there is no fallback to the unencrypted text.
    EXPECT_TRUE(Socket(0).Drain().empty());
    // The passes are counted for this recipient too, although there are no bytes to resend, so the
    // question still comes.
    TickUntilQuestion(*s);
    EXPECT_TRUE(Socket(0).Drain().empty());
    // Its error box came once, not again on every pass.
    EXPECT_EQ(crypt.encryptions, 1);
    ASSERT_EQ(host.questions.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a test of the prefix.
    EXPECT_EQ(host.questions[0].rfind("bad (host)\r\n", 0), 0u);
}

// The encryption's error box runs a nested loop: a tick there does not ask again, and a
// window destroyed there ends the pass.
TEST_F(SendRetryTest, WhileAnEncryptionErrorBoxIsOpen) {
    crypt.key1024 = true;
    crypt.failFor = "bad";
    AddPeer("bad", OPT_CAN_ENCRYPT)->pubKey.key = {1};
    auto s = Make();
    // This tick arrives in the middle of Start, while the recipient is being encrypted. The count
    // staying at 1 shows that it did not begin another encryption.
    crypt.during = [&] { s->OnTimer(); };
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    EXPECT_EQ(crypt.encryptions, 1);

    // Added second, so "bad" is handled first and the window is already gone before this peer's
    // turn.
    AddPeer("after");
    auto gone = Make();
    // Destroys the object while its own Start is still on the call stack. Start has to notice this
    // on return from EncryptMessage and give false without touching its members again.
    crypt.during = [&] { gone.reset(); };
    EXPECT_FALSE(gone->Start(CMD_MESSAGE, All(), "x"));
    EXPECT_EQ(host.starts, 1); // no timer for the window that went
    EXPECT_TRUE(Socket(1).Drain().empty());
}

TEST_F(SendRetryTest, RetryTriesAFailedEncryptionAgain) {
    crypt.key1024 = true;
    crypt.failFor = "bad";
    AddPeer("bad", OPT_CAN_ENCRYPT)->pubKey.key = {1};
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    // Runs as the answer to the question, so the failure is lifted just before Retry is acted on.
    host.answer = [this] {
        crypt.failFor.clear(); // this time it works
        return true;
    };
    TickUntilQuestion(*s);
    // One attempt from Start and one after Retry, with none on the ticks between.
    EXPECT_EQ(crypt.encryptions, 2);
    auto got = Socket(0).Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(Decode(got[0]).msgBuf, "ENC:bad:x");
}

// The real encryption: the key request, the reply's key taken, and a body that the
// holder of the private key reads; too small an output buffer is never written.
TEST_F(SendRetryTest, SendCryptAfterTheKeyExchange) {
    struct Case {
        bool with1024;
        const char *request;
        const char *word; // field 1 for a peer with the same keys
    } cases[] = {{true, "25003", "20002:"}, {false, "1001", "11:"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        FixtureKeys keys(c.with1024);
        cfg.crypt = keys.crypt;
        SendCrypt real(cfg);
        EXPECT_EQ(real.HasKey1024(), c.with1024);
        EXPECT_TRUE(real.HasKey512());
        peers.clear();
        sockets.clear();
        // Another peer for each key: one name with both would be a changed key.
        Peer *b = AddPeer(c.with1024 ? "b" : "c", OPT_CAN_ENCRYPT);
        SendRetry s(msgMng, cfg, nullptr, real, host, 4711);
        ASSERT_TRUE(s.Start(CMD_MESSAGE | OPT_RECEIPT, All(), "line 1\r\nline 2"));
        auto got = Socket(0).Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(Decode(got[0]).command, CMD_KEY_REQUEST);
        EXPECT_STREQ(Decode(got[0]).msgBuf, c.request);

        // B's reply carries B's key: here the fixture's own, so that it can be read back.
        const KeyRecord &key = keys.crypt.pubKey[c.with1024 ? KEY_1024 : KEY_512];
        ASSERT_TRUE(s.OnKeyReply(*b, key.key.data(), key.KeyLen(), key.exponent, key.capa));
        got = Socket(0).Drain();
        ASSERT_EQ(got.size(), 1u);
        Packet p = Decode(got[0]);
        EXPECT_EQ(p.packetNo, 4711);
        EXPECT_EQ(p.command, CMD_MESSAGE | OPT_RECEIPT | OPT_ENCRYPTED);
        EXPECT_EQ(std::string(p.msgBuf).rfind(c.word, 0), 0u) << p.msgBuf;
        EXPECT_EQ(std::string(p.msgBuf).find("line"), std::string::npos);
        std::uint32_t word = 0;
        ASSERT_TRUE(DecryptMessage(keys.crypt, p.msgBuf, &word));
        EXPECT_STREQ(p.msgBuf, "line 1\r\nline 2");

        char small[64] = "untouched";
        EXPECT_FALSE(real.EncryptMessage(*b, "x", small, sizeof(small)));
        EXPECT_STREQ(small, "untouched");
    }
}

// Ten recipients are the most that are encrypted; from eleven on all go plain with one
// packet number.
TEST_F(SendRetryTest, TenRecipientsAreEncryptedElevenGoPlain) {
    for (int count : {MAX_CRYPT_RECIPIENTS, MAX_CRYPT_RECIPIENTS + 1}) {
        SCOPED_TRACE(count);
        peers.clear();
        sockets.clear();
        crypt.key1024 = true;
        for (int i = 0; i < count; i++)
            AddPeer(("u" + std::to_string(i)).c_str(), OPT_CAN_ENCRYPT)->pubKey.key = {1};
        auto s = Make();
        ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_RECEIPT, All(), "all"));
        bool encrypted = count <= MAX_CRYPT_RECIPIENTS;
        EXPECT_EQ((s->Command() & OPT_ENCRYPTED) != 0, encrypted);
        for (size_t i = 0; i < size_t(count); i++) {
            auto got = Socket(i).Drain();
            ASSERT_EQ(got.size(), 1u);
            Packet p = Decode(got[0]);
            EXPECT_EQ(p.packetNo, 4711);
            EXPECT_EQ((p.command & OPT_ENCRYPTED) != 0, encrypted);
            EXPECT_EQ(std::string(p.msgBuf).rfind("ENC:", 0) == 0, encrypted) << p.msgBuf;
        }
    }
}

// A peer whose key is recorded comes back without OPT_CAN_ENCRYPT (one forged entry is
// enough), or answers with another key: the user is asked; No leaves it unsent and not
// delivered, Yes sends as the peer now asks and records that.
TEST_F(SendRetryTest, AChangedEncryptionIsAskedAbout) {
    FixtureKeys own, other(false);
    const KeyRecord &recorded = own.crypt.pubKey[KEY_1024];
    const KeyRecord &another = other.crypt.pubKey[KEY_512];
    for (bool send : {false, true}) {
        SCOPED_TRACE(send);
        TempDir dir;
        KeyTrust trust((dir.Path() / "keys").string());
        crypt.trust = &trust;
        crypt.key1024 = true;
        host.sendChanged = send;
        host.changed.clear();
        peers.clear();
        sockets.clear();
        Peer *downgraded = AddPeer("down"); // entry without OPT_CAN_ENCRYPT
        Peer *rekeyed = AddPeer("rekey", OPT_CAN_ENCRYPT);
        ASSERT_EQ(trust.Check(*downgraded, recorded), KeyCheck::First);
        ASSERT_EQ(trust.Check(*rekeyed, recorded), KeyCheck::First);

        auto s = Make();
        ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_RECEIPT, All(), "secret"));
        ASSERT_EQ(host.changed.size(), 1u);
        EXPECT_NE(host.changed[0].find("down"), std::string::npos);
        auto got = Socket(0).Drain();
        ASSERT_EQ(got.size(), send ? 1u : 0u);
        if (send) {
            EXPECT_STREQ(Decode(got[0]).msgBuf, "secret");
        }
        EXPECT_EQ(Socket(1).Drain().size(), 1u); // the key request

        ASSERT_TRUE(s->OnKeyReply(*rekeyed, another.key.data(), another.KeyLen(), another.exponent,
                                  another.capa));
        ASSERT_EQ(host.changed.size(), 2u);
        got = Socket(1).Drain();
        ASSERT_EQ(got.size(), send ? 1u : 0u);
        if (send) {
            EXPECT_EQ(std::string(Decode(got[0]).msgBuf), "ENC:rekey:secret");
        }
        EXPECT_EQ(rekeyed->pubKey.HasKey(), send) << "a refused key is not kept";
        EXPECT_EQ(s->Recipients()[1].state, send ? RCPT_SENT : RCPT_REFUSED);
        EXPECT_EQ(trust.IsChanged(*rekeyed), !send);
        EXPECT_EQ(trust.IsChanged(*downgraded), !send);
        EXPECT_EQ(KeyTrust(trust.Path()).Find(*rekeyed)->fingerprint,
                  KeyFingerprint(send ? another : recorded));

        if (!send) { // nothing to wait for: the window ends with both not delivered
            s->OnTimer();
            EXPECT_EQ(host.done, 1);
            EXPECT_TRUE(host.questions.empty());
        }
    }
}

// Encrypted, the text and a long attachment list share the packet: the text is cut
// before it is encrypted, at a character's start, so that both arrive whole.
TEST_F(SendRetryTest, AnEncryptedTextIsCutToLeaveTheListWhole) {
    FixtureKeys keys;
    cfg.crypt = keys.crypt;
    SendCrypt real(cfg);
    Peer *b = AddPeer("b", OPT_CAN_ENCRYPT);
    b->pubKey = keys.crypt.pubKey[KEY_1024];
    std::string list;
    for (int i = 0; list.size() < 3072; i++)
        list += std::to_string(i) + ":file" + std::to_string(i) + ".txt:10:0:0:\a";
    std::string text = "x" + std::string(7679, '\xB0'); // double-byte characters after one
    SendRetry s(msgMng, cfg, nullptr, real, host, 4711);
    int room = s.TextRoom(CMD_MESSAGE | OPT_ATTACH, All(), list.c_str());
    EXPECT_LT(room, 6600);
    EXPECT_GT(room, 6400);
    EXPECT_EQ(s.TextRoom(CMD_MESSAGE, All(), nullptr), MAX_CRYPT_TEXT - 1);
    ASSERT_TRUE(s.Start(CMD_MESSAGE | OPT_ATTACH, All(), text.c_str(), list.c_str()));
    size_t kept = strlen(s.Text());
    EXPECT_LE(kept, size_t(room));
    EXPECT_EQ(kept % 2, 1u) << "no character cut in half";
    auto got = Socket(0).Drain();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_LE(got[0].size(), size_t(MAX_UDPBUF));
    Packet p = Decode(got[0]);
    EXPECT_EQ(std::string(p.msgBuf + p.exOffset), list);
    std::uint32_t word = 0;
    ASSERT_TRUE(DecryptMessage(keys.crypt, p.msgBuf, &word));
    EXPECT_EQ(std::string(p.msgBuf), std::string(s.Text()));
}

TEST(CutPoint, KeepsWholeCharacters) {
    struct Case {
        std::string text;
        int room, cut;
    } cases[] = {
        {"abc", 2, 2},
        {"abc", 5, 3},
        {"a\xB0\xA1", 2, 1},
        {"a\xB0\xA1", 3, 3},
        {"\x81\x30\x81\x30z", 3, 0},
        {"\x81\x30\x81\x30z", 4, 4}, // four-byte form
        {"a\xB0", 5, 2},             // a lead byte at the end stands alone
    };
    for (const Case &c : cases)
        EXPECT_EQ(CutPoint(c.text.c_str(), c.room), c.cut) << c.text << " " << c.room;
}

TEST_F(SendRetryTest, TextIsCutAndTheAttachmentListRidesAlong) {
    AddPeer("li");
    // Well over SEND_TEXT_CUT, so the body has to be shortened before it is sent.
    std::string text(8000, 'x');
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE | OPT_ATTACH, All(), text.c_str(), "1:a.txt:10:0:0:"));
    auto got = Socket(0).Drain();
    ASSERT_EQ(got.size(), 1u);
    Packet p = Decode(got[0]);
    EXPECT_EQ(strlen(p.msgBuf), size_t(SEND_TEXT_CUT));
    // The attachment list lies in the same buffer behind the text, at exOffset. The cut shortens
    // the text only and leaves the list whole.
    EXPECT_STREQ(p.msgBuf + p.exOffset, "1:a.txt:10:0:0:");
}

TEST_F(SendRetryTest, WithoutATimerTheWindowFinishesAtOnce) {
    AddPeer("li");
    // With no timer there can be no resends and no question. Start still succeeds, sends the one
    // copy and reports the end itself.
    host.timerWorks = false;
    auto s = Make();
    ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
    EXPECT_EQ(Socket(0).Drain().size(), 1u);
    EXPECT_EQ(host.done, 1);
}

TEST_F(SendRetryTest, LogEntryOfASentMessage) {
    TempDir temp{"quill-sendretry"};
    cfg.LogCheck = 1;
    snprintf(cfg.LogFile, sizeof(cfg.LogFile), "%s/quill.log", temp.Path().c_str());
    LogMng log(cfg);
    log.SetClock([] { return std::tm{}; });
    AddPeer("li");
    AddPeer("wang");
    SendRetry s(msgMng, cfg, &log, crypt, host, 1);
    ASSERT_TRUE(s.Start(CMD_MESSAGE, All(), std::string(8000, 'y').c_str()));
    std::string logged = ReadFile(temp.Path() / "quill.log");
    EXPECT_NE(logged.find(" 发往: li (host)\r\n"), std::string::npos);
    EXPECT_NE(logged.find(" 发往: wang (host)\r\n"), std::string::npos);
    EXPECT_NE(logged.find(std::string(SEND_TEXT_CUT, 'y') + "\r\n"), std::string::npos);
    EXPECT_EQ(logged.find(std::string(SEND_TEXT_CUT + 1, 'y')), std::string::npos);
}
// "Send later" is offered only for a send the watch keeps; chosen, the recipients without
// a receipt (not those refused) are left for later, at the question or at a shut-down.
TEST_F(SendRetryTest, LaterOnlyWhereTheWatchKeepsTheSend) {
    struct Watch : SendWatch {
        void SendStarted(const SendRetry &) override {}
        bool CanQueue(const SendRetry &) const override { return keeps; }
        void RecipientDelivered(const SendRetry &, int) override {}
        void SendEnded(const SendRetry &s) override { later.push_back(s.LeftForLater()); }
        bool keeps = false;
        std::vector<bool> later;
    };
    struct Case {
        bool keeps, answersLater, viaEndNow;
        bool offered, left;
    };
    const Case cases[] = {
        {false, true, false, false, false},
        {true, false, false, true, false},
        {true, true, false, true, true},
        {true, false, true, false, true}, // a shut-down asks nothing
        {false, false, true, false, false},
    };
    Peer *a = AddPeer("a");
    AddPeer("b");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keeps << c.answersLater << c.viaEndNow);
        host = FakeHost();
        host.later = c.answersLater;
        Watch watch;
        watch.keeps = c.keeps;
        auto s = Make();
        s->SetWatch(&watch);
        ASSERT_TRUE(s->Start(CMD_MESSAGE, All(), "x"));
        ASSERT_TRUE(s->OnReceipt(*a, 4711));
        if (c.viaEndNow)
            s->EndNow(true);
        else
            TickUntilQuestion(*s);
        EXPECT_EQ(host.laterOffered,
                  c.viaEndNow ? std::vector<bool>{} : std::vector<bool>{c.offered});
        EXPECT_EQ(host.done, 1);
        EXPECT_EQ(watch.later, std::vector<bool>{c.left});
        EXPECT_FALSE(SendRetry::IsQueueable(s->Recipients()[0])); // it has the message
        EXPECT_TRUE(SendRetry::IsQueueable(s->Recipients()[1]));
        for (size_t i = 0; i < 2; i++)
            Socket(i).Drain();
    }
}
} // namespace
