#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "log/logmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "platform/codepage.h"
#include "settings/cfg.h"
#include "util/textutil.h"

#include "../support/testfiles.h"
#include "../support/testmounts.h"

namespace fs = std::filesystem;

namespace {

// 43 equals signs. The escaping test below builds its forged separators to the same length.
const std::string SEP = "===========================================\r\n";
const std::string DASH = "-------------------------------------------\r\n";
// The fixed clock below, as the time line shows it.
const std::string TIME = " 时间: Tue Mar 05 09:07:03 2024 ";

// tm counts months and weekdays from 0 (March is 2, Tuesday is 2) and years from 1900. The fields
// must agree with TIME, since nothing here works out the weekday from the date.
std::tm FixedTime() {
    std::tm t{};
    t.tm_wday = 2;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    t.tm_year = 2024 - 1900;
    return t;
}

// A log in a fresh directory, logging on, a fixed clock, and a peer list that knows
// 李 (li on PC7) at 10.0.0.5:2425.
class LogMngTest : public ::testing::Test {
protected:
    // The log sees later changes to cfg, so tests can call SetLogFile or switch logging off after
    // this has run.
    void SetUp() override {
        SetLogFile(dir / "quill.log");
        cfg.LogCheck = 1;
        cfg.NickNameCheck = 1;
        log.SetClock(FixedTime);

        CopyBounded(li.userName, "li", MAX_NAMEBUF);
        CopyBounded(li.hostName, "PC7", MAX_NAMEBUF);
        CopyBounded(li.nickName, "\xC0\xEE", MAX_NAMEBUF); // 李
        CopyBounded(li.groupName, "Sales", MAX_NAMEBUF);
        // Address and port are both in network byte order, as FromLi copies them into packets.
        inet_pton(AF_INET, "10.0.0.5", &li.addr);
        li.portNo = htons(2425);
        ASSERT_TRUE(peers.Add(&li));
    }
    // The peer was handed over by address, so it is taken out of the list before the fixture's
    // members go.
    void TearDown() override {
        peers.Remove(&li);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    }

    void SetLogFile(const fs::path &p) { CopyBounded(cfg.LogFile, p.c_str(), MAX_PATH); }

    // A message from li on PC7 at 10.0.0.5.
    std::unique_ptr<Packet> FromLi(uint32_t command, const char *text) {
        auto p = std::make_unique<Packet>();
        CopyBounded(p->userName, "li", MAX_NAMEBUF);
        CopyBounded(p->hostName, "PC7", MAX_NAMEBUF);
        p->addr = li.addr;
        p->portNo = li.portNo;
        p->command = CMD_MESSAGE | command;
        CopyBounded(p->msgBuf, text, MAX_UDPBUF);
        return p;
    }

    // Reads quill.log whatever cfg.LogFile says now, so tests that point the log elsewhere check
    // the other path themselves.
    std::string Contents() const { return ReadFile(dir / "quill.log"); }
    bool LogExists() const { return fs::exists(dir / "quill.log"); }

    // The order matters: dir is taken from temp, and log is built on cfg. Members go in reverse,
    // so the list goes before li and the directory last.
    TempDir temp{"quill-logmng"};
    fs::path dir = temp.Path();
    Cfg cfg{2425};
    LogMng log{cfg};
    Peer li;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
};

// The sender's line shows nickname, group and host because li is in the peer list. The file line
// keeps only the last part of the path.
TEST_F(LogMngTest, ReceivedEntryLayout) {
    // Sealed, locked and encrypted, with one file; the text holds GBK (你好) and CR LF.
    auto p = FromLi(OPT_SEALED | OPT_LOCKED | OPT_ENCRYPTED | OPT_ATTACH, "\xC4\xE3\xBA\xC3\r\nok");
    LogAttachList files{"/home/li/report.txt"};
    ASSERT_TRUE(log.WriteRecvMsg(*p, peers, &files));
    EXPECT_EQ(Contents(), SEP + " 来自: 李 (Sales/PC7)\r\n" + TIME + "(RSA)(上锁)\r\n" +
                              "  (文件) report.txt\r\n" + DASH + "你好\r\nok\r\n\r\n");
}

TEST_F(LogMngTest, UnknownSenderGetsBareLabelAndEntriesAppend) {
    // The temporary stream closes at the end of this statement, so "kept" is on disk before the
    // log opens the file. It must survive, which shows that entries are appended.
    ASSERT_TRUE(std::ofstream(dir / "quill.log", std::ios::binary) << "kept\r\n");
    auto p = FromLi(0, "hi");
    // No peer is called wang, so the label falls back to the user name and host, without a group.
    CopyBounded(p->userName, "wang", MAX_NAMEBUF);
    ASSERT_TRUE(log.WriteRecvMsg(*p, peers));
    ASSERT_TRUE(log.WriteRecvMsg(*p, peers));
    std::string entry = SEP + " 来自: wang (PC7)\r\n" + TIME + "\r\n" + DASH + "hi\r\n\r\n";
    EXPECT_EQ(Contents(), "kept\r\n" + entry + entry);
}

// Outside text cannot forge an entry or reach a terminal reading the log; ordinary text
// is written as it is.
TEST_F(LogMngTest, ControlBytesAreEscapedAndNoTextLineReadsAsASeparator) {
    const std::string sep(43, '=');
    struct Case {
        std::string text, logged;
    } cases[] = {
        {"plain\r\n\ttabbed\nlf", "plain\r\n\ttabbed\nlf"},
        {"red \x1b[31m bell\x07", "red \\x1B[31m bell\\x07"},
        {sep + "\r\n 来自: boss", " " + sep + "\r\n 来自: boss"},
        {"x\r\n" + sep + "=more\r\n", "x\r\n " + sep + "=more\r\n"},
        {"x\r" + sep, "x\r " + sep},                  // after a lone CR
        {"x " + sep, "x " + sep},                     // not at a line start
        {std::string(42, '='), std::string(42, '=')}, // shorter than the separator
    };
    for (const Case &c : cases) {
        // Entries append, so the file is removed to leave just this case's entry to compare.
        fs::remove(dir / "quill.log");
        auto p = FromLi(0, Utf8ToWire(c.text).c_str());
        ASSERT_TRUE(log.WriteRecvMsg(*p, peers));
        EXPECT_EQ(Contents(),
                  SEP + " 来自: 李 (Sales/PC7)\r\n" + TIME + "\r\n" + DASH + c.logged + "\r\n\r\n")
            << c.text;
    }
    // A name from the wire stays on its line.
    fs::remove(dir / "quill.log");
    // Message text keeps its line breaks, but in a name or file name CR and LF are escaped: a
    // break there would start a new line in the heading. The separator after it then needs no
    // leading space, as it is no longer at a line start.
    auto p = FromLi(OPT_ATTACH, "t");
    CopyBounded(p->userName, ("wang\r\n" + sep).c_str(), MAX_NAMEBUF);
    LogAttachList files{"/tmp/a\r\nb.txt"};
    ASSERT_TRUE(log.WriteRecvMsg(*p, peers, &files));
    EXPECT_EQ(Contents(), SEP + " 来自: wang\\x0D\\x0A" + sep + " (PC7)\r\n" + TIME + "\r\n" +
                              "  (文件) a\\x0D\\x0Ab.txt\r\n" + DASH + "t\r\n\r\n");
}

// A sent entry takes three steps in this order: the separator, one line per recipient, then the
// heading and text. A drive root has no last path part, so "D:\" is shown as "(D-drive)".
TEST_F(LogMngTest, SentEntryLayout) {
    ASSERT_TRUE(log.WriteSendStart());
    ASSERT_TRUE(log.WriteSendTo("\xC0\xEE (Sales/PC7)"));
    ASSERT_TRUE(log.WriteSendTo("wang (PC9)"));
    LogAttachList files{"/home/me/docs", "D:\\", "/tmp/a.bin"};
    ASSERT_TRUE(log.WriteSendMsg("text", OPT_MULTI | OPT_ATTACH | OPT_RECEIPT, &files));
    EXPECT_EQ(Contents(), SEP + " 发往: 李 (Sales/PC7)\r\n" + " 发往: wang (PC9)\r\n" + TIME +
                              "(组播)\r\n" + "  (文件) docs, (D-drive), a.bin\r\n" + DASH +
                              "text\r\n\r\n");
}

TEST_F(LogMngTest, LongLabelKeepsItsLineEnd) {
    // With 230 bytes, a label cut to a small line buffer would lose its CR LF and run into the
    // next line.
    std::string label(230, 'x');
    ASSERT_TRUE(log.WriteSendTo(label.c_str()));
    EXPECT_EQ(Contents(), " 发往: " + label + "\r\n");
}

// Tags follow a fixed order, not that of the bits given. Encrypted hides the sealed tag, and
// locked shows only together with sealed, where it replaces the sealed tag: sealed and locked
// gives one tag, not two.
TEST_F(LogMngTest, TagsInOrder) {
    const struct {
        uint32_t options;
        const char *tags;
    } cases[] = {
        {0, ""},
        {OPT_BROADCAST | OPT_AUTO_REPLY | OPT_MULTI, "(广播)(自动)(组播)"},
        {OPT_SEALED | OPT_MULTI | OPT_AUTO_REPLY, "(自动)(组播)(封装)"},
        {OPT_SEALED, "(封装)"},
        {OPT_SEALED | OPT_LOCKED, "(上锁)"},
        {OPT_LOCKED, ""},
        {OPT_ENCRYPTED | OPT_LOCKED, "(RSA)"},
        {OPT_BROADCAST | OPT_AUTO_REPLY | OPT_MULTI | OPT_ENCRYPTED | OPT_SEALED | OPT_LOCKED,
         "(广播)(自动)(组播)(RSA)(上锁)"},
        // Bits that are no tags.
        {OPT_RECEIPT | OPT_OPEN_ACK | OPT_NO_REPLY, ""},
    };
    for (const auto &c : cases) {
        fs::remove(dir / "quill.log");
        ASSERT_TRUE(log.WriteHeadAndText("t", CMD_MESSAGE | c.options, nullptr));
        EXPECT_EQ(Contents(), TIME + c.tags + "\r\n" + DASH + "t\r\n\r\n") << c.tags;
    }
}

TEST_F(LogMngTest, FileLineNeedsAttachBitAndList) {
    LogAttachList files{"/x/a"};
    // The bit without a list, then the list without the bit: both must give an entry with no file
    // line.
    ASSERT_TRUE(log.WriteHeadAndText("t", OPT_ATTACH, nullptr));
    ASSERT_TRUE(log.WriteHeadAndText("t", 0, &files));
    std::string plain = TIME + "\r\n" + DASH + "t\r\n\r\n";
    EXPECT_EQ(Contents(), plain + plain);
}

TEST_F(LogMngTest, FileLineStopsAtHeadingLimitInWireBytes) {
    // Each name is 50 CJK characters: 100 wire bytes, 150 bytes in the file. The heading
    // holds 34 bytes of time line and 9 of "  (文件) " before the names, so after k names
    // it is 41 + 102 k wire bytes: the 18th name is the last taken (1,775 < 1,788).
    std::string wireName, utf8Name;
    // The same name in both encodings: two bytes a character on the wire, three in the log.
    for (int i = 0; i < 50; i++) {
        wireName += "\xCE\xC4"; // 文
        utf8Name += "文";
    }
    LogAttachList files;
    // 30 names are well over the limit, so the line has to stop early.
    for (int i = 0; i < 30; i++)
        files.push_back("/d/" + wireName);
    ASSERT_TRUE(log.WriteHeadAndText("t", OPT_ATTACH, &files));

    std::string names = utf8Name;
    // Adds 17 names to the first, 18 in all. The length is tested before a name is added: after 17
    // it is 1,775, below 1,788, so one more goes in; after 18 it is 1,877 and the rest are left
    // out.
    for (int i = 1; i < 18; i++)
        names += ", " + utf8Name;
    EXPECT_EQ(Contents(), TIME + "\r\n  (文件) " + names + "\r\n" + DASH + "t\r\n\r\n");
}

TEST_F(LogMngTest, NoLogMessageWritesNothing) {
    auto p = FromLi(OPT_NO_LOG, "x");
    // A message marked not to be logged returns false, unlike logging that is switched off, which
    // returns true in the next test.
    EXPECT_FALSE(log.WriteRecvMsg(*p, peers));
    EXPECT_FALSE(LogExists());
}

TEST_F(LogMngTest, LoggingOffWritesNothingAndSucceeds) {
    auto p = FromLi(0, "x");
    cfg.LogCheck = 0;
    EXPECT_TRUE(log.WriteRecvMsg(*p, peers));
    EXPECT_TRUE(log.WriteSendStart());
    cfg.LogCheck = 1;
    // An empty path turns logging off just as LogCheck 0 does, even with LogCheck set.
    cfg.LogFile[0] = '\0';
    EXPECT_TRUE(log.WriteRecvMsg(*p, peers));
    EXPECT_TRUE(log.WriteSendTo("x"));
    EXPECT_FALSE(LogExists());
}

TEST_F(LogMngTest, NewLogIsPrivate) {
    ASSERT_TRUE(log.WriteSendStart());
    struct stat st;
    ASSERT_EQ(stat((dir / "quill.log").c_str(), &st), 0);
    // Only the owner may read or write a new log; the mask leaves out the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogMngTest, UnwritablePlacesFail) {
    auto p = FromLi(0, "x");
    // The log does not create missing directories, so the open fails, and both the received and
    // the sent side must report it.
    SetLogFile(dir / "missing" / "quill.log");
    EXPECT_FALSE(log.WriteRecvMsg(*p, peers));
    EXPECT_FALSE(log.WriteSendStart());

    fs::create_directory(dir / "isdir");
    SetLogFile(dir / "isdir");
    EXPECT_FALSE(log.WriteSendStart());
}

TEST_F(LogMngTest, ReadOnlyPlacesFail) {
    fs::create_directory(dir / "ro");
    ASSERT_TRUE(std::ofstream(dir / "ro.log") << "");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir / "ro.log", fs::perms::owner_read);
    TestMounts mounts;
    if (access((dir / "ro").c_str(), W_OK) == 0 && !mounts.ReadOnly({dir / "ro", dir / "ro.log"}))
        GTEST_SKIP() << "permissions are not enforced for this user and nothing can be mounted";
    ASSERT_NE(access((dir / "ro").c_str(), W_OK), 0);
    ASSERT_NE(access((dir / "ro.log").c_str(), W_OK), 0);
    SetLogFile(dir / "ro" / "quill.log");
    EXPECT_FALSE(log.WriteSendStart());
    SetLogFile(dir / "ro.log");
    EXPECT_FALSE(log.WriteSendStart());
}

TEST_F(LogMngTest, WireLogPathNamesUtf8File) {
    // The setting holds the path in wire bytes, and the log has to convert it before opening. The
    // other tests' file names are ASCII, the same in both encodings, and would not show a missing
    // conversion.
    CopyBounded(cfg.LogFile, Utf8ToWire((dir / "记录.log").string()).c_str(), MAX_PATH);
    ASSERT_TRUE(log.WriteSendStart());
    EXPECT_TRUE(fs::exists(dir / "记录.log"));
}

} // namespace
