// The D-Bus interface timed from a real client (gdbus, one process per call): Peers()
// with 10,000 known peers, and Send to 100 recipients until the last one has the
// message. The reference, in the same run, is a gdbus round trip to the trivial method
// org.freedesktop.DBus.Peer.Ping of the same copy. Beside the round trips, the copy's own
// CPU time over each call: what the call costs in the program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lab.h"
#include "labbus.h"
#include "labcopy.h"

namespace {
constexpr int PEERS = 10000;
constexpr int RECIPIENTS = 100;

double MsSince(LabClock::time_point start) {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(LabClock::now() - start)
                      .count()) /
           1000.0;
}

// Each peer from a port of its own (the copy keeps peers by address and port); the
// socket is closed at once, so that 10,000 of them need no more descriptors than one.
void Announce(Lab &lab, int count) {
    for (int i = 0; i < count; i++) {
        std::string user = "peer" + std::to_string(i);
        auto peer = lab.Peer(1, 20000 + i);
        if (peer)
            peer->SendTo(lab.Addr(0), 2425,
                         EncodePacket(MakePeerAddr(user.c_str(), "bench", 20000 + i), i + 1,
                                      CMD_HELLO, user.c_str(), "bench"));
        if (i % 25 == 24)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void BM_ScriptCalls(benchmark::State &state) {
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(2, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        auto copy = StartBusCopy(*lab, 0);
        if (!copy) {
            state.SkipWithError("the copy did not take its bus name");
            return;
        }
        std::vector<std::unique_ptr<LabPeer>> recipients;
        std::string to = "[";
        for (int i = 0; i < RECIPIENTS; i++) {
            recipients.push_back(lab->Peer(1, 6000 + i));
            to += std::string(i ? "," : "") + "'" + lab->Addr(1) + ":" + std::to_string(6000 + i) +
                  "'";
        }
        to += "]";
        Announce(*lab, PEERS);
        bool listed = WaitPeerCount(*lab, 0, PEERS + 1, 60000);

        int pid = QuillChild(*copy); // under its session bus's runner
        auto t = LabClock::now();
        double cpu = CpuSeconds(pid);
        ClientResult ping = RunClient(*lab, 0,
                                      {"gdbus", "call", "--session", "-d", BusName(2425), "-o",
                                       QUILL_OBJECT, "-m", "org.freedesktop.DBus.Peer.Ping"});
        double msPing = MsSince(t);
        double cpuPing = CpuSeconds(pid) - cpu;

        t = LabClock::now();
        cpu = CpuSeconds(pid);
        ClientResult peers = CallQuill(*lab, 0, "Peers");
        double msPeers = MsSince(t);
        double cpuPeers = CpuSeconds(pid) - cpu;
        size_t rows = 0;
        for (size_t at = peers.out.find("'user'"); at != std::string::npos;
             at = peers.out.find("'user'", at + 1))
            rows++;

        t = LabClock::now();
        ClientResult sent = CallQuill(*lab, 0, "Send", {to, "'benchmark'", "{}"});
        double msSend = MsSince(t);
        std::vector<LabPeer *> raw;
        for (auto &p : recipients)
            raw.push_back(p.get());
        std::vector<int> got(RECIPIENTS);
        int arrived = 0;
        LabClock::time_point last = t;
        for (auto &[index, r] : ReceiveFromAll(raw, 3000))
            if (GET_MODE(r.packet.command) == CMD_MESSAGE && got[size_t(index)]++ == 0) {
                arrived++;
                last = r.at;
            }
        double msArrived =
            double(std::chrono::duration_cast<std::chrono::microseconds>(last - t).count()) /
            1000.0;

        state.SetIterationTime(msPeers / 1000.0);
        state.counters["listed"] = listed ? 1 : 0;
        state.counters["peers_rows"] = double(rows);
        state.counters["ms_ping_ref"] = ping.status == 0 ? msPing : -1;
        state.counters["ms_peers"] = peers.status == 0 ? msPeers : -1;
        state.counters["cpu_ms_ping_ref_in_copy"] = cpuPing * 1000;
        state.counters["cpu_ms_peers_in_copy"] = cpuPeers * 1000;
        state.counters["ms_send100_call"] = sent.status == 0 ? msSend : -1;
        state.counters["ms_send100_all_arrived"] = arrived == RECIPIENTS ? msArrived : -1;
    }
}
BENCHMARK(BM_ScriptCalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
