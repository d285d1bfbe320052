// Downloads between two real copies: the receiver saves a file and a folder tree with GBK
// names that the sender offered, with bytes, times and read-only bits intact; a download
// cancelled half-way is continued by the next save; an offer withdrawn under a running
// batch (the sender quits, an entry goes from its disk) ends in the failure dialog.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/testfiles.h"
#include "lab.h"
#include "labcopy.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;

void SetTime(const fs::path &path, std::int64_t mtime) {
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void WriteFile(const fs::path &path, const std::string &bytes, std::int64_t mtime) {
    std::ofstream(path, std::ios::binary) << bytes;
    SetTime(path, mtime);
}

std::string Pattern(size_t n, int seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 131 + seed + i / 1000) & 0xFF);
    return s;
}

// Large but sparse at the sender: marks at both ends and in the middle.
void WriteSparse(const fs::path &path, std::uint64_t size, std::int64_t mtime) {
    {
        std::ofstream out(path, std::ios::binary);
        out << "head";
        out.seekp(std::streamoff(size / 2));
        out << "middle";
        out.seekp(std::streamoff(size - 4));
        out << "tail";
    }
    SetTime(path, mtime);
}

std::uintmax_t SizeOf(const fs::path &p) {
    std::error_code ec;
    std::uintmax_t n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

const char *const FAILED_DIALOG = "文件传送失败 ！";
const char *const DONE_DIALOG = "文件传送成功 ！！！";
const char *const SAVE_DIALOG = "保存文件";
constexpr int RETRY = 4, CANCEL = 2, CLOSE = 1;

std::int64_t MTime(const fs::path &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
}

bool ReadOnly(const fs::path &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && !(st.st_mode & 0222);
}

class DownloadLab : public testing::Test {
protected:
    bool Start() {
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab) {
            skipWhy = whyNot;
            return false;
        }
        bool ready = pair.Start(*lab, PORT, 10000);
        offer = pair.offer;
        target = pair.target;
        return ready;
    }
    void TearDown() override {
        for (auto *copy : {&sender, &receiver})
            if (*copy && (*copy)->Running()) {
                (*copy)->Signal(SIGCONT); // a sender held by a test that stopped half-way
                (*copy)->Signal(SIGTERM);
                EXPECT_EQ((*copy)->Wait(10000), 0);
            }
        // Read-only folders must not keep the lab's clean-up out.
        std::error_code ec;
        for (const fs::path &root : {offer, target})
            for (auto it = fs::recursive_directory_iterator(root, ec);
                 it != fs::recursive_directory_iterator(); ++it)
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The receiver gets a message offering paths; its receive window saves them all.
    bool OfferAndSave(const std::vector<std::string> &paths) { return pair.Offer(paths) && Save(); }
    bool Save() { return SendCommandLines(*lab, 1, *receiver, {"save " + target.string()}); }
    // The receiver gets a message offering paths and is ready to save them.
    bool Offer(const std::vector<std::string> &paths) { return pair.Offer(paths); }
    // Saves as from the save dialog: the end shows its notice and the result dialog.
    bool Pull() { return SendCommandLines(*lab, 1, *receiver, {"pull " + target.string()}); }
    void Answer(int id) { SendCommandLines(*lab, 1, *receiver, {"answer " + std::to_string(id)}); }
    // The failure dialog is up; its retry brings the save dialog back, which is cancelled.
    void ExpectFailureOfferingRetry() {
        ASSERT_TRUE(WaitModal(*lab, 1, FAILED_DIALOG, 30000))
            << "modal: " << ModalTitle(*lab, 1) << receiver->Stderr();
        Answer(RETRY);
        ASSERT_TRUE(WaitModal(*lab, 1, SAVE_DIALOG, 10000)) << "modal: " << ModalTitle(*lab, 1);
        Answer(CANCEL);
        ASSERT_TRUE(WaitModal(*lab, 1, "", 10000)) << "modal: " << ModalTitle(*lab, 1);
    }
    // Waits for the first bytes of the file's part (or of the file itself, where a copy
    // writes there), then holds the sender (SIGSTOP) mid-file; the bytes on disk then.
    std::uintmax_t StopSenderMidFile(const std::string &name) {
        auto bytes = [&] {
            return SizeOf(target / ("." + name + ".part")) + SizeOf(target / name);
        };
        if (!WaitUntil([&] { return bytes() > 0; }, 20000))
            return 0;
        sender->Signal(SIGSTOP);
        return bytes();
    }

    std::unique_ptr<Lab> lab;
    std::string skipWhy;
    DownloadPair pair;
    fs::path offer, target;
    std::unique_ptr<LabProcess> &sender = pair.sender, &receiver = pair.receiver;
};

#define START_OR_SKIP()                                                                            \
    do {                                                                                           \
        if (!Start()) {                                                                            \
            if (!lab)                                                                              \
                LAB_SKIP() << "network lab unavailable: " << skipWhy;                              \
            FAIL() << "the copies did not start: " << receiver->Stderr();                          \
        }                                                                                          \
    } while (0)

TEST_F(DownloadLab, FileAndFolderTreeArriveWithNamesTimesAndReadOnlyBits) {
    START_OR_SKIP();
    const std::string report = "报告.bin", folder = "资料";
    std::string big = Pattern(3 << 20, 1), small = Pattern(100000, 2);
    WriteFile(offer / report, big, 0x5f000000);
    chmod((offer / report).c_str(), 0444);
    fs::path tree = offer / folder;
    fs::create_directories(tree / "子目录" / "深");
    fs::create_directories(tree / "空");
    WriteFile(tree / "a.txt", small, 0x5f100000);
    WriteFile(tree / "只读.txt", "ro", 0x5f200000);
    chmod((tree / "只读.txt").c_str(), 0444);
    WriteFile(tree / "empty", "", 0x5f300000);
    WriteFile(tree / "子目录" / "深" / "b.bin", big.substr(0, 70000), 0x5f400000);
    SetTime(tree / "子目录" / "深", 0x5f500000);
    SetTime(tree / "空", 0x5f600000);
    SetTime(tree / "子目录", 0x5f700000);
    chmod((tree / "子目录").c_str(), 0555);
    SetTime(tree, 0x5f800000);

    ASSERT_TRUE(OfferAndSave({(offer / report).string(), tree.string()})) << receiver->Stderr();
    fs::path got = target / folder;
    // The folder's own time is set last, by its leave header.
    ASSERT_TRUE(WaitUntil([&] { return MTime(got) == 0x5f800000; }, 30000)) << receiver->Stderr();
    EXPECT_TRUE(ReadFile(target / report) == big);
    EXPECT_EQ(MTime(target / report), 0x5f000000);
    EXPECT_TRUE(ReadOnly(target / report));
    EXPECT_TRUE(ReadFile(got / "a.txt") == small);
    EXPECT_EQ(MTime(got / "a.txt"), 0x5f100000);
    EXPECT_EQ(ReadFile(got / "只读.txt"), "ro");
    EXPECT_TRUE(ReadOnly(got / "只读.txt"));
    EXPECT_FALSE(ReadOnly(got / "a.txt"));
    EXPECT_EQ(fs::file_size(got / "empty"), 0u);
    EXPECT_EQ(MTime(got / "empty"), 0x5f300000);
    EXPECT_TRUE(ReadFile(got / "子目录" / "深" / "b.bin") == big.substr(0, 70000));
    EXPECT_EQ(MTime(got / "子目录" / "深"), 0x5f500000);
    EXPECT_TRUE(fs::is_directory(got / "空"));
    EXPECT_EQ(MTime(got / "空"), 0x5f600000);
    EXPECT_EQ(MTime(got / "子目录"), 0x5f700000);
    EXPECT_TRUE(ReadOnly(got / "子目录"));
    EXPECT_FALSE(ReadOnly(got));
    EXPECT_TRUE(sender->Running());
    EXPECT_TRUE(receiver->Running());
}

TEST_F(DownloadLab, CancelledFileIsContinuedByTheNextSave) {
    START_OR_SKIP();
    const std::uint64_t size = 768ull << 20;
    fs::path file = offer / "big.img";
    WriteSparse(file, size, 0x60000000);
    ASSERT_TRUE(OfferAndSave({file.string()})) << receiver->Stderr();
    fs::path got = target / "big.img", part = target / ".big.img.part";
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(part) > 0; }, 20000));
    SendCommandLines(*lab, 1, *receiver, {"cancel"});
    std::uintmax_t partial = 0;
    WaitUntil(
        [&] {
            std::uintmax_t now = SizeOf(part);
            bool still = now == partial;
            partial = now;
            return still;
        },
        5000);
    if (partial < size) {
        EXPECT_FALSE(fs::exists(got)); // a broken file stays in its part
        // The sender's worker meets a broken pipe: the sender must live on and listen.
        EXPECT_TRUE(sender->Running());
        int probe = lab->TcpConnect(1, lab->Addr(0), PORT);
        EXPECT_GE(probe, 0) << "the sender's listener is gone";
        if (probe >= 0)
            close(probe);
        bool grows = false;
        for (int i = 0; i < 5 && !grows; i++) {
            ASSERT_TRUE(Save());
            grows = WaitUntil([&] { return SizeOf(part) > partial || fs::exists(got); }, 2000);
        }
        ASSERT_TRUE(grows) << "no save continued the file";
    }
    ASSERT_TRUE(WaitUntil([&] { return MTime(got) == 0x60000000; }, 60000))
        << "partial " << partial << " now " << SizeOf(part) << receiver->Stderr();
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(fs::file_size(got), size);
    std::ifstream in(got, std::ios::binary);
    char buf[8] = {};
    in.read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "head");
    in.seekg(std::streamoff(size / 2));
    in.read(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "middle");
    in.seekg(std::streamoff(size - 4));
    in.read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
}

// The sender's file is written anew (in place, the same size) while a download of it is
// broken off: the retry must not join the new bytes to the old part, and ends with the
// whole new file.
TEST_F(DownloadLab, ARetryAfterTheSendersFileChangedGetsTheWholeNewFile) {
    START_OR_SKIP();
    const std::uint64_t size = 512ull << 20;
    fs::path file = offer / "big.img", got = target / "big.img", part = target / ".big.img.part";
    auto write = [&](const char *head, const char *middle, const char *tail) {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out << head;
        out.seekp(std::streamoff(size / 2));
        out << middle;
        out.seekp(std::streamoff(size - 4));
        out << tail;
    };
    WriteSparse(file, size, 0x60000000);
    write("oldH", "oldMid", "oldT");
    SetTime(file, 0x60000000);
    ASSERT_TRUE(Offer({file.string()})) << receiver->Stderr();
    ASSERT_TRUE(Pull());
    std::uintmax_t partial = StopSenderMidFile("big.img");
    ASSERT_GT(partial, 0u) << receiver->Stderr();
    ASSERT_LT(partial, size / 2) << "too far before the sender could be held";
    // Stopped for good before the file changes: its connection and part are closed.
    auto open = [&] {
        std::error_code ec;
        auto it = fs::directory_iterator("/proc/" + std::to_string(receiver->Pid()) + "/fd", ec);
        return std::distance(it, fs::directory_iterator());
    };
    auto during = open();
    SendCommandLines(*lab, 1, *receiver, {"cancel"});
    ASSERT_TRUE(WaitUntil([&] { return open() < during; }, 10000));
    write("newH", "newMid", "newT");
    SetTime(file, 0x60000100);
    sender->Signal(SIGCONT);

    // Retries until one succeeds: one that the sender refuses ends in the failure dialog.
    bool done = false;
    for (int i = 0; i < 4 && !done; i++) {
        ASSERT_TRUE(WaitModal(*lab, 1, "", 10000)) << ModalTitle(*lab, 1);
        ASSERT_TRUE(Pull());
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::string title = ModalTitle(*lab, 1);
                return title == FAILED_DIALOG || title == DONE_DIALOG;
            },
            60000))
            << "modal: " << ModalTitle(*lab, 1) << receiver->Stderr();
        done = ModalTitle(*lab, 1) == DONE_DIALOG;
        Answer(done ? CLOSE : CANCEL);
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(SizeOf(got), size);
    std::ifstream in(got, std::ios::binary);
    char buf[8] = {};
    in.read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "newH") << "the old part was joined to the new file";
    in.seekg(std::streamoff(size / 2));
    in.read(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "newMid");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(DownloadLab, ASenderQuittingMidFileEndsInTheFailureDialog) {
    START_OR_SKIP();
    const std::uint64_t size = 1ull << 30;
    fs::path file = offer / "big.img", got = target / "big.img", part = target / ".big.img.part";
    WriteSparse(file, size, 0x60000000);
    chmod(file.c_str(), 0444);
    ASSERT_TRUE(Offer({file.string()})) << receiver->Stderr();
    ASSERT_TRUE(Pull());
    std::uintmax_t partial = StopSenderMidFile("big.img");
    ASSERT_GT(partial, 0u) << receiver->Stderr();
    ASSERT_LT(partial, size) << "complete before the sender could be held";
    // Told to quit while held, it quits mid-file once it runs on.
    sender->Signal(SIGTERM);
    sender->Signal(SIGCONT);
    EXPECT_EQ(sender->Wait(10000), 0) << sender->Stderr();
    ExpectFailureOfferingRetry();
    if (HasFatalFailure())
        return;
    // A broken file stays for a retry in its part: writable, without the sender's time,
    // and nothing under the name.
    EXPECT_LT(SizeOf(part), size);
    EXPECT_NE(MTime(part), 0x60000000);
    EXPECT_FALSE(ReadOnly(part));
    EXPECT_FALSE(fs::exists(got));
    ASSERT_TRUE(receiver->Running()) << receiver->Stderr();

    // The sender comes back: a message of it arrives and is saved. Started again within
    // seconds, it numbers its packets from the clock as its predecessor did; the receiver
    // forgets the old numbers at its entry, and an offer that overtakes the entry is
    // offered again until one arrives.
    fs::remove(lab->HostDir(0) + "/status");
    sender = StartCopy(*lab, 0);
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "recv", 0, 10000)) << sender->Stderr();
    WriteFile(offer / "later.txt", "later", 0x61000000);
    int before = WindowCount(*lab, 1, "recv");
    bool arrived = false;
    for (int i = 0; i < 10 && !arrived; i++)
        arrived = OfferFiles(*lab, 0, *sender, lab->Addr(1), PORT, pair.who,
                             {(offer / "later.txt").string()}) &&
                  WaitUntil([&] { return WindowCount(*lab, 1, "recv") > before; }, 3000);
    ASSERT_TRUE(arrived) << receiver->Stderr();
    ASSERT_TRUE(Save());
    EXPECT_TRUE(WaitUntil([&] { return MTime(target / "later.txt") == 0x61000000; }, 20000));
    EXPECT_EQ(ReadFile(target / "later.txt"), "later");
}

TEST_F(DownloadLab, AnEntryWithdrawnBeforeItsTurnEndsTheBatchInTheFailureDialog) {
    START_OR_SKIP();
    const std::uint64_t size = 256ull << 20;
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> withdraw;
    } cases[] = {
        {"removed", [](const fs::path &p) { fs::remove(p); }},
        {"emptied", [](const fs::path &p) { fs::resize_file(p, 0); }},
        {"replaced by a folder",
         [](const fs::path &p) {
             fs::remove(p);
             fs::create_directory(p);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path first = offer / "first.img", second = offer / "second.txt";
        WriteSparse(first, size, 0x60000000);
        fs::remove_all(second);
        WriteFile(second, "second", 0x60100000);
        ASSERT_TRUE(Offer({first.string(), second.string()})) << receiver->Stderr();
        ASSERT_TRUE(Pull());
        // Withdrawn while the first entry is on its way.
        std::uintmax_t partial = StopSenderMidFile("first.img");
        c.withdraw(second);
        sender->Signal(SIGCONT);
        ASSERT_GT(partial, 0u) << receiver->Stderr();
        ASSERT_LT(partial, size) << "complete before the sender could be held";
        ExpectFailureOfferingRetry();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(SizeOf(target / "first.img"), size);
        EXPECT_EQ(MTime(target / "first.img"), 0x60000000);
        EXPECT_FALSE(fs::exists(target / "second.txt"));
        EXPECT_TRUE(sender->Running());
        ASSERT_TRUE(receiver->Running()) << receiver->Stderr();
        fs::remove(target / "first.img");
    }
}

} // namespace
