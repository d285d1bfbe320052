// One copy under a flood of CMD_HELLO from 1,000 distinct peers: the copy's CPU time per
// packet, the time until all 1,000 are listed and every one is answered, and the memory
// the copy holds per known peer. The reference, measured in the same run, is the cost of
// decoding one such packet in-process, the copy's memory at rest and the size of one
// peer record.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "labwatch.h"
#include "peers/peer.h"

namespace {
constexpr int PEERS = 1000;
constexpr int PORT = 2425;

long RssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

void Flood(const std::vector<std::unique_ptr<LabPeer>> &peers, const std::string &to) {
    for (int i = 0; i < PEERS; i++) {
        std::string user = "peer" + std::to_string(i);
        peers[size_t(i)]->SendTo(to, PORT,
                                 EncodePacket(MakePeerAddr(user.c_str(), "flood", 5000 + i), i + 1,
                                              CMD_HELLO, user.c_str(), "bench"));
        // Bursts that fit the copy's receive buffer (64 KiB asked for, about 100 entries).
        if (i % 25 == 24)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Argument 1: the copy writes its tray tip to the test status file, so that the time
// until all are listed can be read; 0: without that hook, answers only.
void BM_HelloFlood(benchmark::State &state) {
    const bool hook = state.range(0) != 0;
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(2, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        auto obs = lab->Peer(1, PORT);
        auto copy = hook ? StartCopy(*lab, 0) : lab->Start(0, {});
        Received r;
        WaitForCommand(*obs, CMD_HELLO, &r, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<std::unique_ptr<LabPeer>> peers;
        std::vector<LabPeer *> raw;
        for (int i = 0; i < PEERS; i++) {
            peers.push_back(lab->Peer(1, 5000 + i));
            raw.push_back(peers.back().get());
        }

        double cpu0 = CpuSeconds(copy->Pid());
        long rss0 = RssKb(copy->Pid());
        auto start = LabClock::now();
        Flood(peers, lab->Addr(0));
        auto sentAt = LabClock::now();
        bool listed = hook && WaitPeerCount(*lab, 0, PEERS + 1, 30000);
        auto listedAt = LabClock::now();
        std::vector<int> answers(PEERS);
        int answered = 0;
        LabClock::time_point answeredAt = LabClock::now();
        for (auto &[index, got] : ReceiveFromAll(raw, 6000)) {
            if (GET_MODE(got.packet.command) == CMD_HELLO_REPLY && answers[size_t(index)]++ == 0 &&
                ++answered == PEERS)
                answeredAt = got.at;
        }
        double cpu = CpuSeconds(copy->Pid()) - cpu0;
        long rss = RssKb(copy->Pid()) - rss0;

        auto ms = [&](LabClock::time_point t) {
            return double(
                       std::chrono::duration_cast<std::chrono::microseconds>(t - start).count()) /
                   1000.0;
        };
        state.SetIterationTime((answered == PEERS ? ms(answeredAt) : ms(listedAt)) / 1000.0);
        state.counters["listed"] = listed ? 1 : 0;
        state.counters["answered"] = answered;
        state.counters["ms_sending"] = ms(sentAt);
        state.counters["ms_until_listed"] = listed ? ms(listedAt) : -1;
        state.counters["ms_until_answered"] = answered == PEERS ? ms(answeredAt) : -1;
        state.counters["cpu_us_per_packet"] = cpu * 1e6 / PEERS;
        state.counters["rss_bytes_per_peer"] = double(rss) * 1024.0 / PEERS;
        state.counters["rss_kb_at_rest"] = double(rss0);
        state.counters["sizeof_peer"] = double(sizeof(Peer));
    }
}

// Decoding one such entry in-process: the part of the copy's time that is the codec.
void BM_ResolveHello(benchmark::State &state) {
    char wire[MAX_UDPBUF];
    int len = 0;
    MakePacket(MakePeerAddr("peer1", "flood", 5001), wire, 1, CMD_HELLO, "peer1", "bench", &len);
    for (auto _ : state) {
        RecvBuf buf;
        std::memcpy(buf.msgBuf, wire, size_t(len));
        buf.size = len;
        Packet packet;
        benchmark::DoNotOptimize(ResolvePacket(&buf, &packet));
    }
}
} // namespace

BENCHMARK(BM_HelloFlood)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveHello);
BENCHMARK_MAIN();
