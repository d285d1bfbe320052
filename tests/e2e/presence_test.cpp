// Presence between real copies on the lab bridge: the entry at start, answers to
// entries, convergence, the list exchange, the goodbye at SIGTERM and absence switching.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <csignal>
#include <set>
#include <string>
#include <thread>

#include "lab.h"
#include "labcopy.h"
#include "net/msgmng.h"
#include "platform/codepage.h"

namespace {
constexpr int PORT = 2425;
constexpr unsigned ABSENCE_HEAD_3 = 11003;

const char *Ext(const Packet &p) {
    // An offset of 0 means that the packet has no extension; the empty string lets callers compare
    // without a null check.
    return p.exOffset ? p.msgBuf + p.exOffset : "";
}

// Scripted peers that announce themselves to a copy.
void Announce(LabPeer &peer, const PeerAddr &self, const std::string &to, std::uint32_t command,
              const char *nick, const char *group) {
    // A failed ASSERT leaves just this helper. The calling test goes on and fails later, when the
    // expected answer or count does not come.
    ASSERT_TRUE(peer.SendTo(to, PORT, EncodePacket(self, 1, command, nick, group)));
}
} // namespace

TEST(LabPresence, AtStartACopySendsNoopThenHelloDelayTimeLater) {
    LAB_OR_SKIP(lab, 2);
    // The observer's socket is opened before the copy starts, or the first broadcast could be
    // missed.
    auto obs = lab->Peer(1, PORT);
    ASSERT_TRUE(obs);
    WriteSettings(*lab, 0,
                  {DwordSetting("DelayTime", 700), StringSetting("NickNameStr", "李"),
                   StringSetting("GroupNameStr", "开发")});
    auto copy = StartCopy(*lab, 0);

    Received noop, hello;
    // The two waits follow the order of sending, because waiting for CMD_HELLO first would throw
    // the CMD_NOOP away.
    ASSERT_TRUE(WaitForCommand(*obs, CMD_NOOP, &noop, 10000));
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &hello, 5000));
    // 50 ms below the configured 700, as both times are taken on arrival. There is no tight upper
    // limit, since load can only be expected to lengthen the gap.
    EXPECT_GE(Millis(hello.at - noop.at), 650);
    const Packet &p = hello.packet;
    EXPECT_EQ(p.command, CMD_HELLO | OPT_FILE_SERVER | OPT_CAN_ENCRYPT); // no absence, dial-up
    EXPECT_EQ(WireToUtf8(p.msgBuf), "李");
    EXPECT_EQ(WireToUtf8(Ext(p)), "开发");
    EXPECT_EQ(p.hostName, lab->HostName(0));
    EXPECT_EQ(p.addr, inet_addr(lab->Addr(0).c_str()));
    EXPECT_EQ(p.portNo, htons(PORT));
}

// How soon an answer goes out and which entries share one are the answer timer's rules,
// read from the timer itself in the unit tests; a real process here is only given a
// generous deadline, so that a loaded machine cannot fail the test.
TEST(LabPresence, AHelloIsAnsweredOnceAndEveryEntryOfABurstOnce) {
    LAB_OR_SKIP(lab, 2);
    auto obs = lab->Peer(1, PORT);
    WriteSettings(*lab, 0, {StringSetting("NickNameStr", "q")});
    auto copy = StartCopy(*lab, 0);
    Received r;
    // The copy's own entry shows that it is up, so the entries sent below find an open socket.
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    const std::string to = lab->Addr(0);

    auto a = lab->Peer(1, 3001);
    Announce(*a, MakePeerAddr("alice", "pa", 3001), to, CMD_HELLO, "A", "");
    // Listens for the full three seconds instead of stopping at the first answer; otherwise a
    // second answer would go unnoticed.
    std::vector<std::pair<int, Received>> answers = ReceiveFromAll({a.get()}, 3000);
    ASSERT_EQ(answers.size(), 1u);
    const Packet &answer = answers[0].second.packet;
    EXPECT_EQ(answer.command, CMD_HELLO_REPLY | OPT_FILE_SERVER | OPT_CAN_ENCRYPT);
    EXPECT_STREQ(answer.msgBuf, "q");

    std::vector<std::unique_ptr<LabPeer>> peers;
    std::vector<LabPeer *> raw;
    // The three entries go out back to back, without waiting for answers, to form the burst. Each
    // peer has its own port, so every answer can be traced to the entry it belongs to.
    for (int i = 0; i < 3; i++) {
        int port = 3100 + i;
        peers.push_back(lab->Peer(1, port));
        raw.push_back(peers.back().get());
        std::string user = "burst" + std::to_string(i);
        Announce(*peers.back(), MakePeerAddr(user.c_str(), "pb", port), to, CMD_HELLO, user.c_str(),
                 "");
    }
    std::vector<int> answered(peers.size());
    for (auto &[index, got] : ReceiveFromAll(raw, 3000)) {
        EXPECT_EQ(GET_MODE(got.packet.command), CMD_HELLO_REPLY);
        // index is the position in raw, which was filled in step with peers.
        answered[size_t(index)]++;
    }
    // Comparing with {1, 1, 1} catches a peer left without an answer as well as one answered
    // twice.
    EXPECT_EQ(answered, std::vector<int>(peers.size(), 1));
}

TEST(LabPresence, ThreeCopiesConverge) {
    LAB_OR_SKIP(lab, 3);
    std::vector<std::unique_ptr<LabProcess>> copies;
    for (int host = 0; host < 3; host++)
        copies.push_back(StartCopy(*lab, host));
    // Each lists the other two and itself.
    for (int host = 0; host < 3; host++)
        EXPECT_TRUE(WaitPeerCount(*lab, host, 3, 10000)) << PeerCount(*lab, host);
}

TEST(LabPresence, AListHolderAnswersWithByteExactSlices) {
    LAB_OR_SKIP(lab, 2);
    auto obs = lab->Peer(1, PORT);
    WriteSettings(*lab, 0, {StringSetting("NickNameStr", "holder")});
    auto holder = StartCopy(*lab, 0);
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 1, 3000)); // itself
    const std::string to = lab->Addr(0);

    struct {
        const char *user, *host;
        int port;
        const char *nick, *group;
    } peers[] = {{"alice", "pa", 3001, "Al", "g1"},
                 {"bob", "pb", 3002, "", ""},
                 {"carol", "pc", 3003, "Ca", ""}};
    std::vector<std::unique_ptr<LabPeer>> sockets;
    for (auto &p : peers) {
        sockets.push_back(lab->Peer(1, p.port));
        Announce(*sockets.back(), MakePeerAddr(p.user, p.host, p.port), to,
                 CMD_HELLO | OPT_FILE_SERVER, p.nick, p.group);
    }
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 4, 3000));

    auto getter = lab->Peer(1, 3900);
    PeerAddr self = MakePeerAddr("getter", "pg", 3900);
    ASSERT_TRUE(getter->SendTo(to, PORT, EncodePacket(self, 5, CMD_LIST_REQUEST, "0")));
    ASSERT_TRUE(WaitForCommand(*getter, CMD_LIST_REPLY, &r, 3000));

    // Rows in name order; ports as the network-order field read little-endian
    // (3001 -> 47371, 2425 -> 30985); 0x08 for an empty nick or group.
    std::string a = lab->Addr(1);
    std::string expect = std::string("    0\a    4\a") + "alice\apa\a2097152\a" + a +
                         "\a47371\aAl\ag1\a" + "bob\apb\a2097152\a" + a + "\a47627\a\b\a\b\a" +
                         "carol\apc\a2097152\a" + a + "\a47883\aCa\a\b\a" + "root\a" +
                         lab->HostName(0) + "\a6291456\a" + to + "\a30985\aholder\a\b\a";
    EXPECT_EQ(std::string(r.packet.msgBuf), expect);

    // From index 5 of 4: next 0, no rows. (Another getter: nobody knows the first, which
    // gets no second slice soon.)
    auto second = lab->Peer(1, 3901);
    ASSERT_TRUE(second->SendTo(to, PORT, EncodePacket(self, 6, CMD_LIST_REQUEST, "5")));
    ASSERT_TRUE(WaitForCommand(*second, CMD_LIST_REPLY, &r, 3000));
    EXPECT_EQ(std::string(r.packet.msgBuf), "    0\a    0\a");
}

TEST(LabPresence, ALongListComesInSeveralSlicesAndAListGetCopyTakesItAll) {
    LAB_OR_SKIP(lab, 3);
    auto obs = lab->Peer(1, PORT);
    // A holder offers its list once its own list fetch is ListGetMSec behind it.
    WriteSettings(*lab, 0, {DwordSetting("ListGetMSec", 1000)});
    auto holder = StartCopy(*lab, 0);
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    const std::string to = lab->Addr(0);

    constexpr int COUNT = 300;
    std::string longHost(40, 'h');
    std::vector<std::unique_ptr<LabPeer>> sockets;
    for (int i = 0; i < COUNT; i++) {
        int port = 4000 + i;
        sockets.push_back(lab->Peer(1, port));
        ASSERT_TRUE(sockets.back());
        std::string user = "user" + std::to_string(1000 + i) + std::string(30, 'u');
        Announce(*sockets.back(), MakePeerAddr(user.c_str(), longHost.c_str(), port), to, CMD_HELLO,
                 "nick", "group");
        if (i % 50 == 49)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WaitPeerCount(*lab, 0, COUNT + 1, 5000)) << PeerCount(*lab, 0);

    // A getter nobody knows pages through the list it was offered (probes are answered
    // once the holder's own start is ListGetMSec behind it).
    auto getter = lab->Peer(1, 3900);
    PeerAddr self = MakePeerAddr("getter", "pg", 3900);
    bool offered = false;
    for (int i = 0; i < 10 && !offered; i++) {
        ASSERT_TRUE(getter->SendTo(to, PORT, EncodePacket(self, 90 + i, CMD_LIST_PROBE2)));
        offered = WaitForCommand(*getter, CMD_LIST_OFFER, &r, 500);
    }
    ASSERT_TRUE(offered);
    std::set<std::string> users;
    int start = 0, slices = 0;
    do {
        ASSERT_TRUE(getter->SendTo(
            to, PORT,
            EncodePacket(self, 100 + slices, CMD_LIST_REQUEST, std::to_string(start).c_str())));
        ASSERT_TRUE(WaitForCommand(*getter, CMD_LIST_REPLY, &r, 3000));
        slices++;
        std::string text = r.packet.msgBuf;
        ASSERT_LT(text.size(), size_t(MAX_UDPBUF));
        int next = atoi(text.substr(0, 5).c_str());
        int rows = atoi(text.substr(6, 5).c_str());
        int fields = 0;
        for (size_t begin = 12, end; (end = text.find('\a', begin)) != std::string::npos;
             begin = end + 1, fields++)
            if (fields % 7 == 0)
                users.insert(text.substr(begin, end - begin));
        EXPECT_EQ(fields, rows * 7);
        EXPECT_EQ(next, next ? start + rows : 0);
        start = next;
    } while (start != 0 && slices < 20);
    EXPECT_GE(slices, 2);
    EXPECT_EQ(int(users.size()), COUNT + 1);

    // A copy with ListGet fetches the whole list instead of waiting for answers. The holder
    // has just answered the getter, so a slice may wait a second for the holder's reply
    // budget: the fetch must wait longer than that before it gives up.
    WriteSettings(*lab, 2, {DwordSetting("ListGet", 1), DwordSetting("ListGetMSec", 3000)});
    auto copy = StartCopy(*lab, 2);
    EXPECT_TRUE(WaitPeerCount(*lab, 2, COUNT + 2, 15000)) << PeerCount(*lab, 2);
}

TEST(LabPresence, SigtermSaysGoodbyeTwiceSavesThePriorityHostsAndExitsZero) {
    LAB_OR_SKIP(lab, 3);
    auto obs = lab->Peer(2, PORT);
    std::string other = lab->HostName(1);
    // Taken before the copy starts. The store gets a stamp 1000 s older, so a saved stamp of at
    // least this value must have been written during the test.
    std::int32_t before = NowSeconds();
    WriteSettings(*lab, 0,
                  {"", "[Tessaly\\HostInfo\\root:" + other + "]", StringSetting("UserName", "root"),
                   StringSetting("HostName", other), DwordSetting("Priority", 3),
                   DwordSetting("UpdateTime", std::uint32_t(before - 1000))});
    auto leaving = StartCopy(*lab, 0);
    auto staying = StartCopy(*lab, 1);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 10000)) << PeerCount(*lab, 0);
    ASSERT_TRUE(WaitPeerCount(*lab, 1, 2, 10000)) << PeerCount(*lab, 1);
    // Clears the packets of the start-up from the observer's queue before the signal is sent.
    obs->ReceiveAll(200);

    leaving->Signal(SIGTERM);
    Received first, second;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_GOODBYE, &first, 5000));
    // The first wait has consumed its packet, so this one needs a second goodbye of its own.
    ASSERT_TRUE(WaitForCommand(*obs, CMD_GOODBYE, &second, 5000));
    EXPECT_EQ(first.packet.addr, inet_addr(lab->Addr(0).c_str()));
    EXPECT_EQ(second.packet.addr, inet_addr(lab->Addr(0).c_str()));
    EXPECT_GE(Millis(second.at - first.at), 100);
    EXPECT_EQ(leaving->Wait(5000), std::optional<int>(0));
    // The copy that stays must drop the one that left and list just itself.
    EXPECT_TRUE(WaitPeerCount(*lab, 1, 1, 3000)) << PeerCount(*lab, 1);

    // The priority host is still saved, stamped at the exit.
    std::string saved = SavedSettings(*lab, 0);
    size_t key = saved.find("[Tessaly\\HostInfo\\root:" + other + "]");
    ASSERT_NE(key, std::string::npos) << saved;
    // The search starts at the host's key, so an UpdateTime of an earlier key is not picked up.
    size_t stamp = saved.find("\"UpdateTime\"=dword:", key);
    ASSERT_NE(stamp, std::string::npos);
    // 19 is the length of "UpdateTime"=dword: with its quotes, and the eight hex digits of the
    // value follow it directly.
    auto written = std::int32_t(std::stoul(saved.substr(stamp + 19, 8), nullptr, 16));
    EXPECT_GE(written, before);
}

TEST(LabPresence, ChoosingAnAbsenceHeadAnnouncesOneStatusChange) {
    LAB_OR_SKIP(lab, 2);
    auto obs = lab->Peer(1, PORT);
    WriteSettings(*lab, 0, {StringSetting("NickNameStr", "li")});
    auto copy = StartCopy(*lab, 0);
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    obs->ReceiveAll(300);

    ASSERT_TRUE(SendCommands(*lab, 0, *copy, {ABSENCE_HEAD_3}));
    std::vector<Packet> changes;
    // Listens for the whole 2.5 s and keeps all status changes, so that a repeated announcement
    // would make the count below 2.
    for (auto &[index, got] : ReceiveFromAll({obs.get()}, 2500))
        if (GET_MODE(got.packet.command) == CMD_STATUS_CHANGE)
            changes.push_back(got.packet);
    ASSERT_EQ(changes.size(), 1u);
    // The whole command is compared, so a missing or additional option fails the test too.
    EXPECT_EQ(changes[0].command,
              CMD_STATUS_CHANGE | OPT_ABSENT | OPT_FILE_SERVER | OPT_CAN_ENCRYPT);
    // While absent, the copy announces its nickname with the absence head in brackets behind it.
    EXPECT_EQ(WireToUtf8(changes[0].msgBuf), "li[客]");
}
