// A flood of CMD_HELLO from 1,000 distinct peers: CPU time per packet until all are
// listed and answered, driven through RoutePacket (decoded packets) and over loopback
// (datagrams read and decoded by DispatchPacket), and the memory each known peer costs.
// The references are the bare work beneath: 1,000 new records added to a PeerList with
// the same two views, and 1,000 replies sent. Replies go to closed loopback ports.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "../tests/support/quiethost.h"
#include "net/msgmng.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "presence/presence.h"
#include "settings/cfg.h"

namespace {
constexpr int FLOOD = 1000;

PeerAddr FloodPeer(int i) {
    PeerAddr addr;
    std::snprintf(addr.userName, sizeof(addr.userName), "user%04d", i);
    std::snprintf(addr.hostName, sizeof(addr.hostName), "PC-%04d", i);
    return addr;
}

// The datagrams of the flood, each from its own peer at its own port.
std::vector<std::string> FloodDatagrams() {
    std::vector<std::string> out;
    char buf[MAX_UDPBUF];
    for (int i = 0; i < FLOOD; i++) {
        int len = 0;
        MakePacket(FloodPeer(i), buf, 1000 + i, CMD_HELLO, "Nick", "Group", &len);
        out.emplace_back(buf, std::size_t(len));
    }
    return out;
}

std::vector<std::unique_ptr<Packet>> FloodPackets() {
    std::vector<std::unique_ptr<Packet>> out;
    int i = 0;
    for (const std::string &bytes : FloodDatagrams()) {
        RecvBuf buf;
        buf.size = int(bytes.size());
        bytes.copy(buf.msgBuf, bytes.size());
        buf.addr = htonl(0x7F000001u);
        buf.port = htons(std::uint16_t(20000 + i++)); // distinct address keys
        auto packet = std::make_unique<Packet>();
        if (ResolvePacket(&buf, packet.get()))
            out.push_back(std::move(packet));
    }
    return out;
}

struct Node {
    Node() : cfg(0), msg(0), presence(msg, cfg, peers, 0, host) {}
    QuietHost host;
    Cfg cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    MsgMng msg;
    Presence presence;
};

void QuietBoxes() {
    SetMessageBoxTestHandler(
        [](HWND, std::string_view, std::string_view, unsigned) { return IDOK; });
}

void BM_HelloFloodRoute(benchmark::State &state) {
    QuietBoxes();
    auto packets = FloodPackets();
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<Node>();
        state.ResumeTiming();
        for (auto &packet : packets)
            node->presence.RoutePacket(*packet);
        node->presence.OnTimer(TIMER_ANSWER);
        benchmark::DoNotOptimize(node->peers.Count());
        state.PauseTiming();
        node.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FLOOD);
    state.counters["per_packet"] =
        benchmark::Counter(double(state.iterations()) * FLOOD,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Senders on 127.0.x.y, one socket per peer, so that every HELLO comes from its own address.
std::vector<int> FloodSenders() {
    std::vector<int> senders;
    for (int i = 0; i < FLOOD; i++) {
        int sd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000000u | std::uint32_t((i / 250 + 1) << 8 | (i % 250 + 1)));
        if (bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
            std::perror("bind");
        senders.push_back(sd);
    }
    return senders;
}

void BM_HelloFloodLoopback(benchmark::State &state) {
    QuietBoxes();
    auto datagrams = FloodDatagrams();
    auto senders = FloodSenders();
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<Node>();
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        getsockname(node->msg.GetUdpSocket(), reinterpret_cast<sockaddr *>(&sa), &len);
        std::uint32_t to = htonl(0x7F000001u);
        state.ResumeTiming();
        for (int i = 0; i < FLOOD; i++) {
            // One at a time: the receive buffer would drop a burst of 1,000.
            const std::string &bytes = datagrams[std::size_t(i)];
            SockSendTo(senders[std::size_t(i)], to, sa.sin_port, bytes.data(), int(bytes.size()));
            pollfd pfd{node->msg.GetUdpSocket(), POLLIN, 0};
            poll(&pfd, 1, 100);
            node->presence.DispatchPacket();
        }
        node->presence.OnTimer(TIMER_ANSWER);
        state.PauseTiming();
        if (node->peers.Count() != FLOOD)
            state.SkipWithError("flood not listed");
        node.reset();
        state.ResumeTiming();
    }
    for (int sd : senders)
        close(sd);
    state.SetItemsProcessed(state.iterations() * FLOOD);
    state.counters["per_packet"] =
        benchmark::Counter(double(state.iterations()) * FLOOD,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PeerListAddReference(benchmark::State &state) {
    auto packets = FloodPackets();
    for (auto _ : state) {
        PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
        std::vector<std::unique_ptr<Peer>> records;
        records.reserve(FLOOD);
        for (auto &packet : packets) {
            auto peer = std::make_unique<Peer>();
            static_cast<PeerAddr &>(*peer) = *packet;
            list.Add(peer.get());
            records.push_back(std::move(peer));
        }
        benchmark::DoNotOptimize(list.Count());
        state.PauseTiming();
        while (list.Count())
            list.Remove(list.Item(PEER_VIEW_NAME, 0));
        records.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FLOOD);
    state.counters["per_packet"] =
        benchmark::Counter(double(state.iterations()) * FLOOD,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The sends alone: one CMD_HELLO_REPLY per peer of the flood, as the answers cost.
void BM_SendReplyReference(benchmark::State &state) {
    QuietBoxes();
    Node node;
    auto packets = FloodPackets();
    for (auto _ : state) {
        for (auto &packet : packets)
            node.msg.SendCommandTo(*packet, CMD_HELLO_REPLY, "Nick", "Group");
    }
    state.SetItemsProcessed(state.iterations() * FLOOD);
    state.counters["per_packet"] =
        benchmark::Counter(double(state.iterations()) * FLOOD,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Heap bytes held per known peer once the flood is listed, beside sizeof(Peer).
void BM_MemoryPerKnownPeer(benchmark::State &state) {
    QuietBoxes();
    auto packets = FloodPackets();
    double perPeer = 0;
    for (auto _ : state) {
        auto node = std::make_unique<Node>();
        std::size_t before = mallinfo2().uordblks;
        for (auto &packet : packets)
            node->presence.RoutePacket(*packet);
        node->presence.OnTimer(TIMER_ANSWER);
        perPeer = double(mallinfo2().uordblks - before) / node->peers.Count();
    }
    state.counters["bytes_per_peer"] = perPeer;
    state.counters["sizeof_Peer"] = double(sizeof(Peer));
}
} // namespace

BENCHMARK(BM_HelloFloodRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelloFloodLoopback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerListAddReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendReplyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPerKnownPeer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
