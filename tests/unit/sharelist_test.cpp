// The share list: entries, files, recipients and their release, the totals, and the
// checks of a file request, on files in a temporary folder.
#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/testfiles.h"
#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "transfer/attachlist.h"
#include "transfer/fileinfo.h"
#include "transfer/shareattach.h"
#include "transfer/sharelist.h"

namespace {

// These tests drive a share list over real files in a temporary folder and play the downloading
// side by writing request texts by hand. An entry is filled with files and then registered for its
// recipients, which gives it one status cell for each pair of recipient and file. A granted
// request moves a cell from 0 to 1, and a release moves it back to 0 after a failure or on to 2
// after a delivery. A recipient with nothing left to fetch drops out, and the entry goes with its
// last recipient, so entry pointers held by a test end there. The host records shared between
// entries sit in the settings object, which is why the tests check both. The last tests cover a
// send window's attachments and the file facts the list relies on.
Peer MakePeer(const char *user, const char *host, const char *addr, int port) {
    Peer p;
    snprintf(p.userName, sizeof(p.userName), "%s", user);
    snprintf(p.hostName, sizeof(p.hostName), "%s", host);
    snprintf(p.nickName, sizeof(p.nickName), "nick-%s", user);
    p.addr = inet_addr(addr);
    p.portNo = htons(std::uint16_t(port));
    return p;
}

// The list is built on cfg and writes lastOpen and fileHosts there, so cfg has to be declared
// before list: members are built in that order and destroyed in reverse.
class ShareListTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned) {
                // Caption and text are joined with a bar, so one comparison checks both.
                boxes.push_back(std::string(caption) + "|" + std::string(text));
                return IDOK;
            });
        // The tests only look for growth of this count, so a change may refresh the monitor more
        // than once.
        list.SetMonitor([this] { refreshes++; });
    }
    // The handler captures this fixture, which gtest destroys after each test; it has to be taken
    // out before that.
    void TearDown() override { SetMessageBoxTestHandler({}); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is returned.
    std::string Make(const std::string &name, const std::string &bytes = "abc") {
        std::string path = dir.Path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string MakeDir(const std::string &name) {
        std::string path = dir.Path() / name;
        mkdir(path.c_str(), 0755);
        return path;
    }
    // An entry with files sent to peers.
    ShareEntry *Sent(int packetNo, const std::vector<std::string> &paths,
                     const std::vector<const Peer *> &to) {
        // A packet number already in the list gives null here, so each call within a test needs a
        // number of its own.
        ShareEntry *e = list.AddEntry(packetNo);
        for (const std::string &p : paths)
            EXPECT_EQ(list.AddFile(e, p.c_str()), AddFileResult::Added) << p;
        char buf[MAX_ATTACHBUF];
        EncodeAttachments(e, buf, sizeof(buf));
        list.RegisterRecipients(e, to.data(), int(to.size()));
        return e;
    }
    // Reads one recipient's statuses in file order. Cells lie recipient by recipient, at r *
    // FileCount() + f: with two files, row 1 is cells 2 and 3.
    std::vector<int> Row(const ShareEntry &e, int r) {
        std::vector<int> out;
        for (int f = 0; f < e.FileCount(); f++)
            out.push_back(e.Cell(r, f).status);
        return out;
    }

    TempDir dir{"quill_share"};
    Cfg cfg{2425};
    ShareList list{cfg};
    int refreshes = 0;
    std::vector<std::string> boxes;
    Peer li = MakePeer("li", "pc7", "10.0.0.7", 2425);
    Peer wang = MakePeer("wang", "pc8", "10.0.0.8", 2425);
};

TEST_F(ShareListTest, EntriesAndFiles) {
    ShareEntry *e = list.AddEntry(100);
    ASSERT_TRUE(e);
    // A number in use is refused; the existing entry is not handed out a second time.
    EXPECT_EQ(list.AddEntry(100), nullptr);
    EXPECT_EQ(list.FindEntry(100), e);
    EXPECT_EQ(list.FindEntry(101), nullptr);
    EXPECT_GT(refreshes, 0);

    std::string file = Make("report.txt", std::string(1234, 'r'));
    // Access and modification time are both pinned, so that the entry's mtime can be compared
    // exactly below.
    struct timeval times[2] = {{0x3f1a2b3c, 0}, {0x3f1a2b3c, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    EXPECT_EQ(list.AddFile(e, file.c_str()), AddFileResult::Added);
    // Duplicates are recognised by the path's text, not by the file behind it, as the doubled
    // slash in the next call shows.
    EXPECT_EQ(list.AddFile(e, file.c_str()), AddFileResult::Refused); // the same path again
    EXPECT_EQ(list.AddFile(e, (dir.Path().string() + "//report.txt").c_str()),
              AddFileResult::Added); // written differently: a second file
    EXPECT_EQ(list.AddFile(e, (dir.Path() / "missing").c_str()), AddFileResult::Refused);
    std::string fifo = dir.Path() / "pipe";
    // A named pipe exists and can be examined, but is neither a plain file nor a folder. Opening
    // one to read would normally block until a writer comes.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(list.AddFile(e, fifo.c_str()), AddFileResult::Refused);
    // The system treats the run of slashes as one, so this names an existing file. It is refused
    // for its length alone, by a limit of the list far below Linux's 4096 bytes.
    std::string deep = dir.Path().string() + std::string(300, '/') + "report.txt";
    EXPECT_EQ(list.AddFile(e, deep.c_str()), AddFileResult::Refused); // longer than a path
    // Six attempts, two accepted: a refused path leaves no trace in the entry.
    ASSERT_EQ(e->FileCount(), 2);
    const SharedFile &f = e->files[0];
    EXPECT_EQ(f.name, file);
    EXPECT_EQ(f.attr, ATTACH_FILE);
    EXPECT_EQ(f.size, 1234u);
    EXPECT_EQ(f.mtime, 0x3f1a2b3cu);
    // For a file the containing folder is remembered; for a folder, further down, the folder
    // itself.
    EXPECT_EQ(std::string(cfg.lastOpen), dir.Path().string());

    std::string folder = MakeDir("docs");
    EXPECT_EQ(list.AddFile(e, folder.c_str()), AddFileResult::Added);
    EXPECT_EQ(e->files[2].attr, ATTACH_DIR);
    // A folder counts as size 0, whatever the file system reports for the directory.
    EXPECT_EQ(e->files[2].size, 0u);
    EXPECT_EQ(std::string(cfg.lastOpen), folder);

    std::string ro = Make("ro.txt");
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(list.AddFile(e, ro.c_str()), AddFileResult::Added);
    EXPECT_EQ(e->files[3].attr, ATTACH_FILE | ATTACH_READONLY);

    // Four files have the indexes 0 to 3, so 4 is out of range. Removing 1 closes the gap, and the
    // folder moves from index 2 to 1.
    EXPECT_FALSE(list.RemoveFile(e, 4));
    EXPECT_TRUE(list.RemoveFile(e, 1));
    EXPECT_EQ(e->FileCount(), 3);
    EXPECT_EQ(e->files[1].name, folder);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ShareListTest, NamesWithControlBytesAreRefusedWithAMessage) {
    ShareEntry *e = list.AddEntry(1);
    std::string bell = Make("ring\a.txt");
    // The bell byte ends each file's record in the attachment text, so a name containing one would
    // split its record. AddFile reports this by its result alone; AttachFile adds the message box.
    EXPECT_EQ(list.AddFile(e, bell.c_str()), AddFileResult::BadName);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(list.AttachFile(e, bell.c_str()));
    // The control byte is shown as a question mark in the box.
    EXPECT_EQ(boxes, std::vector<std::string>{std::string(BAD_NAME_CAPTION) + "|" + BAD_NAME_TEXT +
                                              "ring?.txt"});
    EXPECT_EQ(e->FileCount(), 0);
    // A colon is fine: the list doubles it.
    EXPECT_TRUE(list.AttachFile(e, Make("a:b.txt").c_str()));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ShareListTest, RecipientsShareRecordsAndLeaveAsTheyFetch) {
    std::string a = Make("a"), b = Make("b"), c = Make("c");
    ShareEntry *e = Sent(7, {a, b, c}, {&li, &wang});
    EXPECT_NE(e->regTime, 0u);
    ASSERT_EQ(e->RecipientCount(), 2);
    EXPECT_STREQ(e->recipients[0]->nickName, "nick-li");
    EXPECT_EQ(cfg.fileHosts.Count(), 2);
    // A second message to li shares li's record.
    ShareEntry *e2 = Sent(8, {a}, {&li});
    EXPECT_EQ(e2->recipients[0], e->recipients[0]);
    EXPECT_EQ(e->recipients[0]->refCnt, 2);
    EXPECT_EQ(cfg.fileHosts.Count(), 2);

    // wang's cells are 3, 4 and 5; releasing li moves them to 0, 1 and 2.
    e->cells[4].status = CELL_FETCHED;
    // File index -1 releases the whole recipient. Three cells go from the front, so the status set
    // at index 4 is found at 4 - 3 = 1.
    EXPECT_TRUE(list.ReleaseRecipient(7, li, -1, false));
    ASSERT_EQ(e->RecipientCount(), 1);
    EXPECT_EQ(Row(*e, 0), (std::vector<int>{0, 2, 0}));
    // The second message still holds li's record, so the count falls from 2 to 1 and the record
    // stays.
    EXPECT_EQ(e2->recipients[0]->refCnt, 1);

    EXPECT_FALSE(list.ReleaseRecipient(7, li, -1, false)); // not a recipient any more
    EXPECT_FALSE(list.ReleaseRecipient(9, wang, -1, false));
    // A recipient is matched by port as well as address, so the same user and host on another port
    // is somebody else here.
    Peer otherPort = wang;
    otherPort.portNo = htons(2426);
    EXPECT_FALSE(list.ReleaseRecipient(7, otherPort, -1, false));

    // A failed transfer leaves the file to fetch again; the last file fetched ends wang.
    EXPECT_TRUE(list.ReleaseRecipient(7, wang, 0, true));
    // Here file 0 is delivered and file 1 was marked fetched above; file 2 goes back to 0 and
    // keeps wang in the entry.
    EXPECT_TRUE(list.ReleaseRecipient(7, wang, 2, false));
    EXPECT_EQ(Row(*e, 0), (std::vector<int>{2, 2, 0}));
    int before = refreshes;
    // Row {2, 2, 0} becomes complete, wang leaves and the entry is deleted: e must not be used
    // after this call.
    EXPECT_TRUE(list.ReleaseRecipient(7, wang, 2, true));
    EXPECT_GT(refreshes, before);
    EXPECT_EQ(list.FindEntry(7), nullptr); // gone with its last recipient
    // What remains is li's record, held by entry 8.
    EXPECT_EQ(cfg.fileHosts.Count(), 1);

    // A goodbye ends li everywhere.
    list.ReleasePeer(li);
    EXPECT_EQ(list.FindEntry(8), nullptr);
    EXPECT_EQ(cfg.fileHosts.Count(), 0);
}

TEST_F(ShareListTest, TotalsAndRemoval) {
    std::string a = Make("a", "12345"), d = MakeDir("d");
    ShareEntry *e = Sent(1, {a, d}, {&li, &wang});
    ShareEntry *unsent = list.AddEntry(2);
    list.AddFile(unsent, a.c_str());
    // With two files to a row, cell 1 is li's folder and cell 2 is wang's file.
    e->cells[1].status = CELL_TRANSFERRING;
    e->cells[2].status = CELL_FETCHED;

    ShareTotals t;
    EXPECT_TRUE(list.CountStatus(&t));
    // The entry without recipients is left out of the totals.
    EXPECT_EQ(t.entries, 1);
    EXPECT_EQ(t.recipients, 2);
    EXPECT_EQ(t.cells, 4);
    // Folders and bytes count once per entry, not per recipient: two recipients of a five-byte
    // file still make 5, while the cells make 2 * 2 = 4.
    EXPECT_EQ(t.folders, 1);
    EXPECT_EQ(t.transferring, 1);
    EXPECT_EQ(t.fetched, 1);
    EXPECT_EQ(t.bytes, 5u);
    // Given an entry, the count covers that one alone and starts from zero again; having nothing
    // to count is still a success.
    EXPECT_TRUE(list.CountStatus(&t, unsent));
    EXPECT_EQ(t.entries, 0);

    // Removal also lets go of the host records of recipients that have not fetched everything.
    list.RemoveEntry(e);
    EXPECT_EQ(list.FindEntry(1), nullptr);
    EXPECT_EQ(cfg.fileHosts.Count(), 0);
    EXPECT_EQ(list.Entries().size(), 1u);
}

// The request text as the download client builds it, from user li on pc7.
std::string Request(std::uint32_t command, int packetNo, int fileId,
                    const char *rest = "0:", const char *user = "li") {
    char text[512];
    // The command is decimal, the packet number and file id are hexadecimal: file 0 of 0x1234
    // gives "1:99:li:pc7:96:1234:0:0:". A folder request has no offset and ends after the file id.
    snprintf(text, sizeof(text), "1:99:%s:pc7:%u:%x:%x:%s", user, command, packetNo, fileId,
             command == CMD_FILE_REQUEST ? rest : "");
    return text;
}

TEST_F(ShareListTest, LookupGrantsOnlyWhatWasOffered) {
    std::string a = Make("a", "xyz"), d = MakeDir("d");
    ShareEntry *e = Sent(0x1234, {a, d}, {&li});
    // This check goes by address alone; names and numbers matter only when a request is looked up.
    EXPECT_TRUE(list.IsOfferedTo(li.addr));
    EXPECT_FALSE(list.IsOfferedTo(wang.addr));

    // The rows share one list and run in order: "again while it runs" needs the grant just before
    // it. The offset "10000000000000000" is 2^64, one more than 64 bits hold, and the user "LI"
    // shows that case is ignored in names.
    struct Case {
        const char *what;
        std::uint32_t addr;
        std::string request;
        bool granted;
    } cases[] = {
        {"wrong address", wang.addr, Request(CMD_FILE_REQUEST, 0x1234, 0), false},
        {"wrong user", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0, "0:", "wu"), false},
        {"wrong number", li.addr, Request(CMD_FILE_REQUEST, 0x1235, 0), false},
        {"file id out of range", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 2), false},
        {"file request for a folder", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 1), false},
        {"version 2", li.addr, "2:99:li:pc7:96:1234:0:0:", false},
        {"other command", li.addr, "1:99:li:pc7:32:1234:0:0:", false},
        {"no offset", li.addr, "1:99:li:pc7:96:1234:0:", false},
        // An offset is hexadecimal digits: -1 is not read as 1, nor "+1" or " 1" as 1.
        {"negative offset", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0, "-1:"), false},
        {"signed offset", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0, "+1:"), false},
        {"offset with a space", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0, " 1:"), false},
        {"offset with a letter", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0, "1x:"), false},
        {"offset beyond 64 bits", li.addr,
         Request(CMD_FILE_REQUEST, 0x1234, 0, "10000000000000000:"), false},
        {"truncated", li.addr, "1:99:li:pc7:96:12", false},
        {"empty", li.addr, "", false},
        {"separators only", li.addr, "::::::::::", false},
        {"file", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0, "1A:", "LI"), true},
        {"again while it runs", li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0), false},
        {"folder", li.addr, Request(CMD_DIR_REQUEST, 0x1234, 1), true},
    };
    for (const Case &c : cases) {
        TransferGrant g;
        EXPECT_EQ(list.LookupRequest(c.addr, c.request.c_str(), &g), c.granted) << c.what;
    }
    // Only the two grants changed a cell; a refused request must leave the statuses alone.
    EXPECT_EQ(Row(*e, 0), (std::vector<int>{1, 1}));

    // The grant carries copies, and the cell's byte counter for the monitor.
    TransferGrant g;
    // Without this failed end the cell would still be at 1, and the next request would be refused
    // as already running.
    list.ReleaseRecipient(0x1234, li, 0, false);
    // Hexadecimal 100000000 is 2^32, which needs more than 32 bits. It is granted for a three-byte
    // file, so the lookup does not compare the offset with the size.
    ASSERT_TRUE(list.LookupRequest(li.addr,
                                   Request(CMD_FILE_REQUEST, 0x1234, 0, "100000000:").c_str(), &g));
    EXPECT_EQ(g.file.name, a);
    EXPECT_EQ(g.offset, 0x100000000ull);
    EXPECT_EQ(g.packetNo, 0x1234);
    EXPECT_EQ(g.command, CMD_FILE_REQUEST);
    EXPECT_EQ(g.regTime, e->regTime);
    EXPECT_STREQ(g.receiver.userName, "li");
    ASSERT_TRUE(g.sent);
    // The counter is the very one the cell holds, so bytes counted through the grant show in the
    // list.
    EXPECT_EQ(e->Cell(0, 0).sent, g.sent);

    // Delivered: refused; a plain file asked for as a folder is granted.
    list.ReleaseRecipient(0x1234, li, 0, true);
    // The folder's cell is still at 1, so the entry exists and the refusal comes from the
    // delivered cell.
    EXPECT_FALSE(list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x1234, 0).c_str(), &g));
    ShareEntry *other = Sent(0x2000, {a}, {&li});
    EXPECT_TRUE(list.LookupRequest(li.addr, Request(CMD_DIR_REQUEST, 0x2000, 0).c_str(), &g));
    EXPECT_EQ(Row(*other, 0), std::vector<int>{1});

    // Released or withdrawn: nothing more.
    list.ReleaseRecipient(0x1234, li, -1, false);
    EXPECT_FALSE(list.LookupRequest(li.addr, Request(CMD_DIR_REQUEST, 0x1234, 1).c_str(), &g));
    list.RemoveEntry(other);
    EXPECT_FALSE(list.LookupRequest(li.addr, Request(CMD_DIR_REQUEST, 0x2000, 0).c_str(), &g));
}

// Copies on one host: another user, or the same user on another port. A request carries
// no messaging port, so each goes to the recipient its names pick, and copies with the
// same names take turns by what each has yet to fetch.
TEST_F(ShareListTest, CopiesAtOneAddressEachFetchTheirOwn) {
    std::string a = Make("a", "xyz");
    // This copy differs from li by its port alone, which a request does not carry.
    Peer second = MakePeer("li", "pc7", "10.0.0.7", 2426);
    Peer zhao = MakePeer("zhao", "pc7", "10.0.0.7", 2427);
    ShareEntry *e = Sent(0x40, {a}, {&li, &second, &zhao});
    TransferGrant g;
    // zhao is last in the entry and is still picked first, because the user name decides before
    // the order does.
    ASSERT_TRUE(
        list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x40, 0, "0:", "zhao").c_str(), &g));
    EXPECT_EQ(g.receiver.portNo, zhao.portNo);
    std::vector<std::uint32_t> ports;
    // The first grant sets li's cell to 1, so the same request then falls to the second copy.
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x40, 0).c_str(), &g))
            << i;
        ports.push_back(g.receiver.portNo);
    }
    EXPECT_EQ(ports, (std::vector<std::uint32_t>{li.portNo, second.portNo}));
    // Both copies named li are now running, and zhao's cell is not given to another user.
    EXPECT_FALSE(list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x40, 0).c_str(), &g));
    // Each end is recorded for its own copy.
    EXPECT_TRUE(list.ReleaseRecipient(0x40, second, 0, true));
    // One file was all the second copy had to fetch, so its delivery removes it: three recipients
    // become two, and li's row stays at 1.
    EXPECT_EQ(e->RecipientCount(), 2);
    EXPECT_EQ(Row(*e, 0), std::vector<int>{1});
    list.ReleaseRecipient(0x40, li, 0, false);
    ASSERT_TRUE(list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x40, 0).c_str(), &g));
    EXPECT_EQ(g.receiver.portNo, li.portNo);
}

// Sent to a bare address before its entry came (right after the start), the recipient
// has no names: whoever asks from that address gets it once, after the named ones.
TEST_F(ShareListTest, ARecipientKnownByItsAddressAloneIsWhoeverAsksFromThere) {
    std::string a = Make("a", "xyz");
    Peer bare = MakePeer("", "10.0.0.7", "10.0.0.7", 2426);
    // The nameless recipient is listed first, so li's grant below cannot come from the order in
    // the list.
    ShareEntry *e = Sent(0x50, {a}, {&bare, &li});
    TransferGrant g;
    // Having no names loosens only the name check; the address must still match.
    EXPECT_FALSE(list.LookupRequest(wang.addr, Request(CMD_FILE_REQUEST, 0x50, 0).c_str(), &g));
    ASSERT_TRUE(list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x50, 0).c_str(), &g));
    EXPECT_EQ(g.receiver.portNo, li.portNo);
    ASSERT_TRUE(
        list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x50, 0, "0:", "zhao").c_str(), &g));
    EXPECT_EQ(g.receiver.portNo, bare.portNo);
    EXPECT_FALSE(list.LookupRequest(li.addr, Request(CMD_FILE_REQUEST, 0x50, 0).c_str(), &g));
    // The grant's receiver is enough to find the recipient again, even when the asking user had
    // another name.
    EXPECT_TRUE(list.ReleaseRecipient(0x50, g.receiver, 0, true));
    EXPECT_EQ(e->RecipientCount(), 1);
}

TEST_F(ShareListTest, ASendWindowsAttachmentsLiveUnderItsPacketNumber) {
    ShareAttach attach(list, 42);
    EXPECT_EQ(attach.FileCount(), 0);
    EXPECT_EQ(attach.Label(), "");
    EXPECT_FALSE(attach.AddFile((dir.Path() / "missing").string()));
    EXPECT_EQ(list.FindEntry(42), nullptr); // no entry for nothing
    std::string a = Make("报告.txt"), d = MakeDir("docs");
    // The first file accepted creates the entry; later ones join it.
    EXPECT_TRUE(attach.AddFile(a));
    EXPECT_TRUE(attach.AddFile(d));
    EXPECT_FALSE(attach.AddFile(a));
    EXPECT_EQ(attach.FileCount(), 2);
    EXPECT_EQ(attach.Label(), "报告.txt docs ");

    std::string text;
    LogAttachList names;
    // Without recipients nothing is registered.
    EXPECT_FALSE(attach.Register({}, &text, &names));
    Peer *to[] = {&li};
    ASSERT_TRUE(attach.Register({to[0]}, &text, &names));
    // The text carries the name in the wire's double-byte encoding: 2 characters for the id, 8
    // bytes of name and 4 for ":03:", the three-byte size, make 14.
    EXPECT_EQ(text.substr(0, 14), "0:\xb1\xa8\xb8\xe6.txt:03:");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\a'), 2);
    // The log gets full paths, where the label shows only the last part of each.
    EXPECT_EQ(names, (LogAttachList{Utf8ToWire(a), d}));
    EXPECT_EQ(list.FindEntry(42)->RecipientCount(), 1);
    attach.Release(); // sent: the entry stays for li
    EXPECT_NE(list.FindEntry(42), nullptr);

    ShareAttach cancelled(list, 43);
    EXPECT_TRUE(cancelled.AddFile(a));
    cancelled.Release(); // never sent: gone
    EXPECT_EQ(list.FindEntry(43), nullptr);
}

TEST(FileInfo, ReadsKindSizeTimesAndAttributes) {
    TempDir dir("quill_info");
    std::string file = dir.Path() / ".hidden";
    std::ofstream(file) << "12345";
    // The two times differ, so reading the access time by mistake would show. The half second
    // tests the fraction.
    struct timeval times[2] = {{1000, 0}, {0x5f000000, 500000}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(file.c_str(), &info));
    EXPECT_EQ(info.name, ".hidden");
    EXPECT_FALSE(info.isDir);
    EXPECT_FALSE(info.isSpecial);
    EXPECT_TRUE(info.hidden);
    EXPECT_FALSE(info.readOnly);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.mtime, 0x5f000000);
    // The write time counts units of 100 nanoseconds, 10,000,000 to the second, so half a second
    // adds 5,000,000; mtime above drops the fraction.
    EXPECT_EQ(info.writeTime, 0x5f000000ull * 10000000ull + 5000000ull + FILETIME_1970);

    chmod(file.c_str(), 0400);
    ASSERT_TRUE(GetFileInfo(file.c_str(), &info));
    EXPECT_TRUE(info.readOnly);
    // Read-only means that writing is not permitted: mode 0200 cannot be read, yet is not
    // read-only.
    chmod(file.c_str(), 0200);
    ASSERT_TRUE(GetFileInfo(file.c_str(), &info));
    EXPECT_FALSE(info.readOnly);

    // The trailing slash must not leave the name empty; the root, below, really has none and still
    // succeeds.
    ASSERT_TRUE(GetFileInfo((dir.Path().string() + "/").c_str(), &info));
    EXPECT_TRUE(info.isDir);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.name, dir.Path().filename().string());
    ASSERT_TRUE(GetFileInfo("/", &info));
    EXPECT_TRUE(info.isDir);
    EXPECT_EQ(info.name, "");
    EXPECT_FALSE(GetFileInfo((dir.Path() / "none").c_str(), &info));
    EXPECT_FALSE(GetFileInfo("", &info));

    std::string link = dir.Path() / "link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_TRUE(GetFileInfo(link.c_str(), &info)); // an attached link is followed
    EXPECT_FALSE(info.isSpecial);
    int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    // Reporting the link itself as special lets a folder walk tell it from what it points to,
    // which may lie outside the folder.
    ASSERT_TRUE(GetFileInfoAt(fd, "link", &info)); // inside a walk it is not
    EXPECT_TRUE(info.isSpecial);
    close(fd);
}
} // namespace
