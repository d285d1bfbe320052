// Downloads between two real copies: the receiver saves a file and a folder tree with GBK
// names that the sender offered, with bytes, times and read-only bits intact; a download
// cancelled half-way is continued by the next save.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
        offer = lab->HostDir(0) + "/offer";
        target = lab->HostDir(1) + "/in";
        fs::create_directories(offer);
        fs::create_directories(target);
        sender = StartCopy(*lab, 0);
        receiver = StartCopy(*lab, 1);
        passwd *pw = getpwuid(getuid());
        who = MakePeerAddr(pw ? pw->pw_name : "root", lab->HostName(1).c_str(), PORT);
        // Both copies ready: the sender reads its offers on a signal it must be set up for.
        return WaitUntil(
            [&] { return WindowCount(*lab, 0, "recv") == 0 && WindowCount(*lab, 1, "recv") == 0; },
            10000);
    }
    void TearDown() override {
        for (auto *copy : {&sender, &receiver})
            if (*copy && (*copy)->Running()) {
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
    bool OfferAndSave(const std::vector<std::string> &paths) {
        int before = WindowCount(*lab, 1, "recv");
        // A sanitized copy in a loaded run can take more than ten seconds for it.
        if (!OfferFiles(*lab, 0, *sender, lab->Addr(1), PORT, who, paths) ||
            !WaitWindowCount(*lab, 1, "recv", before + 1, 30000))
            return false;
        return Save();
    }
    bool Save() { return SendCommandLines(*lab, 1, *receiver, {"save " + target.string()}); }

    std::unique_ptr<Lab> lab;
    std::string skipWhy;
    fs::path offer, target;
    std::unique_ptr<LabProcess> sender, receiver;
    PeerAddr who;
};

#define START_OR_SKIP()                                                                            \
    do {                                                                                           \
        if (!Start()) {                                                                            \
            if (!lab)                                                                              \
                GTEST_SKIP() << "network lab unavailable: " << skipWhy;                            \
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
    // Large but sparse at the sender: marks at both ends and in the middle.
    const std::uint64_t size = 768ull << 20;
    fs::path file = offer / "big.img";
    {
        std::ofstream out(file, std::ios::binary);
        out << "head";
        out.seekp(std::streamoff(size / 2));
        out << "middle";
        out.seekp(std::streamoff(size - 4));
        out << "tail";
    }
    SetTime(file, 0x60000000);
    ASSERT_TRUE(OfferAndSave({file.string()})) << receiver->Stderr();
    fs::path got = target / "big.img";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(got) && fs::file_size(got) > 0; }, 20000));
    SendCommandLines(*lab, 1, *receiver, {"cancel"});
    std::uintmax_t partial = 0;
    WaitUntil(
        [&] {
            std::uintmax_t now = fs::file_size(got);
            bool still = now == partial;
            partial = now;
            return still;
        },
        5000);
    if (partial < size) {
        EXPECT_NE(MTime(got), 0x60000000); // a broken file gets no time
        // The sender's worker meets a broken pipe: the sender must live on and listen.
        EXPECT_TRUE(sender->Running());
        int probe = lab->TcpConnect(1, lab->Addr(0), PORT);
        EXPECT_GE(probe, 0) << "the sender's listener is gone";
        if (probe >= 0)
            close(probe);
        bool grows = false;
        for (int i = 0; i < 5 && !grows; i++) {
            ASSERT_TRUE(Save());
            grows = WaitUntil([&] { return fs::file_size(got) > partial; }, 2000);
        }
        ASSERT_TRUE(grows) << "no save continued the file";
    }
    ASSERT_TRUE(WaitUntil([&] { return MTime(got) == 0x60000000; }, 60000))
        << "partial " << partial << " now " << fs::file_size(got) << receiver->Stderr();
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

} // namespace
