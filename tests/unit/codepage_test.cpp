// Wire text <-> UTF-8: fixed byte strings, damaged input, and the round trip of every
// Unicode character and every valid wire character.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

std::string Utf8Of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

struct Pair {
    const char *utf8;
    std::string wire;
};

TEST(Codepage, ConvertsFixedByteStringsBothWays) {
    const Pair cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"中文", "\xD6\xD0\xCE\xC4"},
        {"提示", "\xCC\xE1\xCA\xBE"},
        {"€", "\xA2\xE3"},
        {"😀", "\x94\x39\xFC\x36"},
        // The 2005 edition swapped these two, as OpenJDK 17 has them (below); the 2000
        // edition, which Python's own codec still follows, had U+1E3F at 81 35 F4 37.
        {"\u1E3F", "\xA8\xBC"},
        {"\uE7C7", "\x81\x35\xF4\x37"},
    };
    for (const Pair &c : cases) {
        EXPECT_EQ(Utf8ToWire(c.utf8), c.wire) << c.utf8;
        EXPECT_EQ(WireToUtf8(c.wire), c.utf8) << c.utf8;
    }
    EXPECT_EQ(WireToUtf8(std::string("x\0y", 3)), std::string("x\0y", 3));

    // The codes the 2022 edition moved: a two-byte code now carries a standard character,
    // and the private-use character it carried before takes that character's four-byte
    // code. Taken from the edition's table as OpenJDK 17 implements it with tables of its
    // own, not iconv's (new String(bytes, "GB18030"), String.getBytes("GB18030")).
    struct Moved {
        const char *twoByte, *now, *privateUse, *fourByte;
    } moved[] = {
        {"\xA6\xD9", "\uFE10", "\uE78D", "\x84\x31\x82\x36"},
        {"\xA6\xDA", "\uFE12", "\uE78E", "\x84\x31\x82\x38"},
        {"\xA6\xDB", "\uFE11", "\uE78F", "\x84\x31\x82\x37"},
        {"\xA6\xDC", "\uFE13", "\uE790", "\x84\x31\x82\x39"},
        {"\xA6\xDD", "\uFE14", "\uE791", "\x84\x31\x83\x30"},
        {"\xA6\xDE", "\uFE15", "\uE792", "\x84\x31\x83\x31"},
        {"\xA6\xDF", "\uFE16", "\uE793", "\x84\x31\x83\x32"},
        {"\xA6\xEC", "\uFE17", "\uE794", "\x84\x31\x83\x33"},
        {"\xA6\xED", "\uFE18", "\uE795", "\x84\x31\x83\x34"},
        {"\xA6\xF3", "\uFE19", "\uE796", "\x84\x31\x83\x35"},
        {"\xFE\x59", "\u9FB4", "\uE81E", "\x82\x35\x90\x37"},
        {"\xFE\x61", "\u9FB5", "\uE826", "\x82\x35\x90\x38"},
        {"\xFE\x66", "\u9FB6", "\uE82B", "\x82\x35\x90\x39"},
        {"\xFE\x67", "\u9FB7", "\uE82C", "\x82\x35\x91\x30"},
        {"\xFE\x6D", "\u9FB8", "\uE832", "\x82\x35\x91\x31"},
        {"\xFE\x7E", "\u9FB9", "\uE843", "\x82\x35\x91\x32"},
        {"\xFE\x90", "\u9FBA", "\uE854", "\x82\x35\x91\x33"},
        {"\xFE\xA0", "\u9FBB", "\uE864", "\x82\x35\x91\x34"},
        // The edition leaves these six in the private-use area; iconv gives them their
        // standard characters and we follow it, so the private-use characters take the
        // four-byte codes the edition gives those characters.
        {"\xFE\x51", "\U00020087", "\uE816", "\x95\x32\x90\x31"},
        {"\xFE\x52", "\U00020089", "\uE817", "\x95\x32\x90\x33"},
        {"\xFE\x53", "\U000200CC", "\uE818", "\x95\x32\x97\x30"},
        {"\xFE\x6C", "\U000215D7", "\uE831", "\x95\x36\xB9\x37"},
        {"\xFE\x76", "\U0002298F", "\uE83B", "\x96\x30\xBA\x35"},
        {"\xFE\x91", "\U000241FE", "\uE855", "\x96\x35\xB6\x30"},
    };
    for (const Moved &m : moved) {
        EXPECT_EQ(WireToUtf8(m.twoByte), m.now) << m.now;
        EXPECT_EQ(Utf8ToWire(m.now), m.twoByte) << m.now;
        EXPECT_EQ(WireToUtf8(m.fourByte), m.privateUse) << m.privateUse;
        EXPECT_EQ(Utf8ToWire(m.privateUse), m.fourByte) << m.privateUse;
    }
}

TEST(Codepage, UndecodableInputIsReplacedPerByte) {
    const std::string FFFD = "\xEF\xBF\xBD";
    const Pair wireCases[] = {
        {"", "\x80"},                     // not a character in GB18030
        {"", "\xFF"},                     // never a lead byte
        {"", "\xD6"},                     // lead byte cut off at the end
        {"", "\x81\x30"},                 // four-byte code cut off
        {"", std::string("\xD6\x00", 2)}, // trail byte that cannot be one
    };
    const std::string expected[] = {FFFD, FFFD, FFFD, FFFD + "0", FFFD + std::string("\0", 1)};
    for (size_t i = 0; i < std::size(wireCases); i++)
        EXPECT_EQ(WireToUtf8(wireCases[i].wire), expected[i]) << i;
    EXPECT_EQ(WireToUtf8("a\x80\xD6\xD0"), "a" + FFFD + "中");

    const Pair utf8Cases[] = {
        {"\xC3", "?"},                     // cut-off sequence
        {"\xED\xA0\x80", "???"},           // an encoded surrogate
        {"\xC0\xAF", "??"},                // over-long form
        {"\xF8\x88\x80\x80\x80", "?????"}, // beyond Unicode
        {"a\xFF"
         "中",
         "a?\xD6\xD0"},
    };
    for (const Pair &c : utf8Cases)
        EXPECT_EQ(Utf8ToWire(c.utf8), c.wire);
}

TEST(Codepage, EveryUnicodeCharacterSurvivesTheRoundTrip) {
    std::string all;
    for (char32_t cp = 1; cp < 0x110000; cp++)
        if (cp < 0xD800 || cp > 0xDFFF)
            all += Utf8Of(cp);
    std::string wire = Utf8ToWire(all);
    EXPECT_EQ(std::count(wire.begin(), wire.end(), '?'), 1); // only U+003F itself
    ASSERT_EQ(WireToUtf8(wire), all);
    // Character by character too, so that a failure names the character.
    for (char32_t cp : {char32_t(0xE78D), char32_t(0xE864), char32_t(0x20087), char32_t(0x9FB4),
                        char32_t(0xFE10), char32_t(0x10FFFF), char32_t(0xFFFF)})
        EXPECT_EQ(WireToUtf8(Utf8ToWire(Utf8Of(cp))), Utf8Of(cp)) << std::hex << unsigned(cp);
}

TEST(Codepage, EveryValidWireCharacterSurvivesTheRoundTrip) {
    auto check = [](const std::string &wire) {
        bool invalid = false;
        std::string utf8;
        DecodeWire(
            wire, [&](std::string_view s) { utf8 += s; }, [&](unsigned char) { invalid = true; });
        if (!invalid) {
            EXPECT_EQ(Utf8ToWire(utf8), wire)
                << std::hex << unsigned(uint8_t(wire[0])) << unsigned(uint8_t(wire[1]));
        }
        return !invalid;
    };
    int valid = 0;
    for (int a = 0x81; a <= 0xFE; a++) {
        for (int b = 0x40; b <= 0xFE; b++)
            valid += check({char(a), char(b)});
        for (int b = 0x30; b <= 0x39; b++)
            for (int c = 0x81; c <= 0xFE; c++)
                for (int d = 0x30; d <= 0x39; d++)
                    valid += check({char(a), char(b), char(c), char(d)});
    }
    // 23940 two-byte codes, 39420 four-byte BMP codes and 1048576 supplementary ones.
    EXPECT_EQ(valid, 23940 + 39420 + 1048576);
}

TEST(Codepage, ThreadsConvertAtTheSameTime) {
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "传送文件夹 folder 😀 ";
    std::string wire = Utf8ToWire(text);
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; i++)
                ok[size_t(t)] += Utf8ToWire(text) == wire && WireToUtf8(wire) == text;
        });
    for (auto &th : threads)
        th.join();
    for (int n : ok)
        EXPECT_EQ(n, 200);
}

} // namespace
