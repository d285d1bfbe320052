// The history store with 100,000 messages: CPU per stored message (each its own commit,
// as a received one is), beside appending the same texts to a plain file; one search for
// a word in 1% of them, beside `grep -c` over those texts as a plain file; the first page
// of a 10,000-message conversation, the list of conversations; file size per message.
// The store lies on tmpfs (/dev/shm) unless a folder is given, so that flushes to the disk
// do not hide the CPU figures; 1,000 received and 1,000 sent messages go to a store on the
// disk for the cost of the flush each received one waits for.
//   history_bench [folder]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/histstore.h"

namespace fs = std::filesystem;

namespace {
constexpr int MESSAGES = 100000;
constexpr int PEERS = 10; // 10,000 messages each

double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Office chatter from a fixed vocabulary; every hundredth text carries "zephyr" and
// "报销单", which nothing else holds.
std::string Text(int i, unsigned *seed) {
    static const char *const words[] = {"明天",    "下午",   "开会",  "请",    "准时",   "文件",
                                        "已经",    "发给你", "好的",  "收到",  "谢谢",   "项目",
                                        "进度",    "客户",   "需要",  "the",   "report", "is",
                                        "ready",   "please", "check", "build", "server", "lunch",
                                        "meeting", "room",   "301",   "OK",    "今天",   "加班"};
    std::string text;
    int n = 4 + int(rand_r(seed) % 12);
    for (int w = 0; w < n; w++) {
        text += words[rand_r(seed) % (sizeof(words) / sizeof(words[0]))];
        text += (rand_r(seed) % 3) ? " " : "";
    }
    if (i % 100 == 50)
        text += " zephyr 报销单";
    return text;
}

HistMessage Message(int i, unsigned *seed) {
    HistMessage m;
    m.time = 1700000000 + i * 3;
    m.packetNo = 1000 + i;
    m.text = Text(i, seed);
    int p = i % PEERS;
    HistPeer peer{"user" + std::to_string(p),
                  "PC-" + std::to_string(p),
                  "同事" + std::to_string(p),
                  "研发部",
                  0x0A000000u + std::uint32_t(p),
                  2425,
                  HistState::Received};
    if (i % 3 == 0) {
        m.dir = HistDir::Out;
        peer.state = HistState::Delivered;
    }
    m.peers = {peer};
    if (i % 20 == 0)
        m.files = {{"report-" + std::to_string(i) + ".pdf", 123456, HistFileKind::File, 0, ""}};
    return m;
}

std::int64_t Add(HistStore &store, const HistMessage &m) {
    return m.dir == HistDir::In ? store.AddReceived(m) : store.AddSent(m);
}

std::uintmax_t StoreBytes(const fs::path &dir) {
    std::uintmax_t bytes = 0;
    for (const auto &e : fs::directory_iterator(dir))
        bytes += e.file_size();
    return bytes;
}

// Median wall time of runs calls of f, in milliseconds.
template <class F> double MedianMs(int runs, F &&f) {
    std::vector<double> times;
    for (int r = 0; r < runs; r++) {
        double t = WallNow();
        f();
        times.push_back((WallNow() - t) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char **argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::path("/dev/shm");
    std::string tmpl = (base / "quill-histbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path work = tmpl, dir = work / "quill";
    HistStore store;
    store.SetFaultHandler([](const HistProblem &p) {
        std::fprintf(stderr, "history fault %d: %s\n", int(p.fault), p.detail.c_str());
    });
    if (!store.Open(dir.string()))
        return 1;

    std::vector<HistMessage> messages;
    unsigned seed = 2425;
    std::uintmax_t textBytes = 0;
    for (int i = 0; i < MESSAGES; i++) {
        messages.push_back(Message(i, &seed));
        textBytes += messages.back().text.size() + 1;
    }

    double cpu = CpuNow(), wall = WallNow();
    for (const HistMessage &m : messages)
        if (Add(store, m) == 0)
            return 1;
    double storeCpu = CpuNow() - cpu, storeWall = WallNow() - wall;

    // Read as people read: all but the last 1,000 received ones closed.
    for (std::int64_t id = 1; id <= MESSAGES - 1000; id++)
        if (messages[std::size_t(id - 1)].dir == HistDir::In && !store.MarkClosed(id))
            return 1;

    // Reference: the same texts appended to a plain file, one write each.
    fs::path plain = work / "texts.txt";
    cpu = CpuNow();
    {
        FILE *f = std::fopen(plain.c_str(), "w");
        for (const HistMessage &m : messages) {
            std::fputs(m.text.c_str(), f);
            std::fputc('\n', f);
            std::fflush(f);
        }
        std::fclose(f);
    }
    double plainCpu = CpuNow() - cpu;

    std::printf("store %d messages (%s)\n", MESSAGES, base.c_str());
    std::printf("  CPU per message     %8.1f us   (goal < 200 us; wall %.1f us)\n",
                storeCpu / MESSAGES * 1e6, storeWall / MESSAGES * 1e6);
    std::printf("  reference: append the text to a plain file  %8.1f us CPU\n",
                plainCpu / MESSAGES * 1e6);

    for (const char *word : {"zephyr", "报销单", "报销", "报"}) {
        std::vector<HistMessage> rows;
        double ms = MedianMs(7, [&] {
            if (!store.Search(word, {}, MESSAGES, &rows))
                std::exit(1);
        });
        std::string grep = "grep -c '" + std::string(word) + "' " + plain.string() + " >/dev/null";
        double grepMs = MedianMs(7, [&] {
            if (std::system(grep.c_str()) != 0)
                std::exit(1);
        });
        std::printf("search \"%s\": %zu rows  %8.2f ms (goal < 20 ms)   grep -c: %8.2f ms\n", word,
                    rows.size(), ms, grepMs);
    }
    {
        std::vector<HistMessage> rows;
        double ms = MedianMs(7, [&] {
            if (!store.Search("zephyr", {}, 100, &rows))
                std::exit(1);
        });
        std::printf("search \"zephyr\", first 100 rows: %.2f ms\n", ms);
        double page = MedianMs(7, [&] {
            if (!store.Page("user3", "PC-3", {}, 100, &rows))
                std::exit(1);
        });
        std::printf("first page (100) of a 10,000-message conversation: %.2f ms\n", page);
        std::vector<HistConversation> list;
        double conv = MedianMs(7, [&] {
            if (!store.Conversations(&list))
                std::exit(1);
        });
        std::printf("conversations (%zu peers over %d messages): %.2f ms\n", list.size(), MESSAGES,
                    conv);
        int unread = 0;
        double count = MedianMs(7, [&] {
            if (!store.UnreadFrom("user4", "PC-4", &unread))
                std::exit(1);
        });
        std::printf("unread from one sender (%d): %.3f ms\n", unread, count);
    }

    store.Close(); // checkpoints the journal into the file
    std::uintmax_t bytes = StoreBytes(dir);
    std::printf("file size %.1f MB: %.0f bytes per message (texts alone %.0f bytes)\n",
                double(bytes) / 1e6, double(bytes) / MESSAGES, double(textBytes) / MESSAGES);

    // The flushes: 1,000 messages of each direction into a store on the disk.
    std::string diskTmpl = (fs::temp_directory_path() / "quill-histbench-XXXXXX").string();
    if (mkdtemp(diskTmpl.data())) {
        HistStore disk;
        if (disk.Open(diskTmpl + "/quill"))
            for (HistDir dir : {HistDir::In, HistDir::Out}) {
                cpu = CpuNow();
                wall = WallNow();
                for (int i = 0; i < 1000; i++) {
                    HistMessage m = messages[std::size_t(i)];
                    m.dir = dir;
                    m.peers[0].state = dir == HistDir::In ? HistState::Received : HistState::Sent;
                    if (Add(disk, m) == 0)
                        return 1;
                }
                std::printf("on the disk (%s), 1,000 %s: %.1f us CPU, %.0f us wall per message\n",
                            fs::temp_directory_path().c_str(),
                            dir == HistDir::In ? "received, each flushed" : "sent, not flushed",
                            (CpuNow() - cpu) / 1000 * 1e6, (WallNow() - wall) / 1000 * 1e6);
            }
        disk.Close();
        fs::remove_all(diskTmpl);
    }
    fs::remove_all(work);
    return 0;
}
