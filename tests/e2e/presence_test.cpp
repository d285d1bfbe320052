// Presence between real copies on the lab bridge: the entry at start, answers to
// entries, convergence, the list exchange, the goodbye at SIGTERM and absence switching.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "lab.h"
#include "net/msgmng.h"
#include "platform/codepage.h"

namespace {
constexpr int PORT = 2425;
constexpr unsigned ABSENCE_HEAD_3 = 11003;

class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        lab = std::make_unique<Lab>();
        if (!lab->Ok())
            GTEST_SKIP() << "no lab: " << lab->Error();
    }

    // A host with a scripted socket listening on the messaging port (broadcasts too).
    int Observer(int *host) {
        *host = lab->AddHost();
        int sd = lab->UdpSocket(*host, PORT);
        EXPECT_GE(sd, 0);
        return sd;
    }

    // The first packet of one command, waiting at most ms.
    bool WaitFor(int sd, std::uint32_t command, Received *out, int ms = 5000) {
        auto end = LabClock::now() + std::chrono::milliseconds(ms);
        while (LabClock::now() < end) {
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(end - LabClock::now())
                        .count());
            if (ReceiveOne(sd, out, left) && GET_MODE(out->packet.command) == command)
                return true;
        }
        return false;
    }

    std::unique_ptr<Lab> lab;
};

long Millis(LabClock::duration d) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

const char *Ext(const Packet &p) {
    return p.exOffset ? p.msgBuf + p.exOffset : "";
}
} // namespace

TEST_F(PresenceTest, AtStartACopySendsNoopThenHelloDelayTimeLater) {
    int quillHost = lab->AddHost();
    int obsHost;
    int obs = Observer(&obsHost);
    ASSERT_NE(
        lab->Start(quillHost, {DwordSetting("DelayTime", 700), StringSetting("NickNameStr", "李"),
                               StringSetting("GroupNameStr", "开发")}),
        nullptr);

    Received noop, hello;
    ASSERT_TRUE(WaitFor(obs, CMD_NOOP, &noop, 10000));
    ASSERT_TRUE(WaitFor(obs, CMD_HELLO, &hello));
    EXPECT_GE(Millis(hello.at - noop.at), 650);
    const Packet &p = hello.packet;
    EXPECT_EQ(p.command, CMD_HELLO | OPT_FILE_SERVER); // no absence, dial-up or keys
    EXPECT_EQ(WireToUtf8(p.msgBuf), "李");
    EXPECT_EQ(WireToUtf8(Ext(p)), "开发");
    EXPECT_STREQ(p.hostName, lab->Host(quillHost).name.c_str());
    EXPECT_EQ(p.addr, lab->Host(quillHost).addr);
    EXPECT_EQ(p.portNo, htons(PORT));
}

TEST_F(PresenceTest, AHelloIsAnsweredOnceWithinASecondAndABurstTogether) {
    int quillHost = lab->AddHost();
    int obsHost;
    int obs = Observer(&obsHost);
    QuillProc *q = lab->Start(quillHost, {StringSetting("NickNameStr", "q")});
    ASSERT_NE(q, nullptr);
    Received r;
    ASSERT_TRUE(WaitFor(obs, CMD_HELLO, &r, 10000));
    std::uint32_t to = lab->Host(quillHost).addr;

    // One peer: one answer after 0-1023 ms.
    int a = lab->UdpSocket(obsHost, 3001);
    PeerAddr peerA = MakePeerAddr("alice", "pa", 0, 3001);
    auto sent = LabClock::now();
    ASSERT_TRUE(SendAs(a, peerA, to, htons(PORT), 1, CMD_HELLO, "A", ""));
    std::vector<Received> answers = ReceiveFor(a, 2500);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].packet.command, CMD_HELLO_REPLY | OPT_FILE_SERVER);
    EXPECT_STREQ(answers[0].packet.msgBuf, "q");
    EXPECT_LE(Millis(answers[0].at - sent), 1023 + 200);

    // Entries arriving while the answer timer runs go out in one burst. A delay of a few
    // milliseconds would end the timer before the second entry: then try again.
    bool burst = false;
    for (int round = 0; round < 3 && !burst; round++) {
        std::vector<int> socks;
        auto start = LabClock::now();
        for (int i = 0; i < 3; i++) {
            int port = 3100 + round * 10 + i;
            int sd = lab->UdpSocket(obsHost, port);
            socks.push_back(sd);
            std::string user = "burst" + std::to_string(round) + std::to_string(i);
            ASSERT_TRUE(SendAs(sd, MakePeerAddr(user.c_str(), "pb", 0, port), to, htons(PORT),
                               10 + i, CMD_HELLO, user.c_str(), ""));
        }
        std::vector<LabClock::time_point> at;
        std::vector<int> answered(socks.size());
        for (auto &[index, got] : ReceiveForAll(socks, 1500)) {
            EXPECT_EQ(GET_MODE(got.packet.command), CMD_HELLO_REPLY);
            answered[size_t(index)]++;
            at.push_back(got.at);
        }
        EXPECT_EQ(answered, std::vector<int>(socks.size(), 1));
        ASSERT_FALSE(at.empty());
        auto [first, last] = std::minmax_element(at.begin(), at.end());
        if (Millis(*first - start) < 10)
            continue;
        EXPECT_LE(Millis(*last - *first), 40);
        burst = true;
    }
    EXPECT_TRUE(burst);
}

TEST_F(PresenceTest, ThreeCopiesConverge) {
    std::vector<QuillProc *> copies;
    for (int i = 0; i < 3; i++) {
        int host = lab->AddHost();
        copies.push_back(lab->Start(host));
        ASSERT_NE(copies.back(), nullptr);
    }
    // Each lists the other two and itself.
    for (QuillProc *q : copies)
        EXPECT_TRUE(q->WaitPeerCount(3, 10000)) << q->Status();
}

TEST_F(PresenceTest, AListHolderAnswersWithByteExactSlices) {
    int holderHost = lab->AddHost();
    int obsHost;
    int obs = Observer(&obsHost);
    QuillProc *holder = lab->Start(holderHost, {StringSetting("NickNameStr", "holder")});
    ASSERT_NE(holder, nullptr);
    Received r;
    ASSERT_TRUE(WaitFor(obs, CMD_HELLO, &r, 10000));
    ASSERT_TRUE(holder->WaitPeerCount(1, 3000)); // itself
    std::uint32_t to = lab->Host(holderHost).addr;
    std::uint32_t obsAddr = lab->Host(obsHost).addr;

    struct {
        const char *user, *host;
        int port;
        const char *nick, *group;
    } peers[] = {{"alice", "pa", 3001, "Al", "g1"},
                 {"bob", "pb", 3002, "", ""},
                 {"carol", "pc", 3003, "Ca", ""}};
    for (auto &p : peers) {
        int sd = lab->UdpSocket(obsHost, p.port);
        ASSERT_TRUE(SendAs(sd, MakePeerAddr(p.user, p.host, 0, p.port), to, htons(PORT), 1,
                           CMD_HELLO | OPT_FILE_SERVER, p.nick, p.group));
    }
    ASSERT_TRUE(holder->WaitPeerCount(4, 3000));

    int getter = lab->UdpSocket(obsHost, 3900);
    PeerAddr self = MakePeerAddr("getter", "pg", 0, 3900);
    ASSERT_TRUE(SendAs(getter, self, to, htons(PORT), 5, CMD_LIST_REQUEST, "0"));
    ASSERT_TRUE(WaitFor(getter, CMD_LIST_REPLY, &r, 3000));

    char addrText[INET_ADDRSTRLEN], holderText[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &obsAddr, addrText, sizeof(addrText));
    inet_ntop(AF_INET, &to, holderText, sizeof(holderText));
    std::string a = addrText, h = holderText;
    // Ports as the network-order field read little-endian: 3001 -> 47371, 2425 -> 30985.
    std::string expect = std::string("    0\a    4\a") + "alice\apa\a2097152\a" + a +
                         "\a47371\aAl\ag1\a" + "bob\apb\a2097152\a" + a + "\a47627\a\b\a\b\a" +
                         "carol\apc\a2097152\a" + a + "\a47883\aCa\a\b\a" + "root\a" +
                         lab->Host(holderHost).name + "\a2097152\a" + h + "\a30985\aholder\a\b\a";
    EXPECT_EQ(std::string(r.packet.msgBuf), expect);

    // From index 5 of 4: next 0, no rows.
    ASSERT_TRUE(SendAs(getter, self, to, htons(PORT), 6, CMD_LIST_REQUEST, "5"));
    ASSERT_TRUE(WaitFor(getter, CMD_LIST_REPLY, &r, 3000));
    EXPECT_EQ(std::string(r.packet.msgBuf), "    0\a    0\a");
}

TEST_F(PresenceTest, ALongListComesInSeveralSlicesAndAListGetCopyTakesItAll) {
    int holderHost = lab->AddHost();
    int obsHost;
    int obs = Observer(&obsHost);
    // A holder offers its list once its own list fetch is ListGetMSec behind it.
    QuillProc *holder = lab->Start(holderHost, {DwordSetting("ListGetMSec", 1000)});
    ASSERT_NE(holder, nullptr);
    Received r;
    ASSERT_TRUE(WaitFor(obs, CMD_HELLO, &r, 10000));
    std::uint32_t to = lab->Host(holderHost).addr;

    constexpr int COUNT = 300;
    std::string longHost(40, 'h');
    for (int i = 0; i < COUNT; i++) {
        int port = 4000 + i;
        int sd = lab->UdpSocket(obsHost, port);
        ASSERT_GE(sd, 0);
        std::string user = "user" + std::to_string(1000 + i) + std::string(30, 'u');
        ASSERT_TRUE(SendAs(sd, MakePeerAddr(user.c_str(), longHost.c_str(), 0, port), to,
                           htons(PORT), 1, CMD_HELLO, "nick", "group"));
        if (i % 50 == 49)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(holder->WaitPeerCount(COUNT + 1, 5000)) << holder->Status();

    int getter = lab->UdpSocket(obsHost, 3900);
    PeerAddr self = MakePeerAddr("getter", "pg", 0, 3900);
    std::set<std::string> users;
    int start = 0, slices = 0;
    do {
        ASSERT_TRUE(SendAs(getter, self, to, htons(PORT), 100 + slices, CMD_LIST_REQUEST,
                           std::to_string(start).c_str()));
        ASSERT_TRUE(WaitFor(getter, CMD_LIST_REPLY, &r, 3000));
        slices++;
        std::string text = r.packet.msgBuf;
        ASSERT_LT(text.size(), size_t(MAX_UDPBUF));
        int next = atoi(text.substr(0, 5).c_str());
        int rows = atoi(text.substr(6, 5).c_str());
        int fields = 0;
        size_t pos = 12;
        while ((pos = text.find('\a', pos)) != std::string::npos) {
            if (fields % 7 == 0) {
                size_t begin = text.rfind('\a', pos - 1) + 1;
                users.insert(text.substr(begin, pos - begin));
            }
            fields++;
            pos++;
        }
        EXPECT_EQ(fields, rows * 7);
        EXPECT_EQ(next, next ? start + rows : 0);
        start = next;
    } while (start != 0 && slices < 20);
    EXPECT_GE(slices, 2);
    EXPECT_EQ(int(users.size()), COUNT + 1);

    // A copy with ListGet fetches the whole list instead of waiting for answers.
    int getHost = lab->AddHost();
    QuillProc *copy =
        lab->Start(getHost, {DwordSetting("ListGet", 1), DwordSetting("ListGetMSec", 1000)});
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->WaitPeerCount(COUNT + 2, 15000)) << copy->Status();
}

TEST_F(PresenceTest, SigtermSaysGoodbyeTwiceSavesThePriorityHostsAndExitsZero) {
    int quitHost = lab->AddHost();
    int otherHost = lab->AddHost();
    int obsHost;
    int obs = Observer(&obsHost);
    std::string other = lab->Host(otherHost).name;
    std::int32_t before = NowSeconds();
    QuillProc *q = lab->Start(
        quitHost, {"", "[Tessaly\\HostInfo\\root:" + other + "]", StringSetting("UserName", "root"),
                   StringSetting("HostName", other), DwordSetting("Priority", 3),
                   DwordSetting("UpdateTime", std::uint32_t(before - 1000))});
    QuillProc *o = lab->Start(otherHost);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(q->WaitPeerCount(2, 10000)) << q->Status();
    ASSERT_TRUE(o->WaitPeerCount(2, 10000)) << o->Status();
    ReceiveFor(obs, 200);

    ASSERT_TRUE(q->Signal(SIGTERM));
    Received first, second;
    ASSERT_TRUE(WaitFor(obs, CMD_GOODBYE, &first));
    ASSERT_TRUE(WaitFor(obs, CMD_GOODBYE, &second));
    EXPECT_EQ(first.packet.addr, lab->Host(quitHost).addr);
    EXPECT_EQ(second.packet.addr, lab->Host(quitHost).addr);
    EXPECT_GE(Millis(second.at - first.at), 100);
    EXPECT_EQ(q->Wait(5000), 0);
    EXPECT_TRUE(o->WaitPeerCount(1, 3000)) << o->Status();

    // The priority host is still saved, stamped at the exit.
    std::string saved = q->Settings();
    size_t key = saved.find("[Tessaly\\HostInfo\\root:" + other + "]");
    ASSERT_NE(key, std::string::npos) << saved;
    size_t stamp = saved.find("\"UpdateTime\"=dword:", key);
    ASSERT_NE(stamp, std::string::npos);
    std::int32_t written = std::int32_t(std::stoul(saved.substr(stamp + 19, 8), nullptr, 16));
    EXPECT_GE(written, before);
}

TEST_F(PresenceTest, ChoosingAnAbsenceHeadAnnouncesOneStatusChange) {
    int quillHost = lab->AddHost();
    int obsHost;
    int obs = Observer(&obsHost);
    QuillProc *q = lab->Start(quillHost, {StringSetting("NickNameStr", "li")});
    ASSERT_NE(q, nullptr);
    Received r;
    ASSERT_TRUE(WaitFor(obs, CMD_HELLO, &r, 10000));
    ReceiveFor(obs, 300);

    ASSERT_TRUE(q->Command({ABSENCE_HEAD_3}));
    std::vector<Received> got = ReceiveFor(obs, 2500);
    std::vector<Packet> changes;
    for (const Received &g : got)
        if (GET_MODE(g.packet.command) == CMD_STATUS_CHANGE)
            changes.push_back(g.packet);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].command, CMD_STATUS_CHANGE | OPT_ABSENT | OPT_FILE_SERVER);
    EXPECT_EQ(WireToUtf8(changes[0].msgBuf), "li[客]");
}
