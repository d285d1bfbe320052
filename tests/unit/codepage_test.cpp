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
        {"\xEE\x9E\x8D", "\x84\x31\x82\x36"}, // U+E78D, a code moved by the 2022 tables
        {"\xEE\xA0\x96", "\x95\x32\x90\x31"}, // U+E816, likewise
        {"︐", "\xA6\xD9"},
    };
    for (const Pair &c : cases) {
        EXPECT_EQ(Utf8ToWire(c.utf8), c.wire) << c.utf8;
        EXPECT_EQ(WireToUtf8(c.wire), c.utf8) << c.utf8;
    }
    EXPECT_EQ(WireToUtf8(std::string("x\0y", 3)), std::string("x\0y", 3));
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
