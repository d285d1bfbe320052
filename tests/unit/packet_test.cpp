// The packet codec against fixed byte strings.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"

namespace {
using namespace std::string_literals;

// The one-letter defaults keep the expected wire strings short. The names are copied without a
// length check, so they must fit in 49 characters.
PeerAddr Self(const char *user = "u", const char *host = "h") {
    PeerAddr self;
    strcpy(self.userName, user);
    strcpy(self.hostName, host);
    return self;
}

// Returns the packet with its inner and final NULs, using the length MakePacket reports. It also
// checks that MakePacket returns the packet number it was given.
std::string Make(const PeerAddr &self, int no, std::uint32_t cmd, const char *text,
                 const char *ext) {
    char buf[MAX_UDPBUF];
    int len = -1;
    EXPECT_EQ(MakePacket(self, buf, no, cmd, text, ext, &len), no);
    return std::string(buf, size_t(len));
}

bool Resolve(const std::string &bytes, Packet *packet) {
    RecvBuf buf;
    // Cuts the input to what the receive buffer holds, as a real receive would.
    buf.size = int(std::min(bytes.size(), sizeof(buf.msgBuf)));
    memcpy(buf.msgBuf, bytes.data(), size_t(buf.size));
    buf.addr = 0x0100000A;
    buf.port = 0x7909;
    return ResolvePacket(&buf, packet);
}
} // namespace

// Commands go out as signed decimals, so 0x120 becomes 288 and 0x80000020 becomes -2147483616. CRs
// are stripped from the text. A null extension adds nothing, while an empty one still adds its
// NUL.
TEST(MakePacket, HeaderTextAndExtension) {
    struct Case {
        int no;
        std::uint32_t cmd;
        const char *text;
        const char *ext;
        std::string wire;
    } cases[] = {
        {1000, 0x120, "a\r\nb", nullptr, "1:1000:u:h:288:a\nb\0"s},
        {1000, 0x120, "a\r\nb", "g", "1:1000:u:h:288:a\nb\0g\0"s},
        {7, CMD_HELLO, "nick", "", "1:7:u:h:1:nick\0\0"s},
        {-5, 0x80000020, nullptr, nullptr, "1:-5:u:h:-2147483616:\0"s},
        {1, CMD_NOOP, "", nullptr, "1:1:u:h:0:\0"s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Make(Self(), c.no, c.cmd, c.text, c.ext), c.wire) << c.wire;
}

TEST(MakePacket, OverlongPartsAreCut) {
    std::string text(20000, 'x');
    // Text alone: cut so that the packet is exactly the full buffer.
    std::string wire = Make(Self(), 1, CMD_MESSAGE, text.c_str(), nullptr);
    // The closing NUL is part of the limit, so the text is cut to leave room for it.
    EXPECT_EQ(wire.size(), size_t(MAX_UDPBUF));
    EXPECT_EQ(wire.back(), '\0');
    // With an extension the text gives way, the extension stays whole.
    wire = Make(Self(), 1, CMD_MESSAGE, text.c_str(), "ext");
    EXPECT_EQ(wire.size(), size_t(MAX_UDPBUF));
    // substr(1) drops the x, which leaves the five bytes NUL, e, x, t, NUL: the text's terminator
    // followed by the whole extension.
    EXPECT_EQ(wire.substr(wire.size() - 5), "x\0ext\0"s.substr(1));
    // An extension that leaves no room for the header is dropped.
    std::string ext(MAX_UDPBUF, 'e');
    wire = Make(Self(), 1, CMD_MESSAGE, "t", ext.c_str());
    // The extension goes completely, its NUL included, and the text is sent as if none had been
    // given.
    EXPECT_EQ(wire, "1:1:u:h:32:t\0"s);
}

TEST(ResolvePacket, TextAndExtension) {
    Packet p;
    ASSERT_TRUE(Resolve("1:5:u:h:32:x\ny\0"s, &p));
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.packetNo, 5);
    EXPECT_STREQ(p.userName, "u");
    EXPECT_STREQ(p.hostName, "h");
    EXPECT_EQ(p.command, 32u);
    EXPECT_EQ(p.addr, 0x0100000Au);
    EXPECT_EQ(p.portNo, 0x7909u);
    EXPECT_STREQ(p.msgBuf, "x\r\ny");
    // Without an extension, exOffset points at the text's own NUL. The LF became CR LF, so the
    // text is four bytes long and the offset is 4; reading there gives an empty string.
    EXPECT_EQ(p.exOffset, 4);
    EXPECT_STREQ(p.msgBuf + p.exOffset, "");

    ASSERT_TRUE(Resolve("1:5:u:h:32:x\ny\0ext\0"s, &p));
    EXPECT_STREQ(p.msgBuf, "x\r\ny");
    // With an extension the offset is one past the text's NUL, so 5 for the same text.
    EXPECT_EQ(p.exOffset, 5);
    EXPECT_STREQ(p.msgBuf + p.exOffset, "ext");

    // Bytes after the extension's NUL are not read; an empty text still has its NUL.
    ASSERT_TRUE(Resolve("1:9:u:h:-2147483616:\0g\0junk"s, &p));
    // The negative decimal turns back into the unsigned command with its top bit set, the reverse
    // of what MakePacket writes.
    EXPECT_EQ(p.command, 0x80000020u);
    EXPECT_STREQ(p.msgBuf, "");
    EXPECT_EQ(p.exOffset, 1);
    EXPECT_STREQ(p.msgBuf + p.exOffset, "g");
}

// Refused are a version other than 1, a missing field and a header made of nothing but separators.
// An absent text terminator is no reason to refuse, as the last case shows.
TEST(ResolvePacket, InvalidHeaders) {
    const std::string bad[] = {
        ""s,      "2:5:u:h:32:x\0"s, "1:5:u:h\0"s, "1:5:u\0"s, "1\0"s, "x:5:u:h:32:"s,
        ":::::"s, "1:5:u:h:"s,       "\0\0\0"s,
    };
    for (const auto &bytes : bad) {
        Packet p;
        EXPECT_FALSE(Resolve(bytes, &p)) << bytes;
    }
    // No terminator at all: the datagram ends the text.
    Packet p;
    ASSERT_TRUE(Resolve("1:5:u:h:32:abc"s, &p));
    EXPECT_STREQ(p.msgBuf, "abc");
}

TEST(ResolvePacket, LongFieldsAreCut) {
    Packet p;
    std::string user(60, 'U');
    ASSERT_TRUE(Resolve("1:5:" + user + ":h:32:x\0"s, &p));
    // The overlong name is shortened to 49 characters, and the fields after it are still read from
    // their right places.
    EXPECT_EQ(std::string(p.userName), user.substr(0, 49));
    // Huge numbers saturate instead of overflowing.
    ASSERT_TRUE(Resolve("1:99999999999999999999:u:h:99999999999999999999:\0"s, &p));
    EXPECT_EQ(p.packetNo, INT32_MAX);
    // The command is parsed as a signed number before it becomes unsigned, so it stops at
    // 0x7FFFFFFF and not at 0xFFFFFFFF.
    EXPECT_EQ(p.command, 0x7FFFFFFFu);
}

TEST(ResolvePacket, LargeExtensionKeptOrCutsText) {
    Packet p;
    std::string head = "1:5:u:h:32:"s;
    // An extension of 16383 bytes or more cannot even arrive whole: the datagram is cut
    // to 16383 bytes, so build the boundary from what can arrive.
    std::string bigExt(MAX_UDPBUF - 2 - head.size() - 2, 'e'); // m = its length + 1
    ASSERT_TRUE(Resolve(head + "t\0"s + bigExt + "\0"s, &p));
    EXPECT_STREQ(p.msgBuf, "t");
    EXPECT_EQ(p.exOffset, 2);
    EXPECT_EQ(strlen(p.msgBuf + p.exOffset), bigExt.size());

    // A text that grows by CRs and an extension that then no longer fits after it.
    std::string text(6000, '\n'); // becomes 12000 bytes
    std::string ext(6000, 'e');
    ASSERT_TRUE(Resolve(head + text + "\0"s + ext + "\0"s, &p));
    // The extension and its NUL need 6001 bytes and are placed at the very end of the buffer, at
    // 16384 - 6001 = 10383. The text, grown to 12000 bytes, is cut to the 10382 that fit before
    // its NUL.
    EXPECT_EQ(p.exOffset, MAX_UDPBUF - 6001);
    EXPECT_EQ(strlen(p.msgBuf), size_t(p.exOffset - 1));
    EXPECT_EQ(std::string(p.msgBuf + p.exOffset), ext);
}

TEST(ResolvePacket, FullSizePacketIsNotReadWhole) {
    // A packet built at the full 16384 bytes loses its last byte on the way in.
    std::string text(20000, 'x');
    std::string wire = Make(Self(), 1, CMD_MESSAGE, text.c_str(), "ext");
    ASSERT_EQ(wire.size(), size_t(MAX_UDPBUF));
    Packet p;
    ASSERT_TRUE(Resolve(wire, &p)); // Resolve clamps to what a receiver reads
    // The lost byte is the extension's NUL. The extension is still complete, because the end of
    // the datagram ends it too.
    EXPECT_STREQ(p.msgBuf + p.exOffset, "ext");
}

TEST(CrConversion, StripAndAdd) {
    char out[16];
    // The result is the length without the NUL, and the size argument includes it: with a size of
    // 4, three characters remain.
    EXPECT_EQ(StripCr("a\r\nb\r", out, sizeof(out)), 3);
    EXPECT_STREQ(out, "a\nb");
    EXPECT_EQ(StripCr("abcdef", out, 4), 3);
    EXPECT_STREQ(out, "abc");

    EXPECT_EQ(AddCr("a\nb", out, sizeof(out)), 4);
    EXPECT_STREQ(out, "a\r\nb");
    EXPECT_EQ(AddCr("ab\n", out, 4), 3); // the CR fits, its LF does not
    EXPECT_STREQ(out, "ab\r");
    strcpy(out, "x\ny\n");
    // Source and target are the same buffer and the text grows from 4 to 6 bytes, so a plain
    // forward copy would overwrite characters before reading them.
    EXPECT_EQ(AddCr(out, out, sizeof(out)), 6); // in place
    EXPECT_STREQ(out, "x\r\ny\r\n");
}

// A separator at the start of a token is kept as part of it, so "a::b" gives "a" and then ":b",
// not an empty field. The position lives in pos, and passing nullptr continues from there. The
// text is written to, hence the arrays.
TEST(SplitToken, SkipsEmptyFieldsIntoTheToken) {
    char text[] = "a::b";
    char *pos = nullptr;
    EXPECT_STREQ(split_token(text, ':', &pos), "a");
    EXPECT_STREQ(split_token(nullptr, ':', &pos), ":b");
    EXPECT_EQ(split_token(nullptr, ':', &pos), nullptr);

    char empty[] = "";
    EXPECT_EQ(split_token(empty, ':', &pos), nullptr);

    char rest[] = "x y z";
    EXPECT_STREQ(split_token(rest, ' ', &pos), "x");
    // With 0 as the separator the rest of the text comes back as one token, blanks included.
    EXPECT_STREQ(split_token(nullptr, 0, &pos), "y z");
    // The final NUL at index 5 counts as the separator found, so pos ends at 6, one past the
    // array.
    EXPECT_EQ(pos, rest + sizeof(rest));
}

// Leading blanks and a sign are accepted and reading stops at the first character that is not a
// digit. No digits give 0, and values beyond either end of the 32-bit range stick to that end.
TEST(ParseWireNumber, AsAtolWithSaturation) {
    struct {
        const char *text;
        int value;
    } cases[] = {{"42", 42},
                 {"  -7x", -7},
                 {"+3", 3},
                 {"", 0},
                 {"abc", 0},
                 {"2147483647", INT32_MAX},
                 {"2147483648", INT32_MAX},
                 {"-2147483648", INT32_MIN},
                 {"-99999999999", INT32_MIN}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseWireNumber(c.text), c.value) << c.text;
}

TEST(Payloads, VersionAbsenceAndEntryTexts) {
    char out[300];
    MakeVersionReply(out, sizeof(out));
    EXPECT_STREQ(out, "Win32 ed. Ver2.01");

    MakeAbsenceReply(out, sizeof(out), false, "gone");
    // When not absent, the given text is ignored and a fixed reply is sent.
    EXPECT_EQ(std::string(out), "\xB7\xC7\xC0\xEB\xBF\xAA\xC4\xA3\xCA\xBD"); // 非离开模式
    MakeAbsenceReply(out, sizeof(out), true, "gone");
    EXPECT_STREQ(out, "gone");

    struct {
        const char *nick, *user;
        bool absent;
        const char *head, *text;
    } cases[] = {
        {"Li", "li", false, "Out", "Li"},     {"", "li", false, "", "li"},
        {"Li", "li", true, "Out", "Li[Out]"}, {"Li", "li", true, "", "Li"},
        {"", "li", true, "Out", "li[Out]"},
    };
    for (const auto &c : cases) {
        // An empty nickname falls back to the user name. The head is added in brackets only when
        // absent and not empty, so "Li" with "Out" gives "Li[Out]".
        MakeEntryText(out, sizeof(out), c.nick, c.user, c.absent, c.head);
        EXPECT_STREQ(out, c.text);
    }
}

namespace {
ListRow Row(const char *user, const char *host, std::uint32_t status, const char *ip, int port,
            const char *nick, const char *group) {
    ListRow row;
    strcpy(row.addr.userName, user);
    strcpy(row.addr.hostName, host);
    row.status = status;
    row.addr.addr = ParseDottedAddr(ip);
    // The port is stored in network order, which is why 2425 shows up as 30985 in the expected
    // slice.
    row.addr.portNo = PortToNet(port);
    strcpy(row.nickName, nick);
    strcpy(row.groupName, group);
    return row;
}
} // namespace

TEST(ListSlice, ThreeRowsFromZero) {
    std::vector<ListRow> rows = {
        Row("a", "pc1", 0x200001, "10.0.0.1", 2425, "Al", "dev"),
        Row("b", "pc2", 0x100, "10.0.0.2", 2426, "", ""),
        Row("c", "pc3", 0x80000000, "10.0.0.3", 2425, "Cy", ""),
    };
    char buf[MAX_LISTBUF];
    int next = -1;
    int n = MakeListSlice(
        buf, 0, 3, [&](int i, ListRow *row) { *row = rows[size_t(i)]; }, &next);
    EXPECT_EQ(n, 3);
    // 0 means that no rows are left; otherwise it is the index from which the next slice starts.
    EXPECT_EQ(next, 0);
    // The slice opens with the next index and the row count, each five characters wide. Seven
    // fields follow for each row, all ended by \a. An empty nickname or group is sent as \b and
    // read back as an empty string; status goes out as a signed decimal.
    EXPECT_EQ(std::string(buf), "    0\a    3\a"
                                "a\apc1\a2097153\a10.0.0.1\a30985\aAl\adev\a"
                                "b\apc2\a256\a10.0.0.2\a31241\a\b\a\b\a"
                                "c\apc3\a-2147483648\a10.0.0.3\a30985\aCy\a\b\a");

    int announced = -1;
    std::vector<ListRow> got;
    EXPECT_EQ(ResolveListSlice(buf, &next, &announced, [&](const ListRow &r) { got.push_back(r); }),
              3);
    // The count comes from the header, while the return value is the number of rows actually
    // handed to the callback.
    EXPECT_EQ(announced, 3);
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_STREQ(got[i].addr.userName, rows[i].addr.userName);
        EXPECT_STREQ(got[i].addr.hostName, rows[i].addr.hostName);
        EXPECT_EQ(got[i].status, rows[i].status);
        EXPECT_EQ(got[i].addr.addr, rows[i].addr.addr);
        EXPECT_EQ(got[i].addr.portNo, rows[i].addr.portNo);
        EXPECT_STREQ(got[i].nickName, rows[i].nickName);
        EXPECT_STREQ(got[i].groupName, rows[i].groupName);
    }
}

TEST(ListSlice, StartPastTheEndAndFullBuffer) {
    char buf[MAX_LISTBUF];
    int next = -1;
    auto fill = [](int i, ListRow *row) {
        *row = Row("user", "host", 1, "10.0.0.1", 2425, "nick", "group");
        // Numbering with 48 digits gives all rows the same length, which the size arithmetic below
        // depends on.
        snprintf(row->addr.userName, MAX_NAMEBUF, "%048d", i);
    };
    // A start index beyond the count is no error: the slice is a bare header with zero rows.
    EXPECT_EQ(MakeListSlice(buf, 5, 3, fill, &next), 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(std::string(buf), "    0\a    0\a");

    int n = MakeListSlice(buf, 0, 1000, fill, &next);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 1000);
    // The first row that did not fit has index n, so the next request starts there.
    EXPECT_EQ(next, n);
    // Every row is as long as the others: the slice stops only when one more row would
    // bring it within 80 bytes of the limit.
    size_t row = (strlen(buf) - 12) / size_t(n);
    EXPECT_EQ(strlen(buf), 12 + row * size_t(n));
    EXPECT_LT(strlen(buf) + 80, size_t(MAX_LISTBUF));
    // One more row would have broken the 80-byte margin, so the slice did not stop too early.
    EXPECT_GE(strlen(buf) + row + 80, size_t(MAX_LISTBUF));
}

TEST(ListSlice, BrokenSlices) {
    int next = 0, announced = 0;
    auto none = [](const ListRow &) {};
    char noHeader[] = "";
    // -1 means the header is incomplete, which differs from a valid slice holding 0 rows.
    EXPECT_EQ(ResolveListSlice(noHeader, &next, &announced, none), -1);
    char halfHeader[] = "    5\a";
    EXPECT_EQ(ResolveListSlice(halfHeader, &next, &announced, none), -1);
    // A second row cut short is not taken.
    char cut[] = "    0\a    2\aa\ah\a1\a10.0.0.1\a30985\an\ag\ab\ah2\a1\a";
    // The second row ends after its status, so one row is delivered although the header announced
    // two. A caller has to compare both numbers to notice the loss.
    EXPECT_EQ(ResolveListSlice(cut, &next, &announced, none), 1);
    EXPECT_EQ(announced, 2);
}
