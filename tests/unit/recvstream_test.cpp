// The download stream reader: directory-stream headers, the check of received names, and
// whole streams written into a temporary folder from fixed bytes, hostile ones included.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/testfiles.h"
#include "platform/codepage.h"
#include "transfer/recvstream.h"

namespace {
namespace fs = std::filesystem;

// "%04x:" of the whole length, then the body.
std::string Header(const std::string &body) {
    // The count covers the five characters of the prefix as well: the body "top:0:2:" has 8, so
    // the result is "000d:top:0:2:".
    char len[8];
    snprintf(len, sizeof(len), "%04x:", unsigned(body.size() + 5));
    return len + body;
}

// i * 7 repeats every 256 bytes, so by itself it would make all 4096-byte blocks alike, and a
// block written in the wrong place would go unseen. Adding i / 4096 shifts them: byte 0 is 0, byte
// 4096 is 1.
std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 7 + i / 4096) & 0xFF);
    return s;
}

// A size of 0 on a plain file makes Feed call SaveEmptyFile instead of reading. In attr the low
// byte tells a file (1) from a folder (2), and 0x100 marks read-only.
SharedFile Entry(const std::string &name, std::uint32_t attr, std::uint64_t size = 0,
                 std::uint32_t mtime = 0) {
    SharedFile f;
    f.fileId = 1;
    f.name = name;
    f.attr = attr;
    f.size = size;
    f.mtime = mtime;
    return f;
}

struct Outcome {
    int state;
    RecvNotice notice;
};

// Feeds bytes to a stream in pieces of at most chunk bytes until it stops or they end.
Outcome Feed(const fs::path &target, const SharedFile &entry, const std::string &bytes,
             size_t chunk = 4096, bool overwrite = false, std::uint64_t offset = 0) {
    RecvStream stream(target.string(), entry, offset, overwrite);
    // Open is expected to succeed even in the tests of refused names and planted links, so their
    // failure has to show in the state.
    EXPECT_TRUE(stream.Open());
    size_t at = 0;
    // The position is kept by reference across the calls of Step. Once the bytes are used up the
    // source returns 0, like a sender that closed the connection.
    RecvSource source = [&](void *buf, size_t len) -> ssize_t {
        size_t n = std::min({len, chunk, bytes.size() - at});
        memcpy(buf, bytes.data() + at, n);
        at += n;
        return ssize_t(n);
    };
    // A plain file of size 0 has no bytes to wait for. A folder goes through Step whatever its
    // size, since its headers are in the stream.
    if (!stream.IsDir() && entry.size == 0)
        stream.SaveEmptyFile();
    else
        while (stream.Step(source) && stream.State() != DL_DONE) {
        }
    stream.Finish();
    return {stream.State(), stream.Notice()};
}

std::int64_t MTime(const fs::path &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
}

// Looks at the mode bits instead of asking access, which root would pass even on a read-only file.
// A missing path also counts as not writable, so the tests check contents or time beside it.
bool Writable(const fs::path &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && (st.st_mode & 0222);
}

// Everything below dir, as relative paths.
std::vector<std::string> Listing(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A read-only folder refuses to have its entries removed, so this has to run before the temporary
// folder is cleared. chmod follows links and would change their targets, hence links are left out.
void MakeWritable(const fs::path &dir) {
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (!e.is_symlink())
            chmod(e.path().c_str(), 0755);
}

TEST(ParseDirHeader, ReadsEveryKindAndKeepsTheTimeWithoutAField) {
    // Numbers are hexadecimal; key 14 carries the time and 16 is passed over. The leading length
    // is not compared with the text: the first row says 0030, which is 48, yet has 41 characters
    // and must be read. A name may have 259 bytes, not 260.
    struct Case {
        std::string header;
        bool ok;
        std::string name;
        std::uint64_t size;
        std::uint32_t attr;
        std::int32_t mtime; // the record starts with 77
    } cases[] = {
        {"0030:a.txt:400:1:14=5f5e1000:16=5f5e1001:", true, "a.txt", 0x400, 1, 0x5f5e1000},
        {"0020:sub:0:102:14=60000000:", true, "sub", 0, 0x102, 0x60000000},
        {"000c:.:0:3:", true, ".", 0, 3, 77},
        {"0013:.:0:103:14=ffffffff:", true, ".", 0, 0x103, -1},
        {"001a:big:100000000:1:", true, "big", 0x100000000ull, 1, 77},
        {"0016:a::b:5:1:", true, "a;b", 5, 1, 77},              // "::" reads as ';'
        {"0020:n:1:1:16=5:junk:7=1:14=9:", true, "n", 1, 1, 9}, // other keys, no '='
        {"0019:n:1:1:14=5", true, "n", 1, 1, 5},                // no final ':'
        {"000a:n:5:", false, "", 0, 0, 0},                      // no attributes
        {"0008:n:", false, "", 0, 0, 0},
        {"", false, "", 0, 0, 0},
        {"0400:" + std::string(260, 'x') + ":1:1:", false, "", 0, 0, 0},
        {"0400:" + std::string(259, 'x') + ":1:1:", true, std::string(259, 'x'), 1, 1, 77},
    };
    for (const Case &c : cases) {
        RecvRecord rec;
        // A start value other than 0 tells a time left alone from one set to 0.
        rec.mtime = 77;
        ASSERT_EQ(ParseDirHeader(c.header, &rec), c.ok) << c.header;
        if (!c.ok)
            continue;
        EXPECT_EQ(rec.name, c.name) << c.header;
        EXPECT_EQ(rec.size, c.size) << c.header;
        EXPECT_EQ(rec.attr, c.attr) << c.header;
        EXPECT_EQ(rec.mtime, c.mtime) << c.header;
    }
}

TEST(IsSafeRecvName, RefusesEveryNameThatLeavesItsFolder) {
    const std::string gbkTrail5c = "\x95\x5c"; // a GBK character whose second byte is '\'
    // If the code page did not take 95 5c as one character, the row marked safe below would hold a
    // loose backslash, so the test stops here.
    ASSERT_EQ(Utf8ToWire(WireToUtf8(gbkTrail5c)), gbkTrail5c);
    // A backslash counts by character and not by byte: "a\b" is refused, while 95 5c passes. The
    // length limit is 255 bytes, and the last row exceeds it with 200 + 20 + 40 = 260.
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {Utf8ToWire("报告.doc"), true},
        {gbkTrail5c + ".txt", true},
        {".hidden", true},
        {"a;b", true},
        {std::string(255, 'n'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc", false},
        {"a\\b", false},
        {"..\\x", false},
        {"\\\\server", false},
        {"C:x", false},
        {"c:", false},
        {"x.", false},
        {"x ", false},
        {"a\x01"
         "b",
         false},
        {"a\nb", false},
        {"a\x7f", false},
        {"\xff\xfe", false}, // not a character of the code page
        {std::string(256, 'n'), false},
        {std::string(200, 'n') + Utf8ToWire(std::string(20, 'x')) + std::string(40, 'n'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSafeRecvName(c.name), c.safe) << c.name;
}

TEST(RecvStream, SingleFileInOddPiecesGetsItsBytesTimeAndReadOnlyBit) {
    TempDir dir;
    std::string data = Pattern(200000);
    for (size_t chunk : {size_t(1), size_t(999), size_t(65536), size_t(1) << 20}) {
        fs::path out = dir.Path() / "f.bin";
        std::error_code ignored;
        // The round before left a read-only file, and Feed without overwrite fails on an existing
        // name. The first round finds nothing to remove, so errors are dropped.
        fs::permissions(out, fs::perms::owner_all, ignored);
        fs::remove(out, ignored);
        // The conditional yields a temporary string, which the const reference keeps alive to the
        // end of the round.
        const std::string &bytes = chunk == 1 ? data.substr(0, 3000) : data;
        Outcome r = Feed(dir.Path(), Entry("f.bin", 0x101, bytes.size(), 0x5f5e1000), bytes, chunk);
        EXPECT_EQ(r.state, DL_DONE) << chunk;
        EXPECT_EQ(ReadFile(out), bytes) << chunk;
        EXPECT_EQ(MTime(out), 0x5f5e1000) << chunk;
        EXPECT_FALSE(Writable(out)) << chunk;
    }
}

TEST(RecvStream, SmallTimesAreNotSetAndEmptyFilesAreCreated) {
    TempDir dir;
    EXPECT_EQ(Feed(dir.Path(), Entry("e", 1, 0, 0x5f5e1000), "").state, DL_DONE);
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "e"));
    EXPECT_EQ(fs::file_size(dir.Path() / "e"), 0u);
    EXPECT_EQ(MTime(dir.Path() / "e"), 0x5f5e1000);
    // 255 is too small to be taken as a time. Had it been set, MTime would give exactly 255 and
    // the comparison below would fail.
    EXPECT_EQ(Feed(dir.Path(), Entry("t", 1, 3, 255), "abc").state, DL_DONE);
    EXPECT_GT(MTime(dir.Path() / "t"), 255); // left at the time of writing
}

TEST(RecvStream, FolderTreeWithEmptyEntriesTimesAndReadOnlyFolders) {
    TempDir dir;
    std::string gbk = Utf8ToWire("资料");
    // A "." header leaves the innermost open folder and brings its final time and attributes; the
    // three here close "empty", the GBK folder and "top" in turn. Times from opening headers
    // cannot last, since creating entries changes a folder's time: the GBK folder opens with
    // 53000000 and must end with 56000000.
    std::string stream = Header("top:0:2:14=50000000:") +                  // renamed by the dialog
                         Header("a.txt:5:1:14=51000000:16=1:") + "hello" + //
                         Header("e:0:1:14=52000000:") +                    // empty file
                         Header(gbk + ":0:2:14=53000000:") +               //
                         Header(gbk + ".bin:3:101:14=54000000:") + "xyz" + Header("empty:0:2:") +
                         Header(".:0:3:14=55000000:") +
                         Header(".:0:103:14=56000000:") + // the GBK folder: read-only
                         Header(".:0:3:14=57000000:");
    // The entry's name "saved" replaces "top" on disk. Pieces of 7 bytes cut through the headers:
    // the first has 25 characters and arrives in four pieces, which the reader has to join.
    Outcome r = Feed(dir.Path(), Entry("saved", ATTACH_DIR), stream, 7);
    EXPECT_EQ(r.state, DL_DONE);
    EXPECT_TRUE(r.notice.caption.empty());
    fs::path top = dir.Path() / "saved", sub = top / WireToUtf8(gbk);
    EXPECT_EQ(ReadFile(top / "a.txt"), "hello");
    EXPECT_EQ(MTime(top / "a.txt"), 0x51000000);
    EXPECT_EQ(fs::file_size(top / "e"), 0u);
    EXPECT_EQ(MTime(top / "e"), 0x52000000);
    EXPECT_EQ(ReadFile(sub / WireToUtf8(gbk + ".bin")), "xyz");
    EXPECT_FALSE(Writable(sub / WireToUtf8(gbk + ".bin")));
    EXPECT_TRUE(fs::is_directory(sub / "empty"));
    EXPECT_EQ(MTime(sub / "empty"), 0x55000000);
    EXPECT_EQ(MTime(sub), 0x56000000);
    // The read-only bit comes from the 0x103 on leaving. Set on entering, it could have kept the
    // files below from being created.
    EXPECT_FALSE(Writable(sub));
    EXPECT_EQ(MTime(top), 0x57000000);
    EXPECT_TRUE(Writable(top));
    MakeWritable(dir.Path());
}

TEST(RecvStream, HostileStreamsFailAndWriteNothingOutsideTheFolder) {
    // "0005" covers its own prefix and no body; "0030" promises 48 characters where 8 follow; 2^63
    // is one more than a signed 64-bit size can hold. "no leave header" has a whole file but does
    // not close its folder, which is a failure too.
    struct Case {
        const char *what;
        std::string stream;
        const char *caption; // the notice left for the user, "" for none
    } cases[] = {
        {"parent name", Header("top:0:2:") + Header("../x:1:1:") + "z", "不安全的路径！"},
        {"absolute name", Header("top:0:2:") + Header("/tmp/x:1:1:") + "z", "不安全的路径！"},
        {"backslash", Header("top:0:2:") + Header("..\\x:1:1:") + "z", "不安全的路径！"},
        {"trailing dot", Header("top:0:2:") + Header("x.:1:1:") + "z", "不安全的路径！"},
        {"parent folder", Header("top:0:2:") + Header("..:0:2:") + Header("x:1:1:") + "z", ""},
        {"length ffff", Header("top:0:2:") + "ffff:x:1:1:", ""},
        {"length 0", Header("top:0:2:") + "0000:x:1:1:", ""},
        {"length ffffffff", Header("top:0:2:") + "ffffffff:x:1:1:", ""},
        {"length 5", Header("top:0:2:") + "0005:x:1:1:", ""},
        {"length not hex", Header("top:0:2:") + "zzzzzzzz:x:1:1:", ""},
        {"size 2^63", Header("top:0:2:") + Header("big:8000000000000000:1:") + "abc", ""},
        {"truncated header", Header("top:0:2:") + "0030:x:1", ""},
        {"no leave header", Header("top:0:2:") + Header("x:1:1:") + "z", ""},
        {"file first", Header("x:1:1:") + "z", ""},
        {"missing fields", Header("top:0:2:") + Header("x:1:"), ""},
    };
    for (const Case &c : cases) {
        TempDir outer;
        fs::path target = outer.Path() / "in";
        fs::create_directory(target);
        Outcome r = Feed(target, Entry("top", ATTACH_DIR), c.stream);
        EXPECT_EQ(r.state, DL_FAILED) << c.what;
        EXPECT_EQ(r.notice.caption, c.caption) << c.what;
        std::vector<std::string> outside = Listing(outer.Path());
        // rfind with position 0 matches at the start or not at all, which makes it a prefix test.
        // "../x" taken from inside "top" would end up as "in/x" and pass it, so the check of
        // target / "x" below is needed as well.
        for (const std::string &p : outside)
            EXPECT_EQ(p.rfind("in", 0), 0u) << c.what << ": " << p;
        // Nor anything loose in the target: a stream begins with its folder.
        EXPECT_FALSE(fs::exists(target / "x")) << c.what;
    }
}

TEST(RecvStream, LinksPlantedInTheFolderAreNotFollowed) {
    TempDir outer;
    fs::path target = outer.Path() / "in", elsewhere = outer.Path() / "elsewhere";
    fs::create_directory(target);
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / "victim") << "keep";
    fs::create_symlink(elsewhere / "victim", target / "f.txt");
    fs::create_directory_symlink(elsewhere, target / "top");

    // Even with the overwrite agreed, a link is neither written through nor replaced.
    Outcome file = Feed(target, Entry("f.txt", 1, 4), "evil", 4096, true);
    EXPECT_EQ(file.state, DL_FAILED);
    EXPECT_EQ(file.notice.caption, "提示");
    EXPECT_TRUE(fs::is_symlink(target / "f.txt"));
    EXPECT_EQ(ReadFile(elsewhere / "victim"), "keep");
    // A link planted as the partial file is not written through either.
    fs::create_symlink(elsewhere / "victim", target / ".g.txt.part");
    // The offset 4 equals the size of "keep", so a check of the part's size would pass through the
    // link. The refusal has to come from its being a link.
    EXPECT_EQ(Feed(target, Entry("g.txt", 1, 8), "efgh", 4096, false, 4).state, DL_FAILED);
    EXPECT_EQ(ReadFile(elsewhere / "victim"), "keep");

    Outcome folder = Feed(target, Entry("top", ATTACH_DIR),
                          Header("top:0:2:") + Header("victim:4:1:") + "evil" + Header(".:0:3:"));
    EXPECT_EQ(folder.state, DL_FAILED); // an existing name is never merged into
    EXPECT_EQ(ReadFile(elsewhere / "victim"), "keep");
    EXPECT_EQ(Listing(elsewhere), std::vector<std::string>{"victim"});
}

TEST(RecvStream, AFileBrokenOffGivesBackTheRoomKeptForTheRest) {
    TempDir dir;
    // The sender claims far more than it sends: in a folder and as a single file.
    std::string part = Pattern(300000);
    // A single file is gathered under its partial name; a file inside a folder is written under
    // its own name from the start.
    fs::path single = dir.Path() / ".big.bin.part", inFolder = dir.Path() / "d" / "big.bin";
    EXPECT_EQ(Feed(dir.Path(), Entry("big.bin", 1, 1ull << 40), part, 65536).state, DL_FAILED);
    EXPECT_EQ(Feed(dir.Path(), Entry("d", 2),
                   Header("d:0:2:") + Header("big.bin:10000000:1:") + part, 65536)
                  .state,
              DL_FAILED);
    for (const fs::path &p : {single, inFolder}) {
        struct stat st {};
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(std::uint64_t(st.st_size), part.size()) << p;
        // st_blocks counts units of 512 bytes. Space reserved past the end of a file does not show
        // in st_size, so the size check above could pass with it still held. 300000 bytes need 586
        // units, well under the 1 MiB allowed.
        EXPECT_LT(std::uint64_t(st.st_blocks) * 512, 1u << 20) << p;
        EXPECT_EQ(ReadFile(p), part) << p;
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "big.bin")); // nothing under the name
}

TEST(RecvStream, ExistingFilesAreReplacedOnlyOnceCompleteAndWhenAgreed) {
    TempDir dir;
    fs::path out = dir.Path() / "f.txt", part = dir.Path() / ".f.txt.part";
    std::ofstream(out) << "old contents";
    EXPECT_EQ(Feed(dir.Path(), Entry("f.txt", 1, 3), "new").state, DL_FAILED);
    EXPECT_EQ(ReadFile(out), "old contents");
    // Agreed, but broken off: the user's file stays whole, the part waits for a retry.
    EXPECT_EQ(Feed(dir.Path(), Entry("f.txt", 1, 11), "new", 4096, true).state, DL_FAILED);
    EXPECT_EQ(ReadFile(out), "old contents");
    EXPECT_EQ(ReadFile(part), "new");
    // The retry continues the part and only then takes the name.
    EXPECT_EQ(Feed(dir.Path(), Entry("f.txt", 1, 11), "contents", 4096, true, 3).state, DL_DONE);
    EXPECT_EQ(ReadFile(out), "newcontents");
    EXPECT_FALSE(fs::exists(part));
    // A fresh download replaces a part left by an earlier one.
    std::ofstream(part) << "stale part";
    // The old part is longer than the new file. If it were not emptied first, the result would be
    // "fresh part".
    EXPECT_EQ(Feed(dir.Path(), Entry("f.txt", 1, 5), "fresh", 4096, true).state, DL_DONE);
    EXPECT_EQ(ReadFile(out), "fresh");
    EXPECT_FALSE(fs::exists(part));
    // A part that is not as it was left is not continued: not its size, not a file.
    std::ofstream(part) << "abcdX";
    EXPECT_EQ(Feed(dir.Path(), Entry("g", 1, 8), "efgh", 4096, true, 4).state, DL_FAILED);
    fs::remove(part);
    fs::create_directory(dir.Path() / ".g.part");
    EXPECT_EQ(Feed(dir.Path(), Entry("g", 1, 8), "efgh", 4096, true, 4).state, DL_FAILED);
    // A folder is never replaced by a file.
    fs::create_directory(dir.Path() / "h");
    EXPECT_EQ(Feed(dir.Path(), Entry("h", 1, 3), "abc", 4096, true).state, DL_FAILED);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "h"));
}

// A pipe planted under the name or as the part holds nothing up: nothing waits for a
// reader, and only a plain file is written or replaced.
TEST(RecvStream, APipePlantedInTheFolderCannotHoldTheWorker) {
    TempDir dir;
    // Opening a pipe for writing normally waits for a reader, and there is none here. A blocking
    // open would hang the test rather than fail it.
    ASSERT_EQ(mkfifo((dir.Path() / "f.txt").c_str(), 0600), 0);
    Outcome r = Feed(dir.Path(), Entry("f.txt", 1, 3), "abc", 4096, true);
    EXPECT_EQ(r.state, DL_FAILED);
    EXPECT_EQ(r.notice.caption, "提示");
    EXPECT_TRUE(fs::is_fifo(dir.Path() / "f.txt"));
    ASSERT_EQ(mkfifo((dir.Path() / ".g.txt.part").c_str(), 0600), 0);
    EXPECT_EQ(Feed(dir.Path(), Entry("g.txt", 1, 6), "def", 4096, true, 3).state, DL_FAILED);
    EXPECT_FALSE(fs::exists(dir.Path() / "g.txt"));
}

TEST(RecvStream, APartialFileNameStaysWithinTheNameLimit) {
    // The name has 253 bytes and fits, but the dot and ".part" add 6, which makes 259. With 255
    // allowed, 249 remain for the name: 247 letters and 2 bytes, too few for a three-byte
    // character, so both characters go.
    std::string longName(247, 'a');
    longName += "\xe6\x8a\xa5\xe5\x91\x8a"; // two characters of three bytes each
    std::string part = PartialFileName(longName);
    EXPECT_LE(part.size(), size_t(NAME_MAX));
    EXPECT_EQ(part, "." + std::string(247, 'a') + ".part"); // no character cut in two
    EXPECT_EQ(PartialFileName("f.txt"), ".f.txt.part");
}

TEST(RecvStream, DeepFoldersEndAtThePathLimitAndManyEmptyFilesStayBounded) {
    TempDir dir;
    std::string deep = Header("top:0:2:");
    // No folder is closed, so the path grows by "/d" each time and would reach 20000 bytes.
    for (int i = 0; i < 10000; i++)
        deep += Header("d:0:2:");
    Outcome r = Feed(dir.Path(), Entry("top", ATTACH_DIR), deep, 65536);
    EXPECT_EQ(r.state, DL_FAILED);
    EXPECT_EQ(r.notice.caption, "路径名太长！");
    EXPECT_LT(r.notice.text.size(), 270u);

    std::string many = Header("many:0:2:");
    char name[32];
    for (int i = 0; i < 100000; i++) {
        snprintf(name, sizeof(name), "f%d:0:1:14=50000000:", i);
        many += Header(name);
    }
    many += Header(".:0:3:");
    // A header has at most 28 bytes here, so one piece of 65536 can hold over 2300 entries with no
    // file data between them.
    EXPECT_EQ(Feed(dir.Path(), Entry("many", ATTACH_DIR), many, 65536).state, DL_DONE);
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "many" / "f99999"));
}

} // namespace
