// One copy under a flood of CMD_HELLO from 1,000 or 10,000 distinct peers: the copy's CPU
// time per entry answered (the process's CPU clock, to the nanosecond, less what it spends
// at rest over the same time), the time until all are listed and every one is answered,
// and the memory the copy holds per known peer (counted from the copy at rest: its memory
// no longer grew for a second). The reference, measured in the same run, is the cost of
// decoding one such packet in-process, the cost of sending as many answers from the copy's
// host by a bare sender, the copy's memory at rest and the size of one peer record.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "labwatch.h"
#include "peers/peer.h"

namespace {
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

// A copy grows for some seconds after its start on its own: without a notification area
// (as in the lab) its stand-in window comes after three. Waits, bounded, until five
// seconds passed since started and its memory then stayed the same for a second.
long SettledRssKb(int pid, LabClock::time_point started) {
    std::this_thread::sleep_until(started + std::chrono::seconds(5));
    long last = RssKb(pid);
    int same = 0;
    for (int i = 0; i < 100 && same < 5; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long now = RssKb(pid);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

void Flood(const std::vector<std::unique_ptr<LabPeer>> &peers, const std::string &to) {
    const int count = int(peers.size());
    for (int i = 0; i < count; i++) {
        std::string user = "peer" + std::to_string(i);
        peers[size_t(i)]->SendTo(to, PORT,
                                 EncodePacket(MakePeerAddr(user.c_str(), "flood", 5000 + i), i + 1,
                                              CMD_HELLO, user.c_str(), "bench"));
        // Bursts that fit the copy's receive buffer (64 KiB asked for, about 100 entries).
        if (i % 25 == 24)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Reference: an answer to each peer sent from the copy's host by a bare sender, 64 per
// sendmmsg as the copy sends them. The virtual cables of the lab carry each datagram
// through the bridge into the peer's socket within the sender's system call, so this is
// the part of the copy's CPU that the kernel spends carrying its answers.
double BareSendSeconds(const LabPeer &from, const std::string &to, int count) {
    const std::string answer =
        EncodePacket(MakePeerAddr("quill", "lab0", PORT), 1, CMD_HELLO_REPLY, "quill", "bench");
    constexpr int BATCH = 64;
    sockaddr_in dst[BATCH];
    iovec iov[BATCH];
    mmsghdr msgs[BATCH];
    in_addr toAddr{};
    inet_pton(AF_INET, to.c_str(), &toAddr);
    double start = ThreadCpuSeconds();
    for (int i = 0; i < count; i += BATCH) {
        int n = std::min(BATCH, count - i);
        for (int k = 0; k < n; k++) {
            dst[k] = {};
            dst[k].sin_family = AF_INET;
            dst[k].sin_port = htons(uint16_t(5000 + i + k));
            dst[k].sin_addr = toAddr;
            iov[k] = {const_cast<char *>(answer.data()), answer.size()};
            msgs[k] = {};
            msgs[k].msg_hdr.msg_name = &dst[k];
            msgs[k].msg_hdr.msg_namelen = sizeof(dst[k]);
            msgs[k].msg_hdr.msg_iov = &iov[k];
            msgs[k].msg_hdr.msg_iovlen = 1;
        }
        for (int done = 0; done < n;) {
            int sent = sendmmsg(from.Fd(), msgs + done, unsigned(n - done), 0);
            if (sent <= 0)
                break;
            done += sent;
        }
    }
    return ThreadCpuSeconds() - start;
}

// First argument 1: the copy writes its tray tip to the test status file, so that the
// time until all are listed can be read; 0: without that hook, answers only. Second: the
// number of peers.
void BM_HelloFlood(benchmark::State &state) {
    const bool hook = state.range(0) != 0;
    const int peerCount = int(state.range(1));
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(2, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        auto obs = lab->Peer(1, PORT);
        auto started = LabClock::now();
        auto copy = hook ? StartCopy(*lab, 0) : lab->Start(0, {});
        Received r;
        WaitForCommand(*obs, CMD_HELLO, &r, 10000);
        std::vector<std::unique_ptr<LabPeer>> peers;
        std::vector<LabPeer *> raw;
        for (int i = 0; i < peerCount; i++) {
            peers.push_back(lab->Peer(1, 5000 + i));
            raw.push_back(peers.back().get());
        }

        long rss0 = SettledRssKb(copy->Pid(), started);
        // What the copy spends at rest (its timers), booked to no entry.
        double idle0 = CpuSeconds(copy->Pid());
        auto idleStart = LabClock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double cpu0 = CpuSeconds(copy->Pid());
        double idlePerSec =
            (cpu0 - idle0) / std::chrono::duration<double>(LabClock::now() - idleStart).count();
        auto start = LabClock::now();
        Flood(peers, lab->Addr(0));
        auto sentAt = LabClock::now();
        bool listed = hook && WaitPeerCount(*lab, 0, peerCount + 1, 30000);
        auto listedAt = LabClock::now();
        std::vector<int> answers(peerCount);
        int answered = 0;
        LabClock::time_point answeredAt = LabClock::now();
        for (auto &[index, got] : ReceiveFromAll(raw, 8000)) {
            if (GET_MODE(got.packet.command) == CMD_HELLO_REPLY && answers[size_t(index)]++ == 0 &&
                ++answered == peerCount)
                answeredAt = got.at;
        }
        double cpu = CpuSeconds(copy->Pid()) - cpu0 -
                     idlePerSec * std::chrono::duration<double>(LabClock::now() - start).count();
        long rss = RssKb(copy->Pid()) - rss0;
        auto bareSender = lab->Peer(0, 0);
        double bare = BareSendSeconds(*bareSender, lab->Addr(1), peerCount);

        auto ms = [&](LabClock::time_point t) {
            return double(
                       std::chrono::duration_cast<std::chrono::microseconds>(t - start).count()) /
                   1000.0;
        };
        state.SetIterationTime((answered == peerCount ? ms(answeredAt) : ms(listedAt)) / 1000.0);
        state.counters["listed"] = listed ? 1 : 0;
        state.counters["answered"] = answered;
        state.counters["ms_sending"] = ms(sentAt);
        state.counters["ms_until_listed"] = listed ? ms(listedAt) : -1;
        state.counters["ms_until_answered"] = answered == peerCount ? ms(answeredAt) : -1;
        state.counters["peers"] = peerCount;
        state.counters["cpu_us_per_entry"] = cpu * 1e6 / peerCount;
        state.counters["cpu_us_per_s_at_rest"] = idlePerSec * 1e6;
        state.counters["bare_send_us_per_answer"] = bare * 1e6 / peerCount;
        state.counters["cpu_us_per_entry_beyond_sending"] = (cpu - bare) * 1e6 / peerCount;
        state.counters["rss_bytes_per_peer"] = double(rss) * 1024.0 / peerCount;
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
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveHello);
BENCHMARK_MAIN();
