// Real networks in the lab: a host on two bridges, an address added under a running
// copy, and the link taken down and up again.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lab.h"
#include "labcopy.h"
#include "presence/netchange.h"

namespace {
constexpr int PORT = 2425;

// The inode of the process's UDP socket on the port, from its own namespace's table.
std::string UdpInode(int pid, int port) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/udp");
    char local[32];
    snprintf(local, sizeof(local), "00000000:%04X", port);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[10];
        for (auto &x : f)
            fields >> x;
        if (f[1] == local)
            return f[9];
    }
    return "";
}

// The entries (CMD_HELLO) that arrive at peer within ms, by source address.
std::vector<std::uint32_t> HelloSources(LabPeer &peer, int ms) {
    std::vector<std::uint32_t> from;
    for (auto &[index, got] : ReceiveFromAll({&peer}, ms))
        if (GET_MODE(got.packet.command) == CMD_HELLO)
            from.push_back(got.packet.addr);
    return from;
}

int CountOf(const std::vector<std::uint32_t> &v, const std::string &addr) {
    return int(std::count(v.begin(), v.end(), inet_addr(addr.c_str())));
}
} // namespace

TEST(LabNetworks, AHostOnTwoBridgesListsThePeersOfBothAndEachListsItOnce) {
    // Hosts 0-2 on bridge 0, 3-5 on bridge 1; host 0 also on bridge 1. Host 5 only listens.
    std::string whyNot;
    auto lab = Lab::Create(6, &whyNot, {0, 0, 0, 1, 1, 1});
    if (!lab)
        LAB_SKIP() << "network lab unavailable: " << whyNot;
    ASSERT_TRUE(lab->Attach(0, 1, "eth1"));
    auto obs = lab->Peer(5, PORT);
    ASSERT_TRUE(obs);

    std::vector<std::unique_ptr<LabProcess>> copies;
    for (int host = 0; host < 5; host++)
        copies.push_back(StartCopy(*lab, host));
    EXPECT_TRUE(WaitPeerCount(*lab, 0, 5, 15000)) << PeerCount(*lab, 0);
    for (int host = 1; host < 5; host++)
        EXPECT_TRUE(WaitPeerCount(*lab, host, 3, 15000)) << host << ": " << PeerCount(*lab, host);

    // Bridge 1 heard host 0's entry once, from its address there.
    std::vector<std::uint32_t> from = HelloSources(*obs, 500);
    EXPECT_EQ(CountOf(from, lab->AddrOn(0, 1)), 1);
    EXPECT_EQ(CountOf(from, lab->Addr(0)), 0);
}

TEST(LabNetworks, AnAddressAddedUnderARunningCopyIsAnnouncedThereOnce) {
    LAB_OR_SKIP(lab, 2);
    auto obs = lab->Peer(1, PORT);
    auto copy = StartCopy(*lab, 0);
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    obs->ReceiveAll(300);

    // The listener joins the new network first, so that its broadcasts reach it.
    ASSERT_TRUE(lab->HostIp(1, {"addr", "add", "10.97.0.2/24", "dev", "eth0"}));
    ASSERT_TRUE(lab->HostIp(0, {"addr", "add", "10.97.0.1/24", "dev", "eth0"}));
    // The round comes once the change has settled; a second round would come within as long
    // again after it.
    std::vector<std::uint32_t> from;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (std::uint32_t a : HelloSources(*obs, 100))
                from.push_back(a);
            return CountOf(from, "10.97.0.1") > 0;
        },
        8000));
    for (std::uint32_t a : HelloSources(*obs, NET_SETTLE_MSEC + 1000))
        from.push_back(a);
    EXPECT_EQ(CountOf(from, "10.97.0.1"), 1);
    EXPECT_EQ(CountOf(from, lab->Addr(0)), 1); // the round goes out everywhere, once
    EXPECT_TRUE(copy->Running());
}

TEST(LabNetworks, TheLinkDownAndUpResetsTheSocketsAndTheCopyKeepsAnswering) {
    LAB_OR_SKIP(lab, 2);
    auto obs = lab->Peer(1, PORT);
    auto copy = StartCopy(*lab, 0);
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    std::string before = UdpInode(copy->Pid(), PORT);
    ASSERT_NE(before, "");

    // Down: the refresh that follows finds no network and resets the sockets.
    ASSERT_TRUE(lab->HostIp(0, {"link", "set", "eth0", "down"}));
    auto end = LabClock::now() + std::chrono::seconds(15);
    while (UdpInode(copy->Pid(), PORT) == before && LabClock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string after = UdpInode(copy->Pid(), PORT);
    EXPECT_NE(after, before);
    EXPECT_NE(after, "");

    // Up again, with the default route back as a network manager would set it.
    obs->ReceiveAll(100);
    ASSERT_TRUE(lab->HostIp(0, {"link", "set", "eth0", "up"}));
    ASSERT_TRUE(lab->HostIp(0, {"route", "add", "default", "dev", "eth0"}));
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    EXPECT_EQ(r.packet.command & OPT_FILE_SERVER, OPT_FILE_SERVER); // the listener is back

    auto peer = lab->Peer(1, 3001);
    ASSERT_TRUE(
        peer->SendTo(lab->Addr(0), PORT,
                     EncodePacket(MakePeerAddr("alice", "pa", 3001), 1, CMD_HELLO, "A", "")));
    EXPECT_TRUE(WaitForCommand(*peer, CMD_HELLO_REPLY, &r, 3000));
    EXPECT_TRUE(copy->Running());
    EXPECT_EQ(copy->Stderr().find("error"), std::string::npos) << copy->Stderr();
}

TEST(LabNetworks, SendModeWithTheLinkDownFailsWithoutTakingThePort) {
    LAB_OR_SKIP(lab, 2);
    auto obs = lab->Peer(1, PORT);
    auto copy = StartCopy(*lab, 0); // holds the port
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    ASSERT_TRUE(lab->HostIp(0, {"link", "set", "eth0", "down"}));
    auto quill = lab->Start(0, {"/MSG", lab->Addr(1), "hello"});
    ASSERT_TRUE(quill);
    auto status = quill->Wait(20000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(quill->Stderr().find("bind()"), std::string::npos) << quill->Stderr();
}

// Without a default route 255.255.255.255 has no way out, but the network of eth0 is
// there: the entry goes out on it and no box is shown.
TEST(LabNetworks, WithoutADefaultRouteTheEntryGoesOutOnTheInterfaceWithoutABox) {
    LAB_OR_SKIP(lab, 2);
    ASSERT_TRUE(lab->HostIp(0, {"route", "del", "default"}));
    auto obs = lab->Peer(1, PORT);
    auto copy = StartCopy(*lab, 0);
    Received r;
    ASSERT_TRUE(WaitForCommand(*obs, CMD_HELLO, &r, 10000));
    EXPECT_EQ(r.packet.addr, inet_addr(lab->Addr(0).c_str()));
    // Answered from the other host: by then a box of the round would long be listed.
    auto peer = lab->Peer(1, 3001);
    ASSERT_TRUE(
        peer->SendTo(lab->Addr(0), PORT,
                     EncodePacket(MakePeerAddr("alice", "pa", 3001), 1, CMD_HELLO, "A", "")));
    ASSERT_TRUE(WaitForCommand(*peer, CMD_HELLO_REPLY, &r, 5000));
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 5000)) << PeerCount(*lab, 0);
    EXPECT_TRUE(AsideTitles(*lab, 0).empty());
    EXPECT_EQ(ModalTitle(*lab, 0), "");
    EXPECT_TRUE(copy->Running());
}

// An address of its own and no route at all: the entry reaches nobody, and the box says
// so under the whole address, aside. Meanwhile the copy answers an entry and a message.
TEST(LabNetworks, TheNoGatewayBoxLeavesTheCopyAnswering) {
    LAB_OR_SKIP(lab, 1);
    ASSERT_TRUE(lab->HostIp(0, {"addr", "flush", "dev", "eth0"}));
    ASSERT_TRUE(lab->HostIp(0, {"addr", "add", lab->Addr(0) + "/32", "dev", "eth0"}));
    auto copy = StartCopy(*lab, 0);
    const std::vector<std::string> shown{"255.255.255.255"};
    ASSERT_TRUE(WaitUntil(
        [&] { return AsideTitles(*lab, 0) == shown || ModalTitle(*lab, 0) == shown[0]; }, 10000))
        << copy->Stderr();

    auto peer = lab->Peer(0, 3001);
    PeerAddr alice = MakePeerAddr("alice", "pa", 3001);
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), PORT, EncodePacket(alice, 1, CMD_HELLO, "A", "")));
    Received r;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_HELLO_REPLY, &r, 5000));
    // Its own entry never came back to it: alice is the one peer it knows.
    EXPECT_TRUE(WaitPeerCount(*lab, 0, 1, 5000)) << PeerCount(*lab, 0);
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), PORT,
                             EncodePacket(alice, 2, CMD_MESSAGE | OPT_RECEIPT, "hello", "")));
    ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &r, 5000));
    EXPECT_STREQ(r.packet.msgBuf, "2");
    EXPECT_EQ(AsideTitles(*lab, 0), shown) << "still shown";
    EXPECT_EQ(ModalTitle(*lab, 0), "") << "it waits for nobody";
    EXPECT_TRUE(copy->Running());
}
