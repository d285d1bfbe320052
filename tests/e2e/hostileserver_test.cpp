// A hostile sender against a real copy: a scripted peer offers attachments in a message
// and, when the copy pulls them, answers with streams that try to leave the chosen folder
// (dot-dot, absolute and backslash names, links planted in the folder), lie about lengths
// and sizes, break off, nest without end or flood with files. Nothing outside the folder
// changes, the copy's memory stays bounded, it reports the failure as a save from its
// save dialog does, and it takes the next message.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../support/scriptedserver.h"
#include "../support/testfiles.h"
#include "lab.h"
#include "labcopy.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;
constexpr int SENDER = 0, COPY = 1;

const char *const FAILED_DIALOG = "文件传送失败 ！";
const char *const DONE_DIALOG = "文件传送成功 ！！！";
const char *const UNSAFE = "不安全的路径！";
const char *const TOO_LONG = "路径名太长！";
const char *const NOTICE = "提示"; // "无法建立文件！"
const char *const IN_THE_WAY = "文件夹不能覆盖！";

// Directory-stream headers and attachment-list rows, written from the wire description.
std::string Folder(const std::string &name) {
    return DirHeader(name + ":0:2:14=5f000000:");
}
std::string Leave() {
    return DirHeader(".:0:3:");
}
std::string FileHeader(const std::string &name, const std::string &hexSize) {
    return DirHeader(name + ":" + hexSize + ":1:14=5f000000:");
}
std::string File(const std::string &name, const std::string &bytes) {
    char size[24];
    snprintf(size, sizeof(size), "%zx", bytes.size());
    return FileHeader(name, size) + bytes;
}
std::string Row(const std::string &name, const std::string &hexSize, int kind) {
    return "0:" + name + ":" + hexSize + ":5f000000:" + std::to_string(kind) + ":\a";
}
std::string FolderRow(const std::string &name) {
    return Row(name, "0", 2);
}
std::string FileRow(const std::string &name, size_t size) {
    char hex[24];
    snprintf(hex, sizeof(hex), "%zx", size);
    return Row(name, hex, 1);
}

std::string Repeat(const std::string &piece, int n) {
    std::string s;
    s.reserve(piece.size() * size_t(n));
    for (int i = 0; i < n; i++)
        s += piece;
    return s;
}

// Every path under root except those under skip: its kind and a file's bytes or a link's
// target.
std::map<std::string, std::string> Snapshot(const fs::path &root, const fs::path &skip) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path &p = it->path();
        if (p == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            seen[p] = "link " + fs::read_symlink(p).string();
        else if (it->is_directory())
            seen[p] = "folder";
        else
            seen[p] = "file " + ReadFile(p);
    }
    return seen;
}

// Peak resident memory of a process in KiB, -1 when unknown.
long PeakKib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Case {
    const char *what;
    std::string list;   // the attachment list of the message
    std::string stream; // the reply to the copy's request
    const char *notice; // the caption of the notice before the result, or none
    bool succeeds = false;
    // Run on the chosen folder before the download, and after it on that folder.
    std::function<void(const fs::path &)> plant = {}, check = {};
};

class HostileServerLab : public testing::Test {
protected:
    bool Start() {
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab) {
            skipWhy = whyNot;
            return false;
        }
        root = lab->HostDir(COPY) + "/dl";
        outside = root / "outside";
        fs::create_directories(outside / "folder");
        std::ofstream(outside / "sentinel.txt") << "kept";
        // Every case leaves a window; one sender may hold a quarter of them.
        WriteSettings(*lab, COPY, {DwordSetting("NoBeep", 1), DwordSetting("RecvMaxNT", 400)});
        peer = lab->Peer(SENDER, PORT);
        copy = StartCopy(*lab, COPY);
        self = MakePeerAddr("evil", lab->HostName(SENDER).c_str(), PORT);
        return peer && WaitWindowCount(*lab, COPY, "recv", 0, 10000);
    }
    void TearDown() override {
        if (copy && copy->Running()) {
            copy->Signal(SIGTERM);
            EXPECT_EQ(copy->Wait(10000), 0);
        }
    }

    // A message from the scripted peer arrives in a window of its own.
    bool Message(const std::string &list) {
        int before = WindowCount(*lab, COPY, "recv");
        std::uint32_t command = CMD_MESSAGE | (list.empty() ? 0 : OPT_ATTACH);
        return peer->SendTo(lab->Addr(COPY), PORT,
                            EncodePacket(self, packetNo++, command, "files",
                                         list.empty() ? nullptr : list.c_str())) &&
               WaitWindowCount(*lab, COPY, "recv", before + 1, 30000);
    }
    void Command(const std::string &line) { SendCommandLines(*lab, COPY, *copy, {line}); }
    // The modal window with that title comes up and is answered with id.
    testing::AssertionResult Expect(const char *title, int id) {
        if (!WaitModal(*lab, COPY, title, 60000))
            return testing::AssertionFailure()
                   << "waiting for " << title << ", modal: " << ModalTitle(*lab, COPY)
                   << copy->Stderr();
        Command("answer " + std::to_string(id));
        return testing::AssertionSuccess();
    }

    void Run(const Case &c, int index) {
        SCOPED_TRACE(c.what);
        fs::path chosen = root / "in" / std::to_string(index);
        fs::create_directories(chosen);
        if (c.plant)
            c.plant(chosen);
        auto before = Snapshot(root, chosen);
        ASSERT_TRUE(Message(c.list)) << copy->Stderr();
        int listening = lab->TcpListen(SENDER, PORT);
        ASSERT_GE(listening, 0);
        {
            ScriptedServer server(listening, {{c.stream}});
            Command("pull " + chosen.string());
            if (c.notice) {
                ASSERT_TRUE(Expect(c.notice, 1));
            }
            ASSERT_TRUE(Expect(c.succeeds ? DONE_DIALOG : FAILED_DIALOG, c.succeeds ? 1 : 2));
            ASSERT_TRUE(WaitModal(*lab, COPY, "", 10000)) << ModalTitle(*lab, COPY);
            EXPECT_EQ(server.Requests().size(), 1u);
        }
        ASSERT_TRUE(copy->Running()) << copy->Stderr();
        EXPECT_EQ(Snapshot(root, chosen), before) << "changed outside the chosen folder";
        if (c.check)
            c.check(chosen);
        long peak = PeakKib(copy->Pid());
        printf("  %-28s peak %ld MiB\n", c.what, peak / 1024);
        EXPECT_LT(peak, PEAK_LIMIT_KIB);
        EXPECT_TRUE(Message("")) << "the next message did not arrive";
    }

    // Generous: the copy with its window system and a window per case stays below
    // 100 MiB, sanitized too; what a header claims is never allocated.
    static constexpr long PEAK_LIMIT_KIB = 256 * 1024;

    std::unique_ptr<Lab> lab;
    std::string skipWhy;
    fs::path root, outside;
    std::unique_ptr<LabPeer> peer;
    std::unique_ptr<LabProcess> copy;
    PeerAddr self;
    int packetNo = 1000;
};

#define START_OR_SKIP()                                                                            \
    do {                                                                                           \
        if (!Start()) {                                                                            \
            if (!lab)                                                                              \
                LAB_SKIP() << "network lab unavailable: " << skipWhy;                              \
            FAIL() << "the copy did not start: " << copy->Stderr();                                \
        }                                                                                          \
    } while (0)

void ExpectLink(const fs::path &link) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
}

TEST_F(HostileServerLab, NamesLinksAndLengthsCannotLeaveTheFolder) {
    START_OR_SKIP();
    std::string escape = "../../outside/sentinel.txt", absolute = (outside / "abs").string();
    const Case cases[] = {
        {"dot-dot file", FolderRow("top"), Folder("top") + File(escape, "owned") + Leave(), UNSAFE},
        {"dot-dot folder", FolderRow("top"),
         Folder("top") + Folder("..") + File("sentinel.txt", "owned") + Leave() + Leave(), nullptr},
        {"dot-dot listed file", FileRow(escape, 5), "owned", UNSAFE},
        {"dot-dot listed folder", FolderRow("../../outside/folder"),
         Folder("x") + File("new", "owned") + Leave(), nullptr},
        {"absolute file", FolderRow("top"), Folder("top") + File(absolute, "owned") + Leave(),
         UNSAFE},
        {"absolute listed file", FileRow(absolute, 5), "owned", UNSAFE},
        {"backslash file", FolderRow("top"),
         Folder("top") + File("..\\..\\outside\\abs", "owned") + Leave(), UNSAFE},
        {"link to a folder planted", FolderRow("link"),
         Folder("link") + File("planted", "owned") + Leave(), IN_THE_WAY, false,
         [&](const fs::path &d) { fs::create_directory_symlink(outside / "folder", d / "link"); },
         [](const fs::path &d) { ExpectLink(d / "link"); }},
        {"link to a file planted", FileRow("link", 5), "owned", NOTICE, false,
         [&](const fs::path &d) { fs::create_symlink(outside / "sentinel.txt", d / "link"); },
         [](const fs::path &d) { ExpectLink(d / "link"); }},
        {"header length 0xffff", FolderRow("top"), Folder("top") + "ffff:" + std::string(2000, 'x'),
         nullptr},
        {"header length 0", FolderRow("top"), Folder("top") + "0000:" + std::string(100, 'x'),
         nullptr},
        {"size 2^63 in a header", FolderRow("top"),
         Folder("top") + FileHeader("huge", "8000000000000000") + std::string(1 << 20, 'h'),
         nullptr, false, nullptr,
         [](const fs::path &d) { EXPECT_EQ(fs::file_size(d / "top" / "huge"), 1u << 20); }},
        {"size 2^63 listed", Row("huge", "8000000000000000", 1), std::string(1 << 20, 'h'), nullptr,
         false, nullptr,
         [](const fs::path &d) {
             std::error_code ec;
             EXPECT_EQ(fs::file_size(d / ".huge.part", ec), 1u << 20); // kept for a retry
             EXPECT_FALSE(fs::exists(d / "huge"));
         }},
        {"truncated file", FolderRow("top"),
         Folder("top") + FileHeader("cut", "3e8") + "only ten b", nullptr},
        {"truncated header", FolderRow("top"), Folder("top") + "0030:cut:", nullptr},
        // A folder's stream begins with the folder: a file first writes nothing loose.
        {"folder stream starting with a file", FolderRow("top"),
         File("loose", "owned") + Folder("top") + Leave(), nullptr, false, nullptr,
         [](const fs::path &d) { EXPECT_TRUE(fs::is_empty(d)); }},
        // An agreed overwrite that breaks off keeps the user's file whole, and the part
        // beside it for a retry.
        {"overwrite broken off", FileRow("report.txt", 30), "new", nullptr, false,
         [](const fs::path &d) { std::ofstream(d / "report.txt") << std::string(30, 'o'); },
         [](const fs::path &d) {
             EXPECT_EQ(ReadFile(d / "report.txt"), std::string(30, 'o'));
             EXPECT_EQ(ReadFile(d / ".report.txt.part"), "new");
         }},
        // Last: a copy that waits on the pipe's open serves no further case.
        {"pipe planted", FileRow("pipe", 5), "owned", NOTICE, false,
         [](const fs::path &d) { ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0); },
         [](const fs::path &d) { EXPECT_TRUE(fs::is_fifo(d / "pipe")); }},
    };
    int index = 0;
    for (const Case &c : cases) {
        Run(c, index++);
        if (HasFatalFailure())
            return; // the copy is no longer where the next case expects it
    }
}

TEST_F(HostileServerLab, EndlessNestingAndFloodsOfFilesStayBounded) {
    START_OR_SKIP();
    const int files = 20000;
    std::string flood = Folder("top");
    for (int i = 0; i < files; i++)
        flood += FileHeader("f" + std::to_string(i), "0");
    flood += Leave();
    const Case cases[] = {
        // The path grows past what a path may hold long before the end.
        {"10,000 levels", FolderRow("top"),
         Folder("top") + Repeat(Folder("d"), 10000) + Repeat(Leave(), 10001), TOO_LONG},
        {"empty files", FolderRow("top"), flood, nullptr, true, nullptr,
         [files](const fs::path &d) {
             int n = 0;
             for (auto it = fs::directory_iterator(d / "top"); it != fs::directory_iterator(); ++it)
                 n += it->is_regular_file() && fs::file_size(it->path()) == 0;
             EXPECT_EQ(n, files);
         }},
    };
    int index = 0;
    for (const Case &c : cases) {
        Run(c, index++);
        if (HasFatalFailure())
            return; // the copy is no longer where the next case expects it
    }
}

} // namespace
