// Start-up and memory of a copy beside a bare Qt tray program (bench/baretray.cpp, built
// with this benchmark), both started in a lab host the same way: the time from the start
// until the first datagram leaves (the copy's first entry, the bare program's note that
// its icon is shown), taken as the kernel of another host received it, and the memory
// each holds at rest, with the ratio of the two. A copy in the lab has no notification
// area: its memory is also given before its stand-in window comes (after three seconds).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "labwatch.h"

namespace {
constexpr int RUNS = 5;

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

// Waits, bounded, until the memory stayed the same for a second, at least until after.
long SettledRssKb(int pid, LabClock::time_point after) {
    std::this_thread::sleep_until(after);
    long last = RssKb(pid);
    for (int i = 0, same = 0; i < 100 && same < 5; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long now = RssKb(pid);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

struct Run {
    double msToFirst = -1;
    long kbEarly = 0; // two and a half seconds after the start
    long kbRest = 0;
};

Run Measure(Lab &lab, LabPeer &observer, bool bare) {
    while (observer.Receive(0)) { // what an earlier run left
    }
    Run run;
    auto started = LabClock::now();
    auto proc = bare ? lab.StartProgram(0, BARE_TRAY_EXE, {}) : lab.Start(0, {});
    if (!proc)
        return run;
    auto end = started + std::chrono::seconds(10);
    while (LabClock::now() < end) {
        auto d = observer.Receive(int(Millis(end - LabClock::now())));
        if (d && d->addr == inet_addr(lab.Addr(0).c_str())) {
            run.msToFirst = std::chrono::duration<double, std::milli>(d->at - started).count();
            break;
        }
    }
    std::this_thread::sleep_until(started + std::chrono::milliseconds(2500));
    run.kbEarly = RssKb(proc->Pid());
    run.kbRest = SettledRssKb(proc->Pid(), started + std::chrono::seconds(5));
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void BM_StartUp(benchmark::State &state) {
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(2, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        auto observer = lab->Peer(1, 2425);
        std::vector<double> ms[2], early[2], rest[2];
        for (int i = 0; i < RUNS; i++) {
            for (int bare = 0; bare < 2; bare++) { // alternating, so load hits both alike
                Run r = Measure(*lab, *observer, bare != 0);
                ms[bare].push_back(r.msToFirst);
                early[bare].push_back(double(r.kbEarly));
                rest[bare].push_back(double(r.kbRest));
            }
        }
        double copyMs = Median(ms[0]), bareMs = Median(ms[1]);
        state.SetIterationTime(copyMs / 1000.0);
        state.counters["ms_to_first_entry"] = copyMs;
        state.counters["ms_bare_tray_ref"] = bareMs;
        state.counters["startup_ratio"] = copyMs / bareMs;
        state.counters["kb_rest"] = Median(rest[0]);
        state.counters["kb_bare_tray_ref"] = Median(rest[1]);
        state.counters["rss_ratio"] = Median(rest[0]) / Median(rest[1]);
        state.counters["kb_before_standin"] = Median(early[0]);
        state.counters["rss_ratio_before_standin"] = Median(early[0]) / Median(early[1]);
    }
}
} // namespace

BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
