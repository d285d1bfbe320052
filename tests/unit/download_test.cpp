// Download batches against a scripted file server on loopback: the requests, a batch of
// several entries, a broken file resumed by the retry, abort, silence and hostile replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/freeport.h"
#include "../support/scriptedserver.h"
#include "../support/testfiles.h"
#include "platform/codepage.h"
#include "transfer/attachlist.h"
#include "transfer/download.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DownloadTest : public ::testing::Test {
protected:
    void Start(std::vector<Reply> replies) {
        server = std::make_unique<ScriptedServer>(std::move(replies));
        msg.addr = htonl(INADDR_LOOPBACK);
        msg.portNo = server->Port();
        msg.packetNo = 0xa;
        state = std::make_unique<DownloadState>(
            msgMng, msg, list,
            DownloadState::Notifier{[this] { progress++; },
                                    [this](int serial) {
                                        std::lock_guard<std::mutex> lock(mutex);
                                        ended.push_back(serial);
                                        cv.notify_all();
                                    }});
    }
    void Add(int id, const std::string &name, std::uint32_t attr, std::uint64_t size) {
        SharedFile f;
        f.fileId = id;
        f.name = name;
        f.attr = attr;
        f.size = size;
        f.mtime = 0x5f5e1000;
        f.selected = true;
        list.files.push_back(f);
    }
    // Waits for the worker's end notice and ends the transfer.
    DownloadEnd WaitEnd(bool scripted = false) {
        std::unique_lock<std::mutex> lock(mutex);
        bool got = cv.wait_for(lock, 10s, [this] { return !ended.empty(); });
        EXPECT_TRUE(got);
        if (!got)
            return DownloadEnd::Aborted;
        int serial = ended.front();
        ended.erase(ended.begin());
        lock.unlock();
        EXPECT_TRUE(state->IsCurrent(serial));
        return scripted ? state->FinishScripted() : state->EndDownload(false);
    }

    TempDir dir;
    MsgMng msgMng{FreePort(), false};
    Packet msg{};
    ShareEntry list;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<DownloadState> state;
    std::atomic<int> progress{0};
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> ended;
};

TEST_F(DownloadTest, BatchFetchesEveryMarkedEntryWithItsRequestAndOneResult) {
    std::string tree =
        DirHeader("d:0:2:") + DirHeader("x:2:1:14=50000000:") + "xy" + DirHeader(".:0:3:");
    Start({{"hello"}, {tree}, {""}});
    Add(1, "a.txt", ATTACH_FILE, 5);
    Add(2, "dir", ATTACH_DIR, 0);
    Add(3, "empty", ATTACH_FILE, 0);
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_FALSE(state->ProgressText().empty()); // preparing, or already counting
    EXPECT_EQ(WaitEnd(), DownloadEnd::Next);
    EXPECT_EQ(WaitEnd(), DownloadEnd::Next);
    // The folder's file joins the batch's first once, also on the button as it ended.
    std::string folderEnd = WireToUtf8(state->FinalProgress());
    EXPECT_EQ(folderEnd.rfind(" 统计 1KB/2 个文件 (", 0), 0u) << folderEnd;
    EXPECT_EQ(WaitEnd(), DownloadEnd::Done);
    state->RemoveLastEntry();
    EXPECT_EQ(list.FileCount(), 0);

    std::vector<std::string> req = server->Requests(3);
    ASSERT_EQ(req.size(), 3u);
    auto tail = [](const std::string &r, size_t n) { return r.substr(r.size() - n); };
    EXPECT_EQ(tail(req[0], 10), ":96:a:1:0:"); // CMD_FILE_REQUEST, packet, id, offset
    EXPECT_EQ(tail(req[1], 8), ":98:a:2:");    // CMD_DIR_REQUEST, packet, id
    EXPECT_EQ(tail(req[2], 10), ":96:a:3:0:");
    EXPECT_EQ(ReadFile(dir.Path() / "a.txt"), "hello");
    EXPECT_EQ(ReadFile(dir.Path() / "dir" / "x"), "xy");
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "empty"));
    EXPECT_EQ(state->CompletedFiles(), 3);
    std::string result = WireToUtf8(state->ResultText());
    EXPECT_EQ(result.rfind("\r\n统计: 1KB (", 0), 0u) << result;
    EXPECT_NE(result.find(" 秒   3 个文件"), std::string::npos) << result;
}

TEST_F(DownloadTest, BrokenFileIsResumedByTheRetryFromTheBytesOnDisk) {
    std::string data(300000, 'q');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 13);
    // The first retry brings one byte, then falls silent for a second.
    Start({{data.substr(0, 100000)}, {data.substr(100000, 1), true}, {data.substr(100001)}});
    state->SetIdleLimit(1);
    Add(1, "big.bin", ATTACH_FILE, data.size());
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->ResumeBytes(), 100000u);
    EXPECT_NE(WireToUtf8(state->ResultText()).find("已收到 98KB，重试时继续接收"),
              std::string::npos);
    EXPECT_EQ(fs::file_size(dir.Path() / ".big.bin.part"), 100000u);
    EXPECT_FALSE(fs::exists(dir.Path() / "big.bin"));

    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->ResumeBytes(), 100001u);
    // All the bytes on disk are shown, the speed only counts the one that came now.
    std::string shown = state->FinalProgress();
    EXPECT_TRUE(shown == " 98/293KB 0KB/s (33%)" || shown == " 98/293KB 1KB/s (33%)") << shown;

    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(true), DownloadEnd::Done);
    EXPECT_TRUE(ReadFile(dir.Path() / "big.bin") == data);
    EXPECT_FALSE(fs::exists(dir.Path() / ".big.bin.part"));
    EXPECT_EQ(state->ResumeBytes(), 0u);
    std::vector<std::string> req = server->Requests();
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[1].substr(req[1].size() - 14), ":96:a:1:186a0:");
    EXPECT_EQ(req[2].substr(req[2].size() - 14), ":96:a:1:186a1:");
}

TEST_F(DownloadTest, RetryThatCannotConnectKeepsTheBytesOnDiskForTheNext) {
    Start({{std::string(5000, 'p')}});
    Add(1, "f.bin", ATTACH_FILE, 9000);
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    server.reset(); // nobody listens any more
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->ResumeBytes(), 5000u);
    EXPECT_EQ(fs::file_size(dir.Path() / ".f.bin.part"), 5000u);
}

// A retry continues the part only while it is as it was left and the sender's size and
// time are those it was made from; a sender that will not continue (its file changed)
// closes at once. Each time the retry asks for the whole file and gets it.
TEST_F(DownloadTest, ARetryStartsOverUnlessThePartAndTheSendersFileAreUnchanged) {
    std::string old(3000, 'A'), now(3000, 'B');
    struct Case {
        const char *what;
        std::function<void(const fs::path &folder, SharedFile &entry)> change;
        std::vector<Reply> replies;
    } cases[] = {
        {"the part grew",
         [](const fs::path &folder, SharedFile &) {
             std::ofstream(folder / ".f.bin.part", std::ios::app) << "x";
         },
         {{old.substr(0, 1000)}, {now}}},
        {"the sender's time differs",
         [](const fs::path &, SharedFile &e) { e.mtime++; },
         {{old.substr(0, 1000)}, {now}}},
        {"the sender's size differs",
         [&](const fs::path &, SharedFile &e) { e.size = now.size() - 1; },
         {{old.substr(0, 1000)}, {now.substr(1)}}},
        {"the sender refused to continue",
         [](const fs::path &, SharedFile &) {},
         {{old.substr(0, 1000)}, {""}, {now}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        list.files.clear();
        Start(c.replies);
        Add(1, "f.bin", ATTACH_FILE, old.size());
        state->BeginBatch(dir.Path().string(), false);
        ASSERT_TRUE(state->StartNextDownload());
        EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
        c.change(dir.Path(), list.files[0]);
        DownloadEnd end = DownloadEnd::Failed;
        for (size_t i = 1; i < c.replies.size(); i++) {
            ASSERT_TRUE(state->StartNextDownload());
            end = WaitEnd();
        }
        EXPECT_EQ(end, DownloadEnd::Done);
        EXPECT_TRUE(ReadFile(dir.Path() / "f.bin") == c.replies.back().bytes);
        std::vector<std::string> req = server->Requests();
        ASSERT_EQ(req.size(), c.replies.size());
        EXPECT_EQ(req.back().substr(req.back().size() - 3), ":0:"); // from the start
        fs::remove(dir.Path() / "f.bin");
        state.reset();
        server.reset();
    }
}

// The sender falls silent mid-file and is never given up on by the idle limit: only the
// abort can end the transfer.
TEST_F(DownloadTest, AbortEndsAStalledTransferAtOnceAndKeepsTheEntry) {
    Start({{"part", true}});
    state->SetIdleLimit(24 * 3600);
    Add(1, "a.txt", ATTACH_FILE, 100);
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    // The four bytes of 100 that come before the silence.
    auto arrived = [&] { return state->ProgressText().find("(4%)") != std::string::npos; };
    for (int i = 0; i < 1000 && !arrived(); i++)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(arrived()) << state->ProgressText();
    state->Pause(true);
    int ticks = progress;
    EXPECT_EQ(state->EndDownload(true), DownloadEnd::Aborted);
    // Woken at once: the stalled wait ended before its next idle tick.
    EXPECT_EQ(progress, ticks);
    EXPECT_FALSE(state->IsRunning());
    EXPECT_EQ(ReadFile(dir.Path() / ".a.txt.part"), "part");
    EXPECT_EQ(state->ResumeBytes(), 4u);
    EXPECT_EQ(list.FileCount(), 1);
}

// What stays on the attachment button under the failure dialog counts what came, also
// for a size the sender made up (2^63): no full size, and a speed that fits its text.
TEST_F(DownloadTest, ABrokenFileShowsTheBytesThatCame) {
    Start({{"abc"}});
    Add(1, "f", ATTACH_FILE, 1ull << 63);
    state->BeginBatch(dir.Path().string(), true);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->FinalProgress().rfind(" 1/", 0), 0u) << state->FinalProgress();
    EXPECT_NE(state->FinalProgress().find("/s (0%)"), std::string::npos) << state->FinalProgress();
}

// Every failure says why, in the result dialog and to a script.
TEST_F(DownloadTest, SilenceRefusalAndHostileRepliesFailWithTheirNotice) {
    struct Case {
        const char *what;
        Reply reply;
        std::uint32_t attr;
        const char *caption;
        RecvFault fault;
        bool folderThere = false; // the target already holds a folder of the entry's name
    } cases[] = {
        {"silent server", {"", true}, ATTACH_FILE, "", RecvFault::Silent},
        {"refused file", {""}, ATTACH_FILE, "", RecvFault::Refused},
        {"refused folder", {""}, ATTACH_DIR, "", RecvFault::Refused},
        {"truncated file", {"abc"}, ATTACH_FILE, "", RecvFault::Broken},
        {"truncated folder",
         {DirHeader("d:0:2:") + DirHeader("x:9:1:") + "ab"},
         ATTACH_DIR,
         "",
         RecvFault::Broken},
        {"escaping name",
         {DirHeader("d:0:2:") + DirHeader("../../x:1:1:") + "z"},
         ATTACH_DIR,
         "不安全的路径！",
         RecvFault::UnsafeName},
        {"huge header", {DirHeader("d:0:2:") + "ffff:"}, ATTACH_DIR, "", RecvFault::BadStream},
        {"file before any folder",
         {DirHeader("x:1:1:") + "z"},
         ATTACH_DIR,
         "",
         RecvFault::BadStream},
        {"header cut off",
         {DirHeader("d:0:2:") + "0020:abc", true},
         ATTACH_DIR,
         "",
         RecvFault::Silent},
        {"existing folder",
         {DirHeader("d:0:2:") + DirHeader(".:0:3:")},
         ATTACH_DIR,
         "文件夹不能覆盖！",
         RecvFault::FolderExists,
         true},
    };
    for (const Case &c : cases) {
        list.files.clear();
        if (c.folderThere)
            fs::create_directory(dir.Path() / "d");
        Start({c.reply});
        state->SetIdleLimit(1);
        Add(1, "d", c.attr, c.attr == ATTACH_FILE ? 10 : 0);
        state->BeginBatch(dir.Path().string(), true);
        ASSERT_TRUE(state->StartNextDownload());
        EXPECT_EQ(WaitEnd(true), DownloadEnd::Failed) << c.what;
        EXPECT_EQ(state->Notice().caption, c.caption) << c.what;
        EXPECT_EQ(state->Fault(), c.fault) << c.what;
        EXPECT_STRNE(state->FailureReason(), "") << c.what;
        EXPECT_NE(WireToUtf8(state->ResultText()).find(c.caption), std::string::npos) << c.what;
        EXPECT_EQ(list.FileCount(), 1) << c.what;
        fs::remove_all(dir.Path() / "d");
        state.reset();
        server.reset();
    }
    // Nobody listening: the connection is refused.
    list.files.clear();
    Start({});
    Add(1, "f", ATTACH_FILE, 1);
    server.reset();
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->Fault(), RecvFault::Connect);
    EXPECT_NE(WireToUtf8(state->ResultText()).find("无法连接到发送方"), std::string::npos);
    // A folder to save into that is gone.
    list.files.clear();
    Start({{"x"}});
    Add(1, "f", ATTACH_FILE, 1);
    state->BeginBatch((dir.Path() / "gone").string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->Fault(), RecvFault::NoFolder);
}

// Files past the size that goes through the pipe, whole in a folder and alone, beside a
// small one in the same stream; a large one broken off keeps every byte that came.
TEST_F(DownloadTest, LargeFilesArriveWholeAndABrokenOneKeepsWhatCame) {
    std::string big(DL_SPLICE_MIN * 3 + 12345, 'b');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7 + i / 4093);
    char size[32];
    snprintf(size, sizeof(size), "%zx", big.size());
    std::string tree = DirHeader("d:0:2:") + DirHeader(std::string("big:") + size + ":1:") + big +
                       DirHeader("s:3:1:") + "abc" + DirHeader(".:0:3:");
    std::string cut = big.substr(0, DL_SPLICE_MIN * 2 + 7);
    Start({{big}, {tree}, {cut}});
    Add(1, "one.bin", ATTACH_FILE, big.size());
    Add(2, "d", ATTACH_DIR, 0);
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Next);
    EXPECT_EQ(WaitEnd(), DownloadEnd::Done);
    EXPECT_TRUE(ReadFile(dir.Path() / "one.bin") == big);
    EXPECT_TRUE(ReadFile(dir.Path() / "d" / "big") == big);
    EXPECT_EQ(ReadFile(dir.Path() / "d" / "s"), "abc");

    list.files.clear();
    Add(3, "cut.bin", ATTACH_FILE, big.size());
    state->BeginBatch(dir.Path().string(), false);
    ASSERT_TRUE(state->StartNextDownload());
    EXPECT_EQ(WaitEnd(), DownloadEnd::Failed);
    EXPECT_EQ(state->Fault(), RecvFault::Broken);
    EXPECT_EQ(state->ResumeBytes(), cut.size());
    EXPECT_TRUE(ReadFile(dir.Path() / ".cut.bin.part") == cut);
}

} // namespace
