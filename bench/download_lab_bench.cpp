// One real copy downloading from another across the lab bridge, as a user's save does:
// one 2 GiB file beside iperf3 (memory to memory and file to file with -F) and nc from
// file to file, and a folder of 10,000 files of 4 KiB beside tar piped through nc into
// tar, each reference between the same two hosts in the same run, with the CPU seconds
// per GiB of both sides (to the nanosecond). Each figure is the median of three rounds,
// the copy and its references taking turns. QUILL_BENCH_BIG_MIB sets a smaller file for
// a quick run.
//
// The 2 GiB file holds real data, written and flushed to disk before the rounds: the
// sender reads it from the page cache, the receiver writes it to its file system (the
// kernel writes it back later, as for any program). iperf3 moves memory to memory.
#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab.h"
#include "labcopy.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;
constexpr int IPERF_PORT = 5201;
constexpr int NC_PORT = 5002;
constexpr std::uint64_t BIG_DEFAULT = 2ull << 30;
constexpr int FILES = 10000;
constexpr size_t SMALL = 4096;
constexpr int ROUNDS = 3;
constexpr std::int64_t STAMP = 0x60000000; // set by the receiver once a download is done
constexpr double GIB = double(1ull << 30);
constexpr const char *IPERF = "/usr/bin/iperf3";
constexpr const char *NC = "/usr/bin/nc";
constexpr const char *SH = "/bin/sh";
// Bounds of a round's waits and of all rounds: the run stays within bench/run-lab-bench.sh.
constexpr int FILE_WAIT_MS = 40000;
constexpr int FOLDER_WAIT_MS = 20000;
constexpr auto BIG_BUDGET = std::chrono::seconds(150);
constexpr auto FOLDER_BUDGET = std::chrono::seconds(60);

// The big file's size: QUILL_BENCH_BIG_MIB, else 2 GiB.
const std::uint64_t BIG = [] {
    const char *mib = std::getenv("QUILL_BENCH_BIG_MIB");
    std::uint64_t size = mib ? std::strtoull(mib, nullptr, 10) << 20 : 0;
    return size ? size : BIG_DEFAULT;
}();

// Set by SIGTERM or SIGINT (a time limit from outside): the waits give up and the lab
// goes the ordinary way, with its copies, namespaces and 2 GiB files.
volatile std::sig_atomic_t stopped = 0;

void Stop(int) {
    stopped = 1;
}

// False once the run was stopped.
bool GoOnAfterSignals(benchmark::State &state) {
    struct sigaction stop {};
    stop.sa_handler = Stop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    if (stopped)
        state.SkipWithError("stopped");
    return !stopped;
}

double Since(LabClock::time_point start) {
    return std::chrono::duration<double>(LabClock::now() - start).count();
}

// utime + stime of the children reaped so far: a reference's processes count once waited
// for. The kernel sums them from its nanosecond run times, not from ticks.
double ReapedCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Polls every millisecond until done holds or ms pass.
bool PollUntil(const std::function<bool()> &done, int ms) {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (stopped || LabClock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The process has ended; it stays to be reaped (by LabProcess::Wait).
bool Ended(int pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A TCP socket listens on port in the network namespace of the process (iperf3's takes
// IPv6 and IPv4 at once).
bool Listening(int pid, int port) {
    char local[16];
    snprintf(local, sizeof(local), ":%04X", port);
    for (const char *table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + table);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string slot, addr, remote, st;
            if (fields >> slot >> addr >> remote >> st && st == "0A" && addr.size() > 5 &&
                addr.compare(addr.size() - 5, 5, local) == 0)
                return true;
        }
    }
    return false;
}

std::int64_t MTime(const fs::path &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
}

void SetTime(const fs::path &path, std::int64_t mtime) {
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One figure of the rounds: seconds or MB/s, and the CPU seconds of each side.
struct Round {
    bool ok = false;
    double value = 0, sendCpu = 0, recvCpu = 0;
};

struct Figures {
    std::vector<double> value, sendCpu, recvCpu;
    int failed = 0;
};

Figures Collect(const std::vector<Round> &rounds) {
    Figures f;
    for (const Round &r : rounds) {
        if (!r.ok) {
            f.failed++;
            continue;
        }
        f.value.push_back(r.value);
        f.sendCpu.push_back(r.sendCpu);
        f.recvCpu.push_back(r.recvCpu);
    }
    return f;
}

// Two copies, the sender on host 0 and the receiver on host 1, each waiting for offers.
class CopyPair {
public:
    bool Start(std::string *whyNot) {
        for (const char *tool : {IPERF, NC})
            if (access(tool, X_OK) != 0) {
                *whyNot = std::string(tool) + " is missing: run scripts/setup.sh";
                return false;
            }
        lab = Lab::Create(2, whyNot);
        if (!lab)
            return false;
        bool ready = copies.Start(*lab, PORT, 20000);
        offer = copies.offer;
        target = copies.target;
        *whyNot = "the copies did not start";
        return ready;
    }

    // Offers path to the receiver, saves it into the target folder and waits until done
    // holds; the seconds from the save, and the CPU seconds each copy spent meanwhile.
    Round Download(const fs::path &path, const std::function<bool()> &done, int ms) {
        Round r;
        if (!copies.Offer({path.string()}))
            return r;
        double send0 = CpuSeconds(sender->Pid()), recv0 = CpuSeconds(receiver->Pid());
        auto start = LabClock::now();
        if (!SendCommandLines(*lab, 1, *receiver, {"save " + target.string()}) ||
            !PollUntil(done, ms))
            return r;
        r.value = Since(start);
        r.sendCpu = CpuSeconds(sender->Pid()) - send0;
        r.recvCpu = CpuSeconds(receiver->Pid()) - recv0;
        r.ok = true;
        return r;
    }

    // A reference: the receiving side's command line on host 1 listening on port, then
    // the sending side's on host 0; the seconds from the sender's start to the end of
    // both, and the CPU seconds of each side.
    Round Reference(const std::vector<std::string> &recvArgs,
                    const std::vector<std::string> &sendArgs, int port, int ms,
                    std::string *recvOut = nullptr, std::string *sendOut = nullptr) {
        Round r;
        auto recvSide = lab->StartProgram(1, recvArgs[0], {recvArgs.begin() + 1, recvArgs.end()});
        if (!recvSide || !PollUntil([&] { return Listening(recvSide->Pid(), port); }, 5000))
            return r;
        double cpu0 = ReapedCpu();
        auto start = LabClock::now();
        auto sendSide = lab->StartProgram(0, sendArgs[0], {sendArgs.begin() + 1, sendArgs.end()});
        if (!sendSide ||
            !PollUntil([&] { return Ended(recvSide->Pid()) && Ended(sendSide->Pid()); }, ms))
            return r;
        r.value = Since(start);
        bool recvOk = recvSide->Wait(1000) == 0;
        double cpu1 = ReapedCpu();
        bool sendOk = sendSide->Wait(1000) == 0;
        r.recvCpu = cpu1 - cpu0;
        r.sendCpu = ReapedCpu() - cpu1;
        if (recvOut)
            *recvOut = recvSide->Stdout();
        if (sendOut)
            *sendOut = sendSide->Stdout();
        r.ok = recvOk && sendOk;
        if (!r.ok)
            fprintf(stderr, "reference failed: %s%s\n", recvSide->Stderr().c_str(),
                    sendSide->Stderr().c_str());
        return r;
    }

    std::unique_ptr<Lab> lab;
    DownloadPair copies;
    fs::path offer, target;
    std::unique_ptr<LabProcess> &sender = copies.sender, &receiver = copies.receiver;
};

// Bytes free where the lab keeps its hosts' files.
std::uint64_t FreeBytes(const fs::path &dir) {
    struct statvfs vfs {};
    return statvfs(dir.c_str(), &vfs) == 0 ? std::uint64_t(vfs.f_bavail) * vfs.f_frsize : 0;
}

// Real data, flushed, so that the rounds do not pay for writing it back.
bool WriteBigFile(const fs::path &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(8 << 20);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = char((i * 131) ^ (i >> 13));
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < BIG; done += block.size()) {
        block[0] = char(done >> 23); // no two blocks alike
        ok = write(fd, block.data(), block.size()) == ssize_t(block.size());
    }
    ok = fdatasync(fd) == 0 && ok;
    close(fd);
    SetTime(path, STAMP);
    return ok;
}

// iperf3's receiver figure in bytes per second, from its JSON report.
double IperfRate(const std::string &json) {
    size_t at = json.find("\"sum_received\"");
    at = at == std::string::npos ? at : json.find("\"bits_per_second\":", at);
    return at == std::string::npos ? 0 : std::atof(json.c_str() + at + 18) / 8;
}

void ReportCpu(benchmark::State &state, const std::string &name, const Figures &f, double gib) {
    state.counters[name + "_send_cpu_s_per_GiB"] = Median(f.sendCpu) / gib;
    state.counters[name + "_recv_cpu_s_per_GiB"] = Median(f.recvCpu) / gib;
}

// iperf3 from host 0 to host 1, memory to memory, or with files at both ends (the
// sender reads the 2 GiB file, the receiver writes it to the file system as the copy
// does).
Round Iperf(CopyPair &pair, const fs::path &from, const fs::path &to) {
    std::vector<std::string> server = {IPERF, "-s", "-1", "-p", std::to_string(IPERF_PORT)};
    std::vector<std::string> client = {
        IPERF, "-c", pair.lab->Addr(1), "-p", std::to_string(IPERF_PORT), "-n", std::to_string(BIG),
        "-J"};
    if (!to.empty()) {
        server.insert(server.end(), {"-F", to.string()});
        client.insert(client.end(), {"-F", from.string()});
    }
    std::string report;
    Round r = pair.Reference(server, client, IPERF_PORT, FILE_WAIT_MS, nullptr, &report);
    r.value = IperfRate(report) / 1e6;
    r.ok = r.ok && r.value > 0;
    std::error_code ec;
    if (!to.empty())
        fs::remove(to, ec);
    return r;
}

// nc from the file on host 0 into a file on host 1; MB/s.
Round NcFile(CopyPair &pair, const fs::path &from, const fs::path &to) {
    std::string recvLine =
        std::string(NC) + " -d -l " + std::to_string(NC_PORT) + " > " + to.string();
    std::string sendLine = std::string(NC) + " -N " + pair.lab->Addr(1) + " " +
                           std::to_string(NC_PORT) + " < " + from.string();
    Round r = pair.Reference({SH, "-c", recvLine}, {SH, "-c", sendLine}, NC_PORT, FILE_WAIT_MS);
    std::error_code ec;
    r.ok = r.ok && fs::file_size(to, ec) == BIG;
    r.value = r.ok && r.value > 0 ? double(BIG) / 1e6 / r.value : 0;
    fs::remove(to, ec);
    return r;
}

// The median of the copy's figure over the reference's of the same round.
double MedianRatio(const std::vector<Round> &copy, const std::vector<Round> &ref, bool rate) {
    std::vector<double> ratios;
    for (size_t i = 0; i < copy.size() && i < ref.size(); i++)
        if (copy[i].ok && ref[i].ok && copy[i].value > 0 && ref[i].value > 0)
            ratios.push_back(rate ? copy[i].value / ref[i].value : ref[i].value / copy[i].value);
    return Median(ratios);
}

void BM_BigFile(benchmark::State &state) {
    for (auto _ : state) {
        if (!GoOnAfterSignals(state))
            return;
        CopyPair pair;
        std::string whyNot;
        if (!pair.Start(&whyNot)) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        // The sender's file and one received copy at a time, and room to spare.
        std::uint64_t free = FreeBytes(pair.offer), need = 2 * BIG + (1ull << 30);
        if (free < need) {
            std::string why =
                "not enough free space for two 2 GiB files: " + std::to_string(free >> 20) +
                " MiB free, " + std::to_string(need >> 20) + " MiB needed";
            fprintf(stderr, "%s\n", why.c_str());
            state.SkipWithError(why.c_str());
            return;
        }
        fs::path big = pair.offer / "big.bin", got = pair.target / "big.bin",
                 iperfOut = pair.target / "iperf3.bin";
        if (!WriteBigFile(big)) {
            fs::remove(big);
            state.SkipWithError("cannot write the 2 GiB file");
            return;
        }
        std::vector<Round> copy, iperf, iperfFile, nc;
        auto end = LabClock::now() + BIG_BUDGET;
        for (int round = 0; round < ROUNDS && !stopped && LabClock::now() < end; round++) {
            iperf.push_back(Iperf(pair, {}, {}));
            iperfFile.push_back(Iperf(pair, big, iperfOut));
            nc.push_back(NcFile(pair, big, iperfOut));
            Round r = pair.Download(
                big, [&] { return MTime(got) == STAMP; }, FILE_WAIT_MS);
            std::error_code ec;
            r.ok = r.ok && fs::file_size(got, ec) == BIG;
            r.value = r.ok ? double(BIG) / 1e6 / r.value : 0;
            copy.push_back(r);
            fs::remove(got, ec);
            const Round &m = iperf.back(), &f = iperfFile.back(), &n = nc.back();
            fprintf(stderr,
                    "round %d MB/s (CPU s send/recv): copy %.0f (%.3f/%.3f), iperf3 %.0f "
                    "(%.3f/%.3f), iperf3 -F %.0f (%.3f/%.3f), nc file %.0f (%.3f/%.3f)\n",
                    round + 1, r.value, r.sendCpu, r.recvCpu, m.value, m.sendCpu, m.recvCpu,
                    f.value, f.sendCpu, f.recvCpu, n.value, n.sendCpu, n.recvCpu);
            if (!r.ok || !m.ok || !f.ok || !n.ok)
                break; // a failure would only repeat
        }
        fs::remove(big);

        Figures c = Collect(copy), m = Collect(iperf), f = Collect(iperfFile), n = Collect(nc);
        const double gib = double(BIG) / GIB;
        double copyRate = Median(c.value);
        state.SetIterationTime(copyRate > 0 ? double(BIG) / 1e6 / copyRate : 0);
        state.counters["failed_rounds"] = c.failed + m.failed + f.failed + n.failed;
        state.counters["copy_MBps"] = copyRate;
        state.counters["iperf3_MBps"] = Median(m.value);
        state.counters["iperf3_file_MBps"] = Median(f.value);
        state.counters["ratio"] = MedianRatio(copy, iperf, true);
        state.counters["nc_file_MBps"] = Median(n.value);
        state.counters["ratio_file"] = MedianRatio(copy, iperfFile, true);
        state.counters["ratio_nc_file"] = MedianRatio(copy, nc, true);
        ReportCpu(state, "copy", c, gib);
        ReportCpu(state, "iperf3", m, gib);
        ReportCpu(state, "iperf3_file", f, gib);
        ReportCpu(state, "nc_file", n, gib);
    }
}

void BM_Folder(benchmark::State &state) {
    for (auto _ : state) {
        if (!GoOnAfterSignals(state))
            return;
        CopyPair pair;
        std::string whyNot;
        if (!pair.Start(&whyNot)) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        const std::string name = "folder";
        fs::path tree = pair.offer / name, got = pair.target / name;
        fs::create_directories(tree);
        std::string bytes(SMALL, 0);
        for (int i = 0; i < FILES; i++) {
            for (size_t j = 0; j < SMALL; j++)
                bytes[j] = char(j * 7 + size_t(i));
            std::ofstream(tree / ("f" + std::to_string(i) + ".dat"), std::ios::binary) << bytes;
        }
        SetTime(tree, STAMP);
        auto arrived = [&] {
            std::error_code ec;
            auto it = fs::directory_iterator(got, ec);
            return ec ? 0 : int(std::distance(it, fs::directory_iterator()));
        };
        std::vector<Round> copy, tar;
        auto end = LabClock::now() + FOLDER_BUDGET;
        for (int round = 0; round < ROUNDS && !stopped && LabClock::now() < end; round++) {
            // tar owns nothing here: as the copy, it writes the files, modes and times.
            std::string recvLine = std::string(NC) + " -d -l " + std::to_string(NC_PORT) +
                                   " | tar -x --no-same-owner -C " + pair.target.string();
            std::string sendLine = "tar -c -C " + pair.offer.string() + " " + name + " | " + NC +
                                   " -N " + pair.lab->Addr(1) + " " + std::to_string(NC_PORT);
            Round ref =
                pair.Reference({SH, "-c", recvLine}, {SH, "-c", sendLine}, NC_PORT, FOLDER_WAIT_MS);
            ref.ok = ref.ok && arrived() == FILES;
            tar.push_back(ref);
            std::error_code ec;
            fs::remove_all(got, ec);

            // The folder's own time comes with its last header.
            Round r = pair.Download(
                tree, [&] { return MTime(got) == STAMP; }, FOLDER_WAIT_MS);
            r.ok = r.ok && arrived() == FILES;
            copy.push_back(r);
            fprintf(stderr,
                    "round %d: copy %.3f s (send %.3f s, recv %.3f s CPU), tar|nc %.3f s "
                    "(send %.3f s, recv %.3f s CPU)\n",
                    round + 1, r.value, r.sendCpu, r.recvCpu, ref.value, ref.sendCpu, ref.recvCpu);
            fs::remove_all(got, ec);
            if (!r.ok || !ref.ok)
                break;
        }
        fs::remove_all(tree);

        Figures c = Collect(copy), t = Collect(tar);
        const double gib = double(FILES) * double(SMALL) / GIB;
        state.SetIterationTime(Median(c.value));
        state.counters["failed_rounds"] = c.failed + t.failed;
        state.counters["copy_s"] = Median(c.value);
        state.counters["tar_nc_s"] = Median(t.value);
        state.counters["speedup"] = MedianRatio(copy, tar, false);
        ReportCpu(state, "copy", c, gib);
        ReportCpu(state, "tar_nc", t, gib);
    }
}
} // namespace

BENCHMARK(BM_BigFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
