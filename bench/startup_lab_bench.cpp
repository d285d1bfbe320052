// Start-up and memory of a copy beside a bare Qt tray program (bench/baretray.cpp, built
// with this benchmark), both started in a lab host the same way: the time from the start
// until the first datagram leaves (the copy's first entry, the bare program's note that
// its icon is shown), taken as the kernel of another host received it, and the memory
// each holds at rest, with the ratio of the two. A copy in the lab has no notification
// area: its memory is also given before its stand-in window comes (after three seconds).
// Below the figures, where the copy's memory beyond the bare program goes, mapping by
// mapping (libraries, the binary, heap), as the medians of both at those two moments.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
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

// Resident kB per mapping of /proc/<pid>/smaps: by file name without its folder and
// version, else as the kernel names it ("[heap]"), "[anon]" for unnamed ones; the
// program's own file as "(the program)", so that the copy's and the bare one's meet.
using Mappings = std::map<std::string, long>;
Mappings MappedKb(int pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    char exe[4096];
    ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof(exe) - 1);
    std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string();
    std::ifstream in(proc + "/smaps");
    Mappings kb;
    std::string line, name;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            long value = 0;
            fields >> value;
            kb[name] += value;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, dev, inode, path;
            fields >> perms >> offset >> dev >> inode >> path;
            name = path.empty()   ? "[anon]"
                   : path == self ? "(the program)"
                                  : path.substr(path.rfind('/') + 1);
            if (auto so = name.find(".so"); so != std::string::npos)
                name.resize(so + 3);
        }
    }
    return kb;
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
    Mappings early, rest;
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
    run.early = MappedKb(proc->Pid());
    run.kbRest = SettledRssKb(proc->Pid(), started + std::chrono::seconds(5));
    run.rest = MappedKb(proc->Pid());
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Per mapping, the median over the runs (absent counts as 0).
Mappings MedianKb(const std::vector<Mappings> &runs) {
    Mappings names, median;
    for (const auto &run : runs)
        for (const auto &[name, kb] : run)
            names[name] = 0;
    for (const auto &entry : names) {
        std::vector<double> kb;
        for (const auto &run : runs)
            kb.push_back(run.count(entry.first) ? double(run.at(entry.first)) : 0.0);
        median[entry.first] = long(Median(kb));
    }
    return median;
}

// The mappings where the copy holds at least 48 kB more or less than the bare program,
// largest first, and the sum of all the others.
void PrintBeyondBare(const Mappings copy[2], const Mappings bare[2]) {
    std::map<std::string, long> diff[2];
    std::vector<std::pair<long, std::string>> order;
    for (int when = 0; when < 2; when++) {
        for (const auto &[name, kb] : copy[when])
            diff[when][name] += kb;
        for (const auto &[name, kb] : bare[when])
            diff[when][name] -= kb;
    }
    for (const auto &[name, kb] : diff[0])
        order.emplace_back(-std::max(std::labs(kb), std::labs(diff[1][name])), name);
    std::sort(order.begin(), order.end());
    std::printf("\n%-28s %16s %10s\n", "kB beyond the bare tray", "before stand-in", "at rest");
    long others[2] = {0, 0}, total[2] = {0, 0};
    for (const auto &[size, name] : order) {
        for (int when = 0; when < 2; when++)
            total[when] += diff[when][name];
        if (-size < 48) {
            for (int when = 0; when < 2; when++)
                others[when] += diff[when][name];
            continue;
        }
        std::printf("%-28s %+16ld %+10ld\n", name.c_str(), diff[0][name], diff[1][name]);
    }
    std::printf("%-28s %+16ld %+10ld\n", "(the rest)", others[0], others[1]);
    std::printf("%-28s %+16ld %+10ld\n", "total", total[0], total[1]);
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
        std::vector<Mappings> earlyMaps[2], restMaps[2];
        for (int i = 0; i < RUNS; i++) {
            for (int bare = 0; bare < 2; bare++) { // alternating, so load hits both alike
                Run r = Measure(*lab, *observer, bare != 0);
                ms[bare].push_back(r.msToFirst);
                early[bare].push_back(double(r.kbEarly));
                rest[bare].push_back(double(r.kbRest));
                earlyMaps[bare].push_back(std::move(r.early));
                restMaps[bare].push_back(std::move(r.rest));
            }
        }
        const Mappings copyKb[2] = {MedianKb(earlyMaps[0]), MedianKb(restMaps[0])};
        const Mappings bareKb[2] = {MedianKb(earlyMaps[1]), MedianKb(restMaps[1])};
        PrintBeyondBare(copyKb, bareKb);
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
