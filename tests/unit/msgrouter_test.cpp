// Arriving messages and notices decided without a window, against a scripted peer on
// loopback: the order of acceptance and receipt, repeats, the limits of kept messages,
// undecryptable bodies, absence replies and where each notice goes.
#include "core/msgrouter.h"

#include <string>
#include <vector>

#include "presence_fixture.h"

using namespace presence_test;

namespace {
// What the windows (or a copy without them) would keep and show.
class FakeKeeper : public RecvHost {
public:
    int MessageCount() const override { return int(kept.size()); }
    int MessagesWhere(const std::function<bool(const Packet &)> &match) const override {
        int n = 0;
        for (const auto &m : kept)
            n += match(m->GetPacket());
        return n;
    }
    bool IsKept(const Packet &packet) const override {
        for (const auto &m : kept)
            if (m->IsSamePacket(packet))
                return true;
        return false;
    }
    void ForgetPacketsOf(const PeerAddr &from) override {
        for (const auto &m : kept)
            m->ForgetPacketNo(from);
    }
    void TakeMessage(std::unique_ptr<RecvMessage> message) override {
        kept.push_back(std::move(message));
    }
    RecvMessage *FindMessage(std::uint64_t) const override { return nullptr; }
    void Opened(RecvMessage &, bool) override {}
    bool OfferOpenedAck(const Packet &, int number) override {
        acks.push_back(number);
        return true;
    }
    void ShowNotice(std::uint32_t command, const std::string &text, const std::string &,
                    int) override {
        notices.push_back({command, text});
    }
    void ShowAwayReply(const std::string &text, const std::string &) override {
        awayReplies.push_back(text);
    }

    std::vector<std::unique_ptr<RecvMessage>> kept;
    std::vector<int> acks;
    std::vector<std::pair<std::uint32_t, std::string>> notices;
    std::vector<std::string> awayReplies;
};

class MsgRouterTest : public ::testing::Test {
protected:
    MsgRouterTest()
        : port(FreePort()), cfg(port), msg(port, true), logMng(cfg), absence(cfg, nullptr) {
        cfg.AbsenceStr.resize(1);
        cfg.AbsenceHead.resize(1);
        CopyBounded(cfg.AbsenceStr[0].data(), "out for lunch", MAX_PATH);
        router = std::make_unique<MsgRouter>(
            msg, cfg, peers, logMng, absence, keeper,
            MsgRouter::Hooks{[](const Packet &) { return false; },
                             [](std::uint32_t, std::uint32_t, std::uint32_t) {},
                             [this](const PeerAddr &, int n) {
                                 offered.push_back(n);
                                 return claims;
                             },
                             [this](RecvMessage &m) {
                                 // Accepted before anything is answered.
                                 acceptedBeforeReceipt.push_back(wire.Silent(30));
                                 accepted.push_back(m.GetPacket().packetNo);
                             },
                             [](int, const PeerAddr &) {},
                             {}, // no history
                             {}});
    }
    void SetUp() override { ASSERT_TRUE(msg.GetStatus()); }
    void TearDown() override {
        for (auto &p : known)
            peers.Remove(p.get());
    }

    // A packet from the wire as the dispatch hands it on.
    void Arrive(const PeerAddr &from, int packetNo, std::uint32_t command,
                const char *text = "hi") {
        char buf[MAX_UDPBUF];
        int len = 0;
        MakePacket(from, buf, packetNo, command, text, nullptr, &len);
        RecvBuf raw;
        memcpy(raw.msgBuf, buf, size_t(len));
        raw.size = len;
        raw.addr = from.addr;
        raw.port = from.portNo;
        Packet packet;
        ASSERT_TRUE(ResolvePacket(&raw, &packet));
        if (GET_MODE(command) == CMD_MESSAGE)
            router->OnMessage(packet);
        else
            router->OnNotice(packet);
    }
    // from becomes a known peer (listed by address).
    void Know(const PeerAddr &from) {
        auto &p = known.emplace_back(std::make_unique<Peer>());
        static_cast<PeerAddr &>(*p) = from;
        ASSERT_TRUE(peers.Add(p.get()));
    }
    // The commands of what the peer got within ms.
    std::vector<std::uint32_t> Answers(int ms = 100) {
        std::vector<std::uint32_t> got;
        Packet p;
        while (wire.Receive(&p, ms))
            got.push_back(GET_MODE(p.command));
        return got;
    }

    int port;
    Cfg cfg;
    MsgMng msg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    LogMng logMng;
    Absence absence;
    FakeKeeper keeper;
    Wire wire;
    std::unique_ptr<MsgRouter> router;
    std::vector<std::unique_ptr<Peer>> known;
    std::vector<int> offered, accepted;
    std::vector<bool> acceptedBeforeReceipt;
    bool claims = true;
};
} // namespace

TEST_F(MsgRouterTest, AMessageIsAcceptedBeforeItsReceiptAndARepeatOnlyAnsweredAgain) {
    PeerAddr li = wire.As("li");
    Arrive(li, 11, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(accepted, std::vector<int>{11});
    EXPECT_EQ(acceptedBeforeReceipt, std::vector<bool>{true});
    EXPECT_EQ(Answers(), std::vector<std::uint32_t>{CMD_MESSAGE_ACK});
    ASSERT_EQ(keeper.kept.size(), 1u);

    Arrive(li, 11, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY); // our receipt was lost
    EXPECT_EQ(Answers(), std::vector<std::uint32_t>{CMD_MESSAGE_ACK});
    EXPECT_EQ(keeper.kept.size(), 1u);
    EXPECT_EQ(accepted.size(), 1u);

    // The sender started again: its number means a new message now.
    keeper.ForgetPacketsOf(li);
    Arrive(li, 11, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(keeper.kept.size(), 2u);
}

TEST_F(MsgRouterTest, KeptMessagesStopAtRecvMaxAndAQuarterOfThemPerAddress) {
    cfg.RecvMax = 8;
    Wire other("127.0.0.3");
    PeerAddr li = wire.As("li"), bo = other.As("bo");
    Know(li);
    Know(bo);
    for (int i = 0; i < 5; i++)
        Arrive(li, 100 + i, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    // Two from li (8 / 4), neither answered nor kept beyond that.
    EXPECT_EQ(keeper.kept.size(), 2u);
    EXPECT_EQ(Answers().size(), 2u);
    for (int i = 0; i < 8; i++)
        Arrive(bo, 200 + i, CMD_MESSAGE | OPT_NO_REPLY);
    EXPECT_EQ(keeper.kept.size(), 4u);
    cfg.RecvMax = 4; // full: a new message gets nothing, a kept one's repeat its receipt
    Arrive(li, 105, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_TRUE(Answers().empty());
    Arrive(li, 100, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(Answers(), std::vector<std::uint32_t>{CMD_MESSAGE_ACK});
    EXPECT_EQ(keeper.kept.size(), 4u);
}

TEST_F(MsgRouterTest, SendersNobodyKnowsShareAQuarterOfTheKeptMessages) {
    cfg.RecvMax = 8;
    Wire second("127.0.0.3"), known("127.0.0.4");
    PeerAddr a = wire.As("a"), b = second.As("b"), li = known.As("li");
    Know(li);
    Arrive(a, 1, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    Arrive(b, 2, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    Arrive(b, 3, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY); // strangers hold 8 / 4 now
    EXPECT_EQ(keeper.kept.size(), 2u);
    Arrive(li, 4, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(keeper.kept.size(), 3u);
    // A stranger's message refused for room is taken by a repeat once there is room.
    keeper.kept.erase(keeper.kept.begin());
    Arrive(b, 3, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(keeper.kept.size(), 3u);
    EXPECT_EQ(accepted, (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(MsgRouterTest, UndecryptableBodiesGetNoReceiptAndAreNeverAccepted) {
    PeerAddr li = wire.As("li");
    Arrive(li, 31, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY | OPT_ENCRYPTED, "zz:not-hex");
    EXPECT_TRUE(accepted.empty());
    EXPECT_TRUE(keeper.kept.empty());
    // Nobody read it: no receipt, and a stranger not even the explanation.
    EXPECT_TRUE(Answers().empty());
    // Its repeat is no repeat of a message shown: it gets no receipt either.
    Arrive(li, 31, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY | OPT_ENCRYPTED, "zz:not-hex");
    EXPECT_TRUE(Answers().empty());
}

TEST_F(MsgRouterTest, TheAbsenceReplyGoesOutOnlyWhileAbsentWithAText) {
    PeerAddr li = wire.As("li");
    Arrive(li, 41, CMD_MESSAGE | OPT_NO_REPLY);
    EXPECT_TRUE(Answers().empty());
    absence.Toggle();
    Arrive(li, 42, CMD_MESSAGE | OPT_NO_REPLY);
    Packet reply;
    ASSERT_TRUE(wire.Receive(&reply));
    EXPECT_EQ(reply.command, CMD_MESSAGE | OPT_AUTO_REPLY);
    EXPECT_STREQ(reply.msgBuf, "out for lunch");
    // An automatic reply and a broadcast are never answered, however absent.
    Arrive(li, 43, CMD_MESSAGE | OPT_AUTO_REPLY | OPT_RECEIPT);
    Arrive(li, 44, CMD_MESSAGE | OPT_BROADCAST | OPT_RECEIPT);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(keeper.kept.size(), 4u);
}

TEST_F(MsgRouterTest, NoticesGoWhereTheyBelong) {
    PeerAddr li = wire.As("li");
    router->Sealed().Note(li.addr, 7);
    Arrive(li, 51, CMD_OPENED | OPT_OPEN_ACK, "7");
    EXPECT_EQ(Answers(), std::vector<std::uint32_t>{CMD_OPENED_ACK});
    Arrive(li, 52, CMD_OPENED, "7"); // shown once
    Arrive(li, 53, CMD_OPENED, "8"); // not sealed here
    ASSERT_EQ(keeper.notices.size(), 1u);
    EXPECT_EQ(keeper.notices[0].first, CMD_OPENED);

    Arrive(li, 54, CMD_OPENED_ACK, "99");
    EXPECT_EQ(keeper.acks, std::vector<int>{99});
    EXPECT_TRUE(offered.empty()); // the sends never see it

    Arrive(li, 55, CMD_AWAY_REPLY, "away");
    claims = false; // a reply nobody asked for is dropped
    Arrive(li, 56, CMD_VERSION_REPLY, "v2");
    EXPECT_EQ(keeper.awayReplies, std::vector<std::string>{"away"});
    EXPECT_EQ(keeper.notices.size(), 1u);
    EXPECT_EQ(offered, (std::vector<int>{0, 0}));
}

// With a history, the messages past a sender's share wait there and are answered, up to
// its budget; past that the refusal stands.
TEST_F(MsgRouterTest, PastTheShareAMessageWaitsInTheHistoryUpToItsBudget) {
    cfg.RecvMax = 8;
    std::vector<int> waiting;
    int budget = 2;
    router = std::make_unique<MsgRouter>(
        msg, cfg, peers, logMng, absence, keeper,
        MsgRouter::Hooks{
            [](const Packet &) { return false; },
            [](std::uint32_t, std::uint32_t, std::uint32_t) {},
            [](const PeerAddr &, int) { return true; },
            [this](RecvMessage &m) { accepted.push_back(m.GetPacket().packetNo); },
            [](int, const PeerAddr &) {},
            [&](const Packet &) { return int(waiting.size()) < budget; },
            [&](std::unique_ptr<RecvMessage> m) { waiting.push_back(m->GetPacket().packetNo); }});
    PeerAddr li = wire.As("li"), stranger = wire.As("x");
    Know(li);
    for (int i = 0; i < 5; i++)
        Arrive(li, 100 + i, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(keeper.kept.size(), 2u);
    EXPECT_EQ(waiting, (std::vector<int>{102, 103}));
    EXPECT_EQ(accepted, (std::vector<int>{100, 101, 102, 103}));
    EXPECT_EQ(Answers().size(), 4u); // the fifth, past the budget, gets no receipt
    // Senders nobody knows never wait there: their addresses are forged at will.
    budget = 100;
    stranger.portNo = PortToNet(9);
    for (int i = 0; i < 3; i++)
        Arrive(stranger, 200 + i, CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY);
    EXPECT_EQ(waiting.size(), 2u);
}
