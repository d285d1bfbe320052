// Bounded copies, version text, placement, size texts, hexadecimal and time texts.
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "util/hexutil.h"
#include "util/textutil.h"
#include "util/timetext.h"

namespace {

TEST(CopyBounded, CutsAndAlwaysTerminatesWithinSize) {
    struct Case {
        const char *src;
        int size;
        const char *expected; // null: destination untouched
    } cases[] = {
        {"abc", 10, "abc"}, {"abc", 4, "abc"},   {"abcd", 4, "abc"},   {"abc", 1, ""},
        {"", 5, ""},        {"abc", 0, nullptr}, {"abc", -1, nullptr},
    };
    for (const Case &c : cases) {
        char buf[16];
        // The filler makes each byte that was not written recognisable, both for sizes that must
        // leave the buffer alone and for the byte after the end.
        memset(buf, 'X', sizeof(buf));
        EXPECT_EQ(CopyBounded(buf, c.src, c.size), buf);
        if (!c.expected) {
            EXPECT_EQ(buf[0], 'X') << c.size;
            continue;
        }
        EXPECT_STREQ(buf, c.expected) << c.src << " " << c.size;
        // The size counts the terminator: with size 4, "abcd" fills bytes 0 to 3 as "abc" and its
        // zero, and byte 4 must still be X. The largest size here is 10, so this index stays
        // inside the 16 bytes.
        EXPECT_EQ(buf[c.size], 'X') << "wrote past size " << c.size;
    }
}

TEST(TextUtil, VersionTextAndPlacement) {
    EXPECT_STREQ(GetVersionText(), "Ver2.01");
    WINPOS wp;
    // The placement takes the left top corner as it is and turns the far edges into extents: 110 -
    // 10 gives 100 and 70 - 20 gives 50.
    RectToPlacement(RECT{10, 20, 110, 70}, &wp);
    EXPECT_EQ(wp.x, 10);
    EXPECT_EQ(wp.y, 20);
    EXPECT_EQ(wp.cx, 100);
    EXPECT_EQ(wp.cy, 50);
    // A rectangle with its right edge left of its left edge is not clamped: -10 - -5 stays -5.
    RectToPlacement(RECT{-5, -5, -10, 0}, &wp);
    EXPECT_EQ(wp.cx, -5);
    EXPECT_EQ(wp.cy, 5);
}

// The unit changes at 1048576 bytes. Below that a started kilobyte counts as a whole one, so 1025
// gives 2KB. From there on the tenth is cut, so 1572863, just under one and a half megabytes,
// gives 1.4MB. MST_MBINT drops the tenth and MST_SPACE puts a blank before the unit. Large
// negative sizes stay in kilobytes because they are below the limit too.
TEST(MakeSizeText, KilobytesRoundUpMegabytesTruncate) {
    struct Case {
        int64_t size;
        int flags;
        const char *expected;
    } cases[] = {
        {0, 0, "0KB"},
        {1, 0, "1KB"},
        {1024, 0, "1KB"},
        {1025, 0, "2KB"},
        {1048575, 0, "1024KB"},
        {1048576, 0, "1.0MB"},
        {1048576, MST_MBINT, "1MB"},
        {1048576, MST_SPACE, "1.0 MB"},
        {1048576, MST_SPACE | MST_MBINT, "1 MB"},
        {1572864, 0, "1.5MB"},
        {1572863, 0, "1.4MB"},
        {2097151, MST_MBINT, "1MB"},
        {1000, MST_SPACE, "1 KB"},
        {-1, 0, "1KB"},
        {-2048, 0, "-2KB"},
        {INT64_MAX, 0, "8796093022207.9MB"},
        {INT64_MIN, MST_SPACE, "-9007199254740992 KB"},
    };
    for (const Case &c : cases) {
        char buf[MAX_SIZETEXT];
        int len = MakeSizeText(buf, c.size, c.flags);
        EXPECT_STREQ(buf, c.expected) << c.size;
        // The returned length leaves out the terminator, as strlen does.
        EXPECT_EQ(len, int(strlen(c.expected)));
    }
}

TEST(Hex, BytesToTextBothOrders) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x5F};
    char out[8];
    BytesToHex(bytes, 2, out);
    EXPECT_STREQ(out, "00AB");
    // Reversing swaps whole bytes and keeps the two digits of a byte in order: 00 AB becomes AB00,
    // not BA00.
    BytesToHexReversed(bytes, 2, out);
    EXPECT_STREQ(out, "AB00");
    BytesToHex(bytes, 3, out);
    EXPECT_STREQ(out, "00AB5F");
    // Old digits are overwritten first, so the empty text below proves that a count of zero still
    // writes the terminator.
    memset(out, 'X', sizeof(out));
    BytesToHex(bytes, 0, out);
    EXPECT_STREQ(out, "");
    BytesToHexReversed(bytes, -3, out);
    EXPECT_STREQ(out, "");
}

// The reversed form takes digit pairs from the end of the text. With a maximum of 2, "abcdef"
// therefore gives AB CD forwards but EF CD reversed.
TEST(Hex, TextToBytesBothOrders) {
    struct Case {
        const char *text;
        bool reversed;
        int max;
        std::string expected;
    } cases[] = {
        {"00AB", false, 8, std::string("\x00\xAB", 2)},
        {"00AB", true, 8, std::string("\xAB\x00", 2)},
        {"ABC", false, 8, "\xAB"},        // final unpaired digit ignored
        {"ABC", true, 8, "\xBC"},         // with an odd length the first digit is ignored
        {"abcdef", false, 2, "\xAB\xCD"}, // stops at the maximum
        {"abcdef", true, 2, "\xEF\xCD"},
        {"", false, 8, ""},
        {"A", true, 8, ""},
        {"zz", false, 8, "\x53"}, // letters past F: 35 * 16 + 35 = 0x253, kept to 8 bits
        {"--", false, 8, std::string("\x00", 1)},
    };
    for (const Case &c : cases) {
        unsigned char out[8];
        // Starting at -1 keeps a call that sets no count from looking like one that found zero
        // bytes.
        int count = -1;
        bool ok = c.reversed ? HexToBytesReversed(c.text, out, c.max, &count)
                             : HexToBytes(c.text, out, c.max, &count);
        EXPECT_TRUE(ok);
        // The comparison goes by length, because a converted 00 byte would end a C string early.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(count)), c.expected)
            << c.text << (c.reversed ? " reversed" : "");
    }
}

// Each digit moves the earlier ones up by four bits and other characters are passed over.
// Seventeen digits thus push the first one out of the 64 bits.
TEST(Hex, TextToInt64SkipsNonDigits) {
    struct Case {
        const char *text;
        uint64_t expected;
    } cases[] = {
        {"1a-2B", 0x1A2B},
        {"", 0},
        {"xyz", 0},
        {"FFFFFFFFFFFFFFFF", UINT64_MAX},
        {"123456789abcdef01", 0x23456789ABCDEF01}, // digits shifted out are lost
        {":5f:", 0x5F},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToInt64(c.text), c.expected) << c.text;
}

TEST(MakeTimeText, FormatsLikeTheLogLine) {
    struct Case {
        // The fields run second, minute, hour, day, month from 0, years since 1900, weekday from
        // Sunday as 0. So 9, 8, 7, 5, 11, 124, 4 is Thursday, December 5, 2024 at 07:08:09.
        std::tm t;
        const char *expected;
    } cases[] = {
        {{0, 0, 0, 1, 0, 1099, 1, 0, 0, 0, nullptr}, "Mon Jan 01 00:00:00 2999"},
        {{9, 8, 7, 5, 11, 124, 4, 0, 0, 0, nullptr}, "Thu Dec 05 07:08:09 2024"},
        {{59, 59, 23, 31, 6, 70, 6, 0, 0, 0, nullptr}, "Sat Jul 31 23:59:59 1970"},
        // A hand-made time out of range neither reads past the name tables nor the buffer.
        {{0, 0, 0, 1, 12, 100, 7, 0, 0, 0, nullptr}, "??? ??? 01 00:00:00 2000"},
        {{0, 0, 0, 100000, 0, 100, 0, 0, 0, 0, nullptr}, "Sun Jan 100000 00:00:00 "},
    };
    // The text holds at most 24 characters, the length of a normal time. The six-digit day in the
    // last case uses up the room of the year, which is cut off.
    for (const Case &c : cases)
        EXPECT_STREQ(MakeTimeText(&c.t), c.expected);
    // Without an argument the current time is used, so just the length and two fixed positions can
    // be checked.
    std::string now = MakeTimeText();
    EXPECT_EQ(now.size(), 24u);
    EXPECT_EQ(now[3], ' ');
    EXPECT_EQ(now[13], ':');
}

} // namespace
