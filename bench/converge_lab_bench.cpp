// Presence of many copies started together on one bridge: the time from the last start,
// and from the last copy's first entry (seen by a listening host on the bridge), until
// every copy lists every other, the spread of the copies' times, the fewest peers any
// copy listed, and the receive-buffer drops the kernels counted. The reference, measured
// in the same run, is the same for 3 copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "labwatch.h"

namespace {
void BM_Converge(benchmark::State &state) {
    const int copies = int(state.range(0));
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(copies + 1, &whyNot); // the last host only listens
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        // The first entry of each copy as the listening host's kernel took it in.
        auto listener = lab->Peer(copies, 2425);
        std::map<std::uint32_t, LabClock::time_point> firstEntry;
        std::atomic<bool> listening{true};
        std::thread watch([&] {
            Received r;
            while (listening)
                if (ReceivePacket(*listener, &r, 100) && GET_MODE(r.packet.command) == CMD_HELLO)
                    firstEntry.emplace(r.packet.addr, r.at);
        });
        std::vector<std::unique_ptr<LabProcess>> procs;
        std::vector<int> hosts;
        for (int host = 0; host < copies; host++) {
            procs.push_back(StartCopy(*lab, host));
            hosts.push_back(host);
        }
        auto lastStart = LabClock::now();
        // Bounded: a copy that has not converged after a minute counts as not converged.
        // A copy lists itself once its entry went out: what start-up took, before presence.
        std::vector<long> announced(hosts.size(), -1);
        auto listsAll = [&](size_t i, int count) {
            if (announced[i] < 0 && count >= 1)
                announced[i] = Millis(LabClock::now() - lastStart);
            return count == copies;
        };
        std::vector<long> at = WaitAll(*lab, hosts, listsAll, lastStart, 60000);
        listening = false;
        watch.join();
        long lastEntry = -1; // ms from the last start; -1 while an entry was not seen
        if (int(firstEntry.size()) == copies)
            for (auto &[addr, t] : firstEntry)
                lastEntry = std::max(lastEntry, Millis(t - lastStart));
        std::vector<long> done;
        for (long t : at)
            if (t >= 0)
                done.push_back(t);
        std::sort(done.begin(), done.end());
        int converged = int(done.size());
        long last = converged == copies ? done.back() : -1;
        int fewest = copies;
        long drops = 0, maxDrops = 0;
        double cpu = 0;
        for (int host = 0; host < copies; host++) {
            fewest = std::min(fewest, PeerCount(*lab, host));
            long d = RcvbufErrors(procs[size_t(host)]->Pid());
            cpu += CpuSeconds(procs[size_t(host)]->Pid());
            drops += d;
            maxDrops = std::max(maxDrops, d);
        }
        state.SetIterationTime(double(last >= 0 ? last : 60000) / 1000.0);
        state.counters["copies"] = copies;
        state.counters["converged"] = converged;
        state.counters["fewest_listed"] = fewest;
        state.counters["s_last_start_to_all"] = double(last) / 1000.0;
        state.counters["s_last_start_to_all_announced"] = double(Slowest(announced)) / 1000.0;
        state.counters["s_last_start_to_last_entry"] = double(lastEntry) / 1000.0;
        state.counters["s_last_entry_to_all"] =
            last >= 0 && lastEntry >= 0 ? double(last - lastEntry) / 1000.0 : -1;
        // From the first copy that listed everyone to the last.
        state.counters["s_spread"] =
            done.empty() ? -1 : double(done.back() - done.front()) / 1000.0;
        state.counters["rcvbuf_drops"] = double(drops);
        state.counters["cpu_s_per_copy"] = cpu / copies;
        state.counters["rcvbuf_drops_max_host"] = double(maxDrops);
    }
}
} // namespace

BENCHMARK(BM_Converge)
    ->Arg(3)
    ->Arg(50)
    ->Arg(250)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
