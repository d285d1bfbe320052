// The file server: one transfer's steps over a socket pair (file stream, directory
// stream, what is not served), then the server's connections over loopback.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/dirstream.h"
#include "../support/freeport.h"
#include "../support/testfiles.h"
#include "net/packet.h"
#include "platform/sockwatch.h"
#include "transfer/attachlist.h"
#include "transfer/fileserver.h"
#include "transfer/sharelist.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The temporary stream is destroyed at the end of its statement, so the data is flushed and the
// file closed before utimensat sets the time. With a stream still open, a later flush would put
// the current time back. An existing file is truncated and rewritten in place, keeping its inode,
// which the tests of edited files build on. The default time lies in the past, so such a file
// counts as older than an offer made now.
void WriteFile(const fs::path &path, const std::string &bytes, std::int64_t mtime = 0x60000000) {
    std::ofstream(path, std::ios::binary) << bytes;
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Sets the time of the object at the path itself, not of a link's target. For a folder, call it
// after the last entry has been created inside, because each new entry sets the folder's
// modification time again.
void SetTime(const fs::path &path, std::int64_t mtime) {
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// i * 7 alone repeats every 256 bytes, so i / 4096 moves the values on by one in each 4096-byte
// block. Byte 0 is 0, while byte 4096 is (28672 + 1) & 0xFF = 1, and a block sent twice or left
// out shows in the comparison.
std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 7 + i / 4096) & 0xFF);
    return s;
}

// "%04x:" of the whole length, then the body: the header as the wire describes it.
std::string Header(const std::string &body) {
    char len[8];
    // The length counts its own four digits and the colon, hence the 5. The body ".:0:3:" has 6
    // characters, giving 11 and the header "000b:.:0:3:".
    snprintf(len, sizeof(len), "%04x:", unsigned(body.size() + 5));
    return len + body;
}

// The tests set modification times but not this one, so expected headers read it back from the
// file and cut it to the 32 bits they print.
std::uint32_t BirthTime(const fs::path &path) {
    FileInfo info;
    EXPECT_TRUE(GetFileInfo(path.c_str(), &info));
    return std::uint32_t(info.ctime);
}

// Lower-case digits without leading zeros. Where the stream has a field of fixed width, the caller
// adds the zeros.
std::string Hex(std::uint64_t v) {
    char buf[24];
    snprintf(buf, sizeof(buf), "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// The names of a folder in the order the file system lists them.
std::vector<std::string> Listing(const fs::path &dir) {
    // The order is left unsorted on purpose: the expected stream in StreamsAFolderByteForByte is
    // built in this order, so sorting here would break the comparison. The folder must exist, and
    // it must not change between this call and the transfer.
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// A grant for what path names now, as an offer records it.
TransferGrant Grant(const fs::path &path, std::uint32_t command, std::uint64_t offset = 0) {
    TransferGrant g;
    g.file.name = path.string();
    FileInfo info;
    // RecordOffered fills in what the offer keeps about the file, starting from the name alone. It
    // has to run at the moment the test means as the offer, since later changes to the file are
    // judged against this record.
    if (!RecordOffered(&g.file) || !GetFileInfo(path.c_str(), &info))
        g.file.localPath = path.string(); // missing: the server finds nothing there either
    g.file.size = info.size;
    g.file.fileId = 3;
    g.command = command;
    g.offset = offset;
    g.packetNo = 77;
    // A file whose modification time is later than this counts as changed after the offer. Tests
    // that need such a file date it an hour ahead.
    g.regTime = NowFileTime();
    // The counter is held by a shared pointer, so the grant a test keeps shows the bytes a worker
    // counted through its own copy.
    g.sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    return g;
}

// One transfer on a socket pair, its worker on a thread of its own.
class Transfer {
public:
    // The second socket of the pair goes to the transfer under test, the first stays here as the
    // client's end, and this class closes only that one.
    Transfer(const TransferGrant &grant, bool skipChanged = false, int idleLimit = 180) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        client = sv[0];
        transfer = std::make_unique<ServerTransfer>(sv[1], grant, skipChanged);
        transfer->SetIdleLimit(idleLimit);
    }
    // The worker must be joined before the members go away: destroying a std::thread that is still
    // joinable ends the whole process. Finish leaves client at -1, so the descriptor is not closed
    // twice.
    ~Transfer() {
        Stop();
        if (client >= 0)
            close(client);
    }
    // Prepare runs on the caller's thread, so a refusal is known on return and no worker exists
    // then. The worker sets ended only after Run has returned, so a test that sees ended may read
    // the final state.
    bool Start() {
        if (!transfer->Prepare())
            return false;
        worker = std::thread([this] {
            transfer->Run(keep);
            ended = true;
        });
        return true;
    }
    // Closes the client's end and waits for the worker: the transfer's final state.
    int Finish() {
        // A worker that has sent everything waits for the client to close, so the close comes
        // before the join. The other way round, the join would wait for that end until the idle
        // limit.
        close(client);
        client = -1;
        if (worker.joinable())
            worker.join();
        return transfer->State();
    }
    // The flag is cleared before the wake-up, so a worker that Interrupt wakes already finds it
    // false. A second call does no harm, as the thread is no longer joinable. The destructor
    // relies on that after a test has called Stop or Finish, or when Start was refused.
    void Stop() {
        keep = false;
        transfer->Interrupt();
        if (worker.joinable())
            worker.join();
    }
    // Works in both directions: a long limit waits for an end that should come and returns as soon
    // as it does, while a short one, such as 50 ms, checks that the worker is still there.
    bool WaitEnded(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!ended && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ended;
    }

    int client = -1;
    std::unique_ptr<ServerTransfer> transfer;
    std::atomic<bool> keep{true};
    std::atomic<bool> ended{false};
    // Declared after the flags and the transfer its thread uses, so these are built before it and
    // destroyed after it.
    std::thread worker;
};

TEST(ServerTransfer, SendsAFileFromTheRequestedOffset) {
    TempDir dir("quill_srv");
    // The cases are a small file whole, 11 MiB out of the middle of 20 MiB, the two bytes on
    // either side of the 8 MiB mark, and the last byte of 100.
    struct Case {
        size_t size;
        std::uint64_t offset;
    } cases[] = {{3, 0}, {20 << 20, 9 << 20}, {(8 << 20) + 1, (8 << 20) - 1}, {100, 99}};
    for (const Case &c : cases) {
        std::string bytes = Pattern(c.size);
        WriteFile(dir.Path() / "f", bytes);
        TransferGrant g = Grant(dir.Path() / "f", CMD_FILE_REQUEST, c.offset);
        Transfer t(g);
        ASSERT_TRUE(t.Start());
        std::string got;
        size_t want = c.size - size_t(c.offset);
        ASSERT_TRUE(ReadExactly(t.client, want, &got)) << c.size;
        EXPECT_TRUE(got == bytes.substr(size_t(c.offset))) << c.size;
        EXPECT_FALSE(t.WaitEnded(50)); // the server waits for the client to close
        EXPECT_EQ(t.Finish(), SRV_DONE);
        // Only bytes sent count, not those skipped by the offset: for size 100 and offset 99 the
        // counter must read 1.
        EXPECT_EQ(g.sent->load(), want);
    }
}

TEST(ServerTransfer, AnEmptyFileIsDeliveredAtOnce) {
    TempDir dir("quill_srv");
    WriteFile(dir.Path() / "empty", "");
    Transfer t(Grant(dir.Path() / "empty", CMD_FILE_REQUEST));
    ASSERT_TRUE(t.Start());
    // The client's end is still open here. Unlike a file with content, an empty one ends without
    // waiting for the client to close.
    EXPECT_TRUE(t.WaitEnded(3000));
    EXPECT_EQ(t.transfer->State(), SRV_DONE);
}

TEST(ServerTransfer, RefusesWhatItCannotServe) {
    TempDir dir("quill_srv");
    const fs::path &d = dir.Path();
    // Dated an hour ahead, so it is later than the registration time of a grant made further down.
    WriteFile(d / "late", "new", std::time(nullptr) + 3600);
    fs::create_directory(d / "d");
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a server that simply opened it would hang this test.
    mkfifo((d / "pipe").c_str(), 0600);
    WriteFile(d / "ten", "0123456789");
    WriteFile(d / "edited", "AAAAAAAAAA", 0x60000000);
    // The grant is taken before the rewrite and so describes the first content. Building it inside
    // the table below would record the edited file, and there would be nothing to refuse.
    TransferGrant resumeEdited = Grant(d / "edited", CMD_FILE_REQUEST, 5);
    WriteFile(d / "edited", "BBBBBBBBBB", 0x60000001); // in place, the same size
    WriteFile(d / "grown", "AAAAAAAAAA", 0x60000000);
    TransferGrant resumeGrown = Grant(d / "grown", CMD_FILE_REQUEST, 5);
    // The old time is set again on purpose: the size, 11 instead of 10, has to give the change
    // away where the time does not.
    WriteFile(d / "grown", "AAAAAAAAAAB", 0x60000000);
    struct Case {
        const char *what;
        TransferGrant grant;
        bool skipChanged;
    } cases[] = {
        {"missing", Grant(d / "none", CMD_FILE_REQUEST), false},
        {"a folder asked for as a file", Grant(d / "d", CMD_FILE_REQUEST), false},
        {"a pipe", Grant(d / "pipe", CMD_FILE_REQUEST), false},
        // Written after the offer: not sent, and not counted as delivered either.
        {"changed after the offer", Grant(d / "late", CMD_FILE_REQUEST), true},
        // Nothing to send is no delivery.
        {"an offset at the end", Grant(d / "ten", CMD_FILE_REQUEST, 10), false},
        {"an offset past the end", Grant(d / "ten", CMD_FILE_REQUEST, 1000), false},
        // The bytes after the offset would not join those before it.
        {"a resume of a file written since", resumeEdited, false},
        {"a resume of a file that grew", resumeGrown, false},
    };
    for (Case &c : cases) {
        Transfer t(c.grant, c.skipChanged);
        // Each refusal comes from Prepare, before a worker exists, and the state must already be
        // SRV_FAILED at that point.
        EXPECT_FALSE(t.Start()) << c.what;
        EXPECT_EQ(t.transfer->State(), SRV_FAILED) << c.what;
    }
    // The counterpart of the "late" case: the same file is accepted when skipChanged is off, so
    // its date matters only with that flag.
    Transfer unchanged(Grant(d / "late", CMD_FILE_REQUEST), false);
    EXPECT_TRUE(unchanged.Start());
    // This grant is made after the edit and starts at 0, so no earlier bytes have to match and the
    // file is accepted.
    Transfer fromStart(Grant(d / "edited", CMD_FILE_REQUEST), false);
    EXPECT_TRUE(fromStart.Start());
}

// An offered file or folder that is replaced after the offer, by a link to something
// else or by another object under its name, is not served: only what the user chose is.
TEST(ServerTransfer, ServesOnlyTheObjectThatWasOffered) {
    TempDir dir("quill_srv");
    fs::path d = dir.Path();
    fs::create_directories(d / "secret");
    WriteFile(d / "secret" / "key", "do not send");
    // swap runs between two transfers that use the same grant, so the replaced object is the only
    // difference between them.
    struct Case {
        const char *what;
        bool folder;
        std::function<void(const fs::path &)> swap;
    } cases[] = {
        {"a file swapped for a link", false,
         [&](const fs::path &p) {
             fs::remove(p);
             fs::create_symlink(d / "secret" / "key", p);
         }},
        {"a file swapped for another", false,
         [&](const fs::path &p) {
             // The rename puts a file with another inode under the offered name. Writing to the
             // path directly would keep the inode and test an edit instead of a swap.
             WriteFile(d / "other", "another file");
             fs::rename(d / "other", p);
         }},
        {"a folder swapped for a link", true,
         [&](const fs::path &p) {
             fs::remove_all(p);
             fs::create_directory_symlink(d / "secret", p);
         }},
        {"a folder swapped for another", true,
         [&](const fs::path &p) {
             fs::create_directory(d / "another"); // made while the first still holds its inode
             WriteFile(d / "another" / "planted", "planted");
             fs::remove_all(p);
             fs::rename(d / "another", p);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path offered = d / "offered";
        // remove_all deletes a link and not what it points to, so the "secret" folder survives for
        // the later cases.
        fs::remove_all(offered);
        if (c.folder) {
            fs::create_directory(offered);
            WriteFile(offered / "mine", "mine");
        } else {
            WriteFile(offered, "mine");
        }
        TransferGrant g = Grant(offered, c.folder ? CMD_DIR_REQUEST : CMD_FILE_REQUEST);
        {
            // Shows that the grant is good before the swap, so the refusal afterwards can only
            // come from the swap. The inner scope stops this worker and closes its socket before
            // the files are exchanged.
            Transfer before(g);
            EXPECT_TRUE(before.Start());
        }
        c.swap(offered);
        Transfer t(g);
        EXPECT_FALSE(t.Start());
        EXPECT_EQ(t.transfer->State(), SRV_FAILED);
        fs::remove_all(offered);
    }
}

// An offered link is what the user chose: it is served, read where it pointed at the offer.
TEST(ServerTransfer, AnOfferedLinkServesWhatItNamedAtTheOffer) {
    TempDir dir("quill_srv");
    WriteFile(dir.Path() / "real", "real bytes");
    fs::create_symlink(dir.Path() / "real", dir.Path() / "link");
    Transfer t(Grant(dir.Path() / "link", CMD_FILE_REQUEST));
    ASSERT_TRUE(t.Start());
    std::string got;
    ASSERT_TRUE(ReadExactly(t.client, 10, &got));
    EXPECT_EQ(got, "real bytes");
    EXPECT_EQ(t.Finish(), SRV_DONE);
}

TEST(ServerTransfer, StreamsAFolderByteForByte) {
    TempDir dir("quill_srv");
    fs::path top = dir.Path() / "top";
    fs::create_directories(top / "sub");
    WriteFile(top / "f.txt", "abc", 0x61000000);
    WriteFile(top / "a:b", "", 0x61000001);
    WriteFile(top / ".h", "zz", 0x61000002);
    // The dot name and the read-only mode are what set this file apart. Its attribute field is
    // therefore expected as 1101, where the other two files have 1.
    chmod((top / ".h").c_str(), 0444);
    // Folder times are set last, once nothing more is created inside. Any earlier and the new
    // entries would overwrite them.
    SetTime(top / "sub", 0x62000000);
    SetTime(top, 0x63000000);

    // Keyed by the name on disk, because the order of the entries is known only from the listing
    // further down.
    std::map<std::string, StreamEntry> expect;
    auto file = [&](const std::string &name, const std::string &wireName, const std::string &bytes,
                    const char *attr, std::uint32_t mtime) {
        // The size field has nine digits: a fixed 0, then the hex size filled up to eight. Three
        // bytes give "000000003".
        expect[name] = {Header(wireName + ":0" + std::string(8 - Hex(bytes.size()).size(), '0') +
                               Hex(bytes.size()) + ":" + attr + ":14=" + Hex(mtime) +
                               ":16=" + Hex(BirthTime(top / name)) + ":"),
                        bytes};
    };
    file("f.txt", "f.txt", "abc", "1", 0x61000000);
    // A colon separates the header fields, so one inside a name is doubled on the wire.
    file("a:b", "a::b", "", "1", 0x61000001);
    file(".h", ".h", "zz", "1101", 0x61000002);
    std::vector<StreamEntry> want = {
        {Header("top:000000000:2:14=63000000:16=" + Hex(BirthTime(top)) + ":"), ""}};
    for (const std::string &name : Listing(top)) {
        if (name == "sub") {
            std::string birth = Hex(BirthTime(top / "sub"));
            // The subfolder is empty, so its closing entry follows at once. That entry is named
            // "." and repeats the times of the folder being left, not those of the parent.
            want.push_back({Header("sub:000000000:2:14=62000000:16=" + birth + ":"), ""});
            want.push_back({Header(".:0:3:14=62000000:16=" + birth + ":"), ""});
        } else {
            want.push_back(expect[name]);
        }
    }
    want.push_back({Header(".:0:3:14=63000000:16=" + Hex(BirthTime(top)) + ":"), ""});

    Transfer t(Grant(top, CMD_DIR_REQUEST));
    ASSERT_TRUE(t.Start());
    std::vector<StreamEntry> got;
    ASSERT_TRUE(ReadDirStream(t.client, &got));
    // An assertion and not an expectation, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].header, want[i].header) << i;
        EXPECT_EQ(got[i].data, want[i].data) << i;
    }
    EXPECT_EQ(t.Finish(), SRV_DONE);
}

// Files on both sides of the size that goes out with its header, and one of several
// sendfile pieces, arrive whole; the monitor counts every byte of them.
TEST(ServerTransfer, AFolderFilesArriveWholeWhateverWayTheyAreSent) {
    TempDir dir("quill_srv");
    fs::path top = dir.Path() / "top";
    fs::create_directories(top);
    // One file exactly at the limit, one a byte above it, and one that takes two full pieces and a
    // rest of three bytes.
    std::map<std::string, std::string> files = {
        {"edge", Pattern(SMALL_FILE)},
        {"past", Pattern(SMALL_FILE + 1)},
        {"pieces", Pattern(2 * size_t(SEND_PIECE) + 3)},
    };
    // Only file contents are added up. The headers in the stream must not show in the counter,
    // which is compared with this sum at the end.
    std::uint64_t total = 0;
    for (const auto &[name, bytes] : files) {
        WriteFile(top / name, bytes);
        total += bytes.size();
    }
    TransferGrant g = Grant(top, CMD_DIR_REQUEST);
    Transfer t(g);
    ASSERT_TRUE(t.Start());
    std::vector<StreamEntry> got;
    ASSERT_TRUE(ReadDirStream(t.client, &got));
    std::map<std::string, std::string> arrived;
    // Field 3 tells the kind of entry: 1 for a file, 2 for a folder, 3 for the step back up. Only
    // files are gathered, into a map, so the listing order does not matter.
    for (const StreamEntry &e : got)
        if (HeaderField(e.header, 3) == "1")
            arrived[HeaderField(e.header, 1)] = e.data;
    EXPECT_TRUE(arrived == files);
    EXPECT_EQ(t.Finish(), SRV_DONE);
    // Read after Finish has joined the worker, so the counter can no longer move.
    EXPECT_EQ(g.sent->load(), total);
}

TEST(ServerTransfer, AWalkStaysInsideTheOfferedTree) {
    TempDir dir("quill_srv");
    fs::path top = dir.Path() / "top", outside = dir.Path() / "secret";
    fs::create_directories(top / "in");
    fs::create_directories(outside);
    WriteFile(outside / "key", "do not send");
    WriteFile(top / "in" / "ok", "fine");
    fs::create_symlink(outside / "key", top / "filelink");
    fs::create_symlink(outside, top / "dirlink");
    fs::create_symlink(top / "in" / "ok", top / "innerlink"); // inside, still sent as nothing
    // A relative link is resolved from the folder it lies in: from top/in, two steps up is the
    // temporary folder, so this one too points at "secret".
    fs::create_symlink("../../secret", top / "in" / "up");

    Transfer t(Grant(top, CMD_DIR_REQUEST));
    ASSERT_TRUE(t.Start());
    std::vector<StreamEntry> got;
    ASSERT_TRUE(ReadDirStream(t.client, &got));
    std::vector<std::string> names;
    for (const StreamEntry &e : got)
        names.push_back(HeaderField(e.header, 1));
    // The links are not even announced by name. Each folder holds just one entry that is sent, so
    // this order is fixed whatever the file system lists first. The two dots close "in" and then
    // "top".
    EXPECT_EQ(names, (std::vector<std::string>{"top", "in", "ok", ".", "."}));
    EXPECT_EQ(got[2].data, "fine");
    EXPECT_EQ(t.Finish(), SRV_DONE);
}

TEST(ServerTransfer, FilesThatCannotBeServedAreAnnouncedEmpty) {
    TempDir dir("quill_srv");
    fs::path top = dir.Path() / "top";
    fs::create_directories(top);
    WriteFile(top / "late", "changed", std::time(nullptr) + 3600);
    // With skipChanged on, a file dated after the offer is left out. Asked for on its own it would
    // fail the transfer, but inside a folder it costs only its content and the transfer still ends
    // as done.
    Transfer t(Grant(top, CMD_DIR_REQUEST), true);
    ASSERT_TRUE(t.Start());
    std::vector<StreamEntry> got;
    ASSERT_TRUE(ReadDirStream(t.client, &got));
    // The folder, the file and the closing entry. The file keeps its place in the stream, with a
    // suffix on its name and size zero in place of its 7 bytes.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(HeaderField(got[1].header, 1), std::string("late") + CANNOT_OPEN_SUFFIX);
    EXPECT_EQ(HeaderField(got[1].header, 2), "000000000");
    EXPECT_EQ(got[1].data, "");
    EXPECT_EQ(t.Finish(), SRV_DONE);
}

TEST(ServerTransfer, AFolderRequestForAFileReadsTheOfferedPath) {
    TempDir dir("quill_srv");
    WriteFile(dir.Path() / "one", "12345");
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir("/"), 0); // not where the file is
    Transfer t(Grant(dir.Path() / "one", CMD_DIR_REQUEST));
    ASSERT_TRUE(t.Start());
    std::string header, bytes;
    ASSERT_TRUE(ReadExactly(t.client, 5, &header));
    std::string rest;
    // strtoul stops at the colon. The length includes the five characters already read, so they
    // are taken off: a header starting "001e:" is 30 long and has 25 to come.
    ASSERT_TRUE(ReadExactly(t.client, std::strtoul(header.c_str(), nullptr, 16) - 5, &rest));
    EXPECT_EQ(HeaderField(header + rest, 1), "one");
    ASSERT_TRUE(ReadExactly(t.client, 5, &bytes));
    EXPECT_EQ(bytes, "12345");
    // A single file sent as a directory stream is still followed by a closing entry, like the
    // content of a real folder.
    std::string end = ReadUntilClosed(t.client, 300);
    EXPECT_EQ(HeaderField(end, 1), ".");
    EXPECT_EQ(HeaderField(end, 3), "3");
    EXPECT_EQ(t.Finish(), SRV_DONE);
    EXPECT_EQ(chdir(cwd), 0);
}

TEST(ServerTransfer, EndsWhenTheFileShrinksOrTheClientStopsReading) {
    TempDir dir("quill_srv");
    // 24 MiB is far more than the socket is expected to buffer, so the worker is still busy while
    // the client reads little or nothing.
    WriteFile(dir.Path() / "big", Pattern(24 << 20));
    {
        Transfer t(Grant(dir.Path() / "big", CMD_FILE_REQUEST));
        ASSERT_TRUE(t.Start());
        std::string got;
        ASSERT_TRUE(ReadExactly(t.client, 1 << 20, &got));
        // The first MiB has arrived, so the worker is in mid-file with the file open when its
        // content disappears.
        ASSERT_EQ(truncate((dir.Path() / "big").c_str(), 0), 0);
        // Takes what is already buffered, so the worker gets on with sending and runs into the
        // missing rest of the file.
        ReadUntilClosed(t.client, 500);
        EXPECT_TRUE(t.WaitEnded(5000));
        EXPECT_EQ(t.Finish(), SRV_FAILED);
    }
    WriteFile(dir.Path() / "big", Pattern(24 << 20));
    {
        // The limit of 1 replaces the default of 180. With nobody reading, the socket fills up,
        // sending makes no progress and the worker has to give up by itself.
        Transfer t(Grant(dir.Path() / "big", CMD_FILE_REQUEST), false, 1);
        ASSERT_TRUE(t.Start());
        EXPECT_TRUE(t.WaitEnded(5000)); // nothing read: the idle limit ends it
        EXPECT_EQ(t.transfer->State(), SRV_FAILED);
    }
    {
        // Here the limit is the default 180, so an end within three seconds can only come from
        // Stop.
        Transfer t(Grant(dir.Path() / "big", CMD_FILE_REQUEST));
        ASSERT_TRUE(t.Start());
        auto start = Clock::now();
        t.Stop();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(t.transfer->State(), SRV_FAILED);
    }
}

// The server over loopback: the transport accepts, the test plays the window messages.
class FileServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Records which sockets are being watched instead of delivering events, and a mask of 0
        // takes a socket off the list. It must be in place before the transport and the server are
        // made, or their first registrations would be missed. Connect finds accepted sockets
        // through this map.
        SetSocketWatchBackend({[this](int sd, HWND, UINT, long events) {
                                   if (events)
                                       watched[sd] = events;
                                   else
                                       watched.erase(sd);
                                   return true;
                               },
                               {}});
        port = FreePort();
        msgMng = std::make_unique<MsgMng>(port, true);
        ASSERT_TRUE(msgMng->GetStatus());
        // This callback runs on a worker's thread, so it only notes the socket under the lock.
        // PlayEnds later delivers the event from the test's thread.
        server = std::make_unique<FileServer>(*msgMng, shares, cfg, nullptr, [this](int sd) {
            std::lock_guard<std::mutex> hold(endedLock);
            ended.push_back(sd);
        });
        me.addr = htonl(INADDR_LOOPBACK);
        me.portNo = htons(2425);
        strcpy(me.userName, "li");
        strcpy(me.hostName, "pc7");
    }
    void TearDown() override {
        // The server goes first because it uses the transport. The backend is taken out last: it
        // captures this fixture, and sockets may still be signed off while the other two are
        // destroyed.
        server.reset();
        msgMng.reset();
        SetSocketWatchBackend({});
    }

    // Makes a complete offer to "me" alone. Requests name the files by position, so the first path
    // is file 0. The entry belongs to shares and is gone once everything in it has been fetched,
    // so the returned pointer must not be used after that.
    ShareEntry *Offer(int packetNo, const std::vector<fs::path> &paths) {
        ShareEntry *e = shares.AddEntry(packetNo);
        for (const fs::path &p : paths)
            EXPECT_EQ(shares.AddFile(e, p.c_str()), AddFileResult::Added);
        char buf[MAX_ATTACHBUF];
        EncodeAttachments(e, buf, sizeof(buf));
        const Peer *to[] = {&me};
        shares.RegisterRecipients(e, to, 1);
        return e;
    }
    // A client connection the server has accepted; -1 when it was closed at once.
    int Connect(int *serverSd, const char *from = "127.0.0.1") {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        src.sin_addr.s_addr = inet_addr(from);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof(src)), 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(std::uint16_t(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        // The accepted socket is found by comparison: after the accept event, it is the number
        // that was not watched before and now waits for a request or a close. If the server turned
        // the client away, no such number appears.
        auto before = watched;
        server->OnTcpEvent(msgMng->GetTcpSocket(), FD_ACCEPT);
        *serverSd = -1;
        for (auto &[sd, events] : watched)
            if (!before.count(sd) && events == (FD_READ | FD_CLOSE))
                *serverSd = sd;
        return fd;
    }
    // Numbers are written in hex: packet 600, file 0 gives "258:0:0:" for a file, the last field
    // being the offset. A folder request has no offset, so file 9 of the same packet gives
    // "258:9:".
    std::string Request(std::uint32_t command, int packetNo, int fileId) {
        char text[128];
        snprintf(text, sizeof(text), "%x:%x:%s", packetNo, fileId,
                 command == CMD_FILE_REQUEST ? "0:" : "");
        return EncodeRequest(command, text);
    }
    // The sender written into the packet is "me", so a test changes that member to ask as someone
    // else. The length comes from MakePacket, not from a search for the closing zero.
    std::string EncodeRequest(std::uint32_t command, const char *text) {
        char buf[MAX_UDPBUF];
        int len = 0;
        MakePacket(me, buf, 1, command, text, nullptr, &len);
        return std::string(buf, size_t(len));
    }
    // Sends the request and lets the server read it once it has arrived.
    void Ask(int client, int serverSd, const std::string &request) {
        ASSERT_EQ(send(client, request.data(), request.size(), 0), ssize_t(request.size()));
        // Waits on the server's own descriptor until the data is really there. Without this the
        // read event could find an empty socket, and the request would stay unread because no
        // second event follows.
        pollfd arrived{serverSd, POLLIN, 0};
        ASSERT_EQ(poll(&arrived, 1, 10000), 1);
        server->OnTcpEvent(serverSd, FD_READ);
    }
    // Workers report from their own threads, as they post to the window.
    void PlayEnds(int waitMs) {
        auto until = Clock::now() + std::chrono::milliseconds(waitMs);
        std::vector<int> ends;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(endedLock);
                // Done when every running transfer has reported. With two running and one report,
                // 2 <= 1 is false and the wait goes on. At the deadline, the reports that have
                // come are played anyway.
                if (server->RunningCount() <= int(ended.size()) || Clock::now() >= until) {
                    ends.swap(ended);
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Runs after the lock has been released, since workers need the same lock to report their
        // end.
        for (int sd : ends)
            server->OnTcpEvent(sd, FD_CLOSE);
    }

    int port = 0;
    std::map<int, long> watched;
    Cfg cfg{2425};
    ShareList shares{cfg};
    std::unique_ptr<MsgMng> msgMng;
    std::unique_ptr<FileServer> server;
    std::mutex endedLock;
    // Sockets whose workers have finished but whose close event has not been played yet. Guarded
    // by endedLock.
    std::vector<int> ended;
    Peer me;
    TempDir dir{"quill_fs"};
};

// Reading /proc/self/fd opens a descriptor of its own, which is counted too. It is there in both
// counts, so comparing them still works.
int CountDir(const char *path) {
    int n = 0;
    for (auto &entry : fs::directory_iterator(path)) {
        (void)entry;
        n++;
    }
    return n;
}

TEST_F(FileServerTest, ServesOnlyWhatWasOfferedToTheAddress) {
    int sd = -1;
    int client = Connect(&sd); // nothing offered to anyone: closed at once
    EXPECT_EQ(sd, -1);
    EXPECT_EQ(ReadUntilClosed(client, 1000), "");
    close(client);
    EXPECT_EQ(server->PendingCount(), 0);

    WriteFile(dir.Path() / "f", Pattern(300000));
    ShareEntry *e = Offer(500, {dir.Path() / "f"});
    client = Connect(&sd);
    ASSERT_GE(sd, 0);
    EXPECT_EQ(server->PendingCount(), 1);
    Ask(client, sd, Request(CMD_FILE_REQUEST, 500, 0));
    // The request moves the connection from waiting to running, so it must leave one count as it
    // enters the other.
    EXPECT_EQ(server->PendingCount(), 0);
    EXPECT_EQ(server->RunningCount(), 1);
    EXPECT_EQ(e->Cell(0, 0).status, CELL_TRANSFERRING);
    std::string got;
    ASSERT_TRUE(ReadExactly(client, 300000, &got));
    EXPECT_TRUE(got == Pattern(300000));
    close(client);
    // The transfer is booked as fetched only when the worker's end is played, not when the last
    // byte arrives. The checks below need this call first.
    PlayEnds(5000);
    EXPECT_EQ(server->RunningCount(), 0);
    EXPECT_EQ(shares.FindEntry(500), nullptr); // everything fetched: the entry is gone
}

TEST_F(FileServerTest, BadRequestsGetNothingAndLeakNothing) {
    WriteFile(dir.Path() / "f", "abc");
    ShareEntry *e = Offer(600, {dir.Path() / "f"});
    // Taken after the offer and before the first client, so the sockets of the fixture are in the
    // baseline. Whatever is opened from here on must be gone again at the end of the test.
    int fds = CountDir("/proc/self/fd"), threads = CountDir("/proc/self/task");
    // 258 is 600 in hex, so the hand-written texts name the real offer and fail for another
    // reason, such as a missing offset or a command that is no request. The rest break the packet
    // form itself: a different first number, separators only, a long run without any, and zero
    // bytes.
    std::vector<std::string> requests = {
        Request(CMD_FILE_REQUEST, 601, 0), // wrong number
        Request(CMD_FILE_REQUEST, 600, 1), // no such file
        Request(CMD_DIR_REQUEST, 600, 9),
        EncodeRequest(CMD_FILE_REQUEST, "258:0:"),
        EncodeRequest(CMD_FILE_REQUEST, ""),
        EncodeRequest(CMD_MESSAGE, "258:0:0:"),
        "1:2:li:pc7:96",
        "2:1:li:pc7:96:258:0:0:",
        std::string(259, ':'),
        std::string(2000, 'x'),
        std::string("\0\0\0", 3),
    };
    for (const std::string &request : requests) {
        int sd = -1;
        int client = Connect(&sd);
        ASSERT_GE(sd, 0);
        Ask(client, sd, request);
        EXPECT_EQ(ReadUntilClosed(client, 1000), "") << request;
        close(client);
        EXPECT_EQ(server->RunningCount(), 0);
    }
    // Failed requests must not use up the offer: the file can still be fetched.
    EXPECT_EQ(e->Cell(0, 0).status, CELL_NOT_FETCHED);

    // Silent connections: bounded in number, closed after the pending limit.
    std::vector<int> clients;
    // All clients stay open during the loop, so only the server's own bound can keep the count
    // down.
    for (int i = 0; i < MAX_PENDING + 20; i++) {
        int sd = -1;
        clients.push_back(Connect(&sd));
    }
    EXPECT_EQ(server->PendingCount(), MAX_PENDING);
    // The second value is the limit for waiting connections. At 0 each of them is overdue at once
    // and the test need not wait.
    server->SetLimits(180, 0);
    server->DropStalePending();
    EXPECT_EQ(server->PendingCount(), 0);
    for (int c : clients)
        close(c);
    // An event that finds no data keeps the connection waiting; a late one for a number
    // that is no connection of the server leaves that descriptor alone.
    int sd = -1;
    int client = Connect(&sd);
    server->OnTcpEvent(sd, FD_READ);
    EXPECT_EQ(server->PendingCount(), 1);
    // A pipe stands for a descriptor the server does not own. F_GETFD fails on a closed
    // descriptor, so the check below shows that neither event closed it.
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    server->OnTcpEvent(other[0], FD_READ);
    server->OnTcpEvent(other[0], FD_CLOSE);
    EXPECT_NE(fcntl(other[0], F_GETFD), -1);
    close(other[0]);
    close(other[1]);
    // A client that closes before its request is forgotten.
    close(client);
    server->OnTcpEvent(sd, FD_CLOSE);
    EXPECT_EQ(server->PendingCount(), 0);

    EXPECT_EQ(CountDir("/proc/self/fd"), fds);
    EXPECT_EQ(CountDir("/proc/self/task"), threads);
}

TEST_F(FileServerTest, TwoClientsAtOnceAndARetryAfterAFailure) {
    // Large enough that the worker should still be sending when the client leaves after 1000
    // bytes.
    WriteFile(dir.Path() / "a", Pattern(5 << 20));
    fs::create_directories(dir.Path() / "d" / "e");
    WriteFile(dir.Path() / "d" / "e" / "x", "xyz");
    ShareEntry *e = Offer(700, {dir.Path() / "a", dir.Path() / "d"});
    int sdA = -1, sdD = -1;
    int a = Connect(&sdA), d = Connect(&sdD);
    Ask(a, sdA, Request(CMD_FILE_REQUEST, 700, 0));
    Ask(d, sdD, Request(CMD_DIR_REQUEST, 700, 1));
    // A finished transfer is counted as running until its end is played, so this holds even if the
    // small folder has already gone out.
    EXPECT_EQ(server->RunningCount(), 2);
    std::vector<StreamEntry> tree;
    ASSERT_TRUE(ReadDirStream(d, &tree));
    // "d", "e", "x" and one closing entry for each of the two folders.
    EXPECT_EQ(tree.size(), 5u);
    close(d);
    // The file's client goes away early: the file can be asked for again.
    std::string part;
    ASSERT_TRUE(ReadExactly(a, 1000, &part));
    close(a);
    PlayEnds(5000);
    EXPECT_EQ(server->RunningCount(), 0);
    // The second index is the file. The two outcomes are kept apart: the broken file is free to be
    // asked for again while the folder stays fetched, and the entry lives on because one file is
    // still open.
    EXPECT_EQ(e->Cell(0, 0).status, CELL_NOT_FETCHED);
    EXPECT_EQ(e->Cell(0, 1).status, CELL_FETCHED);

    a = Connect(&sdA);
    Ask(a, sdA, Request(CMD_FILE_REQUEST, 700, 0));
    ASSERT_EQ(server->RunningCount(), 1);
    // Shut-down while it runs: the worker is stopped and waited for.
    server->EndAll();
    EXPECT_EQ(server->RunningCount(), 0);
    EXPECT_EQ(e->Cell(0, 0).status, CELL_NOT_FETCHED);
    close(a);
}

// A full table of connections waiting for their request gives way at the address that
// holds most of it: a flood from one recipient's address cannot push out another's.
TEST_F(FileServerTest, AFloodFromOneAddressLeavesAnotherRecipientWaiting) {
    WriteFile(dir.Path() / "f", "abc");
    Peer wang = me;
    wang.addr = inet_addr("127.0.0.2");
    strcpy(wang.userName, "wang");
    // Built by hand because Offer registers only "me", and here both addresses need a right to the
    // file.
    ShareEntry *e = shares.AddEntry(900);
    ASSERT_EQ(shares.AddFile(e, (dir.Path() / "f").c_str()), AddFileResult::Added);
    const Peer *to[] = {&me, &wang};
    shares.RegisterRecipients(e, to, 2);

    int sdWang = -1;
    // Connects before the flood, so this is the connection that has waited longest. A server that
    // dropped the oldest one first would lose it.
    int clientWang = Connect(&sdWang, "127.0.0.2");
    ASSERT_GE(sdWang, 0);
    std::vector<int> flood;
    for (int i = 0; i < 100; i++) {
        int sd = -1;
        flood.push_back(Connect(&sd));
    }
    EXPECT_EQ(server->PendingCount(), MAX_PENDING);
    // Requests are written with the sender in "me", so the name in the packet now fits the address
    // the connection came from.
    me = wang; // the request comes from wang
    Ask(clientWang, sdWang, Request(CMD_FILE_REQUEST, 900, 0));
    EXPECT_EQ(server->RunningCount(), 1);
    std::string got;
    EXPECT_TRUE(ReadExactly(clientWang, 3, &got));
    EXPECT_EQ(got, "abc");
    close(clientWang);
    PlayEnds(5000);
    for (int fd : flood)
        close(fd);
}

// A receiver that cancels half-way: it stops sending (FIN), then closes with data unread
// (RST), so the worker's next send meets a broken pipe. The server goes on: the file is
// asked for again on a new connection and served from the offset asked for.
TEST_F(FileServerTest, AReceiverThatCancelsMidFileLeavesTheServerServing) {
    const size_t size = 8 << 20;
    WriteFile(dir.Path() / "big", Pattern(size));
    ShareEntry *e = Offer(800, {dir.Path() / "big"});
    int sd = -1;
    int client = Connect(&sd);
    ASSERT_GE(sd, 0);
    Ask(client, sd, Request(CMD_FILE_REQUEST, 800, 0));
    ASSERT_EQ(server->RunningCount(), 1);
    std::string part;
    ASSERT_TRUE(ReadExactly(client, 100000, &part));
    ASSERT_EQ(shutdown(client, SHUT_WR), 0);
    // A short pause between the two signals, so the worker can notice the end of the client's
    // sending before the reset arrives.
    usleep(20000);
    close(client);
    PlayEnds(5000);
    EXPECT_EQ(server->RunningCount(), 0);
    EXPECT_EQ(e->Cell(0, 0).status, CELL_NOT_FETCHED);

    client = Connect(&sd);
    ASSERT_GE(sd, 0);
    char text[64];
    // The offset is hex as well: after 100000 bytes the text is "320:0:186a0:".
    snprintf(text, sizeof(text), "%x:%x:%zx:", 800, 0, part.size());
    Ask(client, sd, EncodeRequest(CMD_FILE_REQUEST, text));
    ASSERT_EQ(server->RunningCount(), 1);
    std::string rest;
    ASSERT_TRUE(ReadExactly(client, size - part.size(), &rest));
    // Joining both parts shows that the second transfer began exactly where the first was cut,
    // with no byte repeated or missing.
    EXPECT_TRUE(part + rest == Pattern(size));
    close(client);
    PlayEnds(5000);
    EXPECT_EQ(server->RunningCount(), 0);
    // Delivering the rest from an offset counts as fetching the file, so the entry is removed
    // although no single connection carried all of it.
    EXPECT_EQ(shares.FindEntry(800), nullptr);
}
} // namespace
