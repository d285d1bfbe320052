// The settings file format: exact bytes written, hand-edited and damaged files, files in
// another code page, limits, and the round trip of arbitrary wire text.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/regstore.h"
#include "platform/codepage.h"

namespace {

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up as
// failed expectations in the tests.
std::string ReadFixture(const char *name) {
    std::ifstream in(std::string(QUILL_TEST_DATA) + "/regist/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

RegValue Str(std::string name, std::string text) {
    RegValue v;
    v.name = std::move(name);
    v.text = std::move(text);
    return v;
}

RegValue Dword(std::string name, uint32_t n) {
    RegValue v;
    v.name = std::move(name);
    v.type = REG_DWORD;
    v.dword = n;
    return v;
}

// "name=text" lines of a key's values, for compact expectations.
std::string Dump(const RegKey &key) {
    // Order counts in the result. The default value has an empty name, so it appears as
    // "=Ver2.01;", and numbers are given in unsigned decimal.
    std::string out;
    for (const RegValue &v : key.Values())
        out += v.name + "=" + (v.type == REG_DWORD ? std::to_string(v.dword) : v.text) + ";";
    return out;
}

TEST(RegStore, WritesTheDocumentedFormatByteForByte) {
    RegKey root("Tessaly");
    root.SetValue(Str("", "Ver2.01"));
    root.SetValue(Dword("NoBeep", 0));
    root.SetValue(Str("NickNameStr", Utf8ToWire("李")));
    // Characters of the wire code page become UTF-8; the loose byte 80 and the control characters
    // become \x with two digits, so the tab is \x09. Backslash and quote get a backslash in front.
    root.SetValue(Str("Esc", "a\\b\"c\x80\x01\td"));
    // HostInfo has no values but still gets its own section, ahead of the key below it. 50 is
    // written as hex 32.
    root.Create("HostInfo")->Create("li:PC7")->SetValue(Dword("Priority", 50));
    // Section names use percent signs where values use \x: "%" becomes %25 and the byte 80 becomes
    // %80.
    root.Create(Utf8ToWire("分组%") + "\x80")->SetValue(Dword("\x7F", 0xFFFFFFFF));
    EXPECT_EQ(FormatRegText(root), "REGEDIT4\n"
                                   "\n"
                                   "[Tessaly]\n"
                                   "@=\"Ver2.01\"\n"
                                   "\"NoBeep\"=dword:00000000\n"
                                   "\"NickNameStr\"=\"李\"\n"
                                   "\"Esc\"=\"a\\\\b\\\"c\\x80\\x01\\x09d\"\n"
                                   "\n"
                                   "[Tessaly\\HostInfo]\n"
                                   "\n"
                                   "[Tessaly\\HostInfo\\li:PC7]\n"
                                   "\"Priority\"=dword:00000032\n"
                                   "\n"
                                   "[Tessaly\\分组%25%80]\n"
                                   "\"\\x7F\"=dword:ffffffff\n");
}

TEST(RegStore, ReadsAHandEditedFile) {
    auto root = ParseRegText(ReadFixture("handedited.reg"), "Tessaly");
    // Raw is split into two literals because C++ would read the b after \x80 as another hex digit.
    EXPECT_EQ(Dump(*root), "=Ver2.01;NickNameStr=" + Utf8ToWire("李四") +
                               ";NoBeep=2;LogFile=C:\\temp\\quill.log;Quote=say \"hi\" \\ back;"
                               "Raw=a\x80"
                               "bA;");
    // Sections in any case and order meet in one key; intermediate keys come first.
    ASSERT_EQ(root->KeyCount(), 3u);
    const RegKey &host = root->KeyAt(0);
    EXPECT_EQ(host.Name(), "HostInfo");
    EXPECT_EQ(Dump(host), "Count=4294967295;");
    EXPECT_EQ(Dump(host.KeyAt(0)), "Priority=50;");
    const RegKey *send = root->Find("fonts")->Find("SENDEDIT");
    ASSERT_NE(send, nullptr);
    // 4294967284 is 2^32 - 12: a height of -12 held in an unsigned number.
    EXPECT_EQ(Dump(*send), "Height=4294967284;Name=" + Utf8ToWire("文泉驿微米黑") + ";");
    EXPECT_EQ(root->KeyAt(2).Name(), "Per%cent\x80");
    EXPECT_EQ(Dump(root->KeyAt(2)), "=42;");
}

TEST(RegStore, LoadsWhatItCanOfADamagedFile) {
    auto root = ParseRegText(ReadFixture("damaged.reg"), "Tessaly");
    EXPECT_EQ(Dump(*root), "Good1=kept;");
    ASSERT_EQ(root->KeyCount(), 1u);
    EXPECT_EQ(root->KeyAt(0).Name(), "Sub");
    EXPECT_EQ(Dump(root->KeyAt(0)), "Good2=7;Good3=after binary junk;");
    // Every truncation of a good file loads without harm and takes the line it cuts either
    // whole or not at all; only a cut number is still a (smaller) number.
    std::string good = ReadFixture("handedited.reg");
    auto load = [&](size_t len) {
        return FormatRegText(*ParseRegText(std::string_view(good).substr(0, len), "Tessaly"));
    };
    for (size_t len = 0; len <= good.size(); len++) {
        // lineStart and lineEnd enclose the line the cut falls in: "ab\ncd" cut at 4 gives 3 and
        // 5. A cut just behind a newline leaves an empty piece, and min turns a missing newline
        // into the end of the text.
        size_t lineStart = len == 0 ? 0 : good.rfind('\n', len - 1) + 1; // npos + 1 is 0
        size_t lineEnd = std::min(good.find('\n', len), good.size());
        std::string cut = good.substr(lineStart, len - lineStart);
        // Lower case lets the search below find DWORD in capitals too. The lambda takes unsigned
        // char because tolower is not defined for negative values other than EOF.
        std::transform(cut.begin(), cut.end(), cut.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // dword:32 cut to dword:3 loads as 3, which matches neither the text before the line nor
        // the text with it.
        if (cut.find("=dword:") != std::string::npos)
            continue;
        std::string got = load(len);
        EXPECT_TRUE(got == load(lineStart) || got == load(lineEnd)) << "cut at " << len;
    }
}

TEST(RegStore, TakesBytesOfAFileInTheWireCodePageAsTheyAre) {
    auto root = ParseRegText(ReadFixture("gbk.reg"), "Tessaly");
    // C0 EE CB C4 is 李四 in the wire code page, which is how text is held in memory, so these bytes
    // need no conversion on loading.
    EXPECT_EQ(Dump(*root), "NickNameStr=\xC0\xEE\xCB\xC4;GroupNameStr=\xBF\xAA\xB7\xA2\xB2\xBF;");
    ASSERT_EQ(root->KeyCount(), 1u);
    EXPECT_EQ(root->KeyAt(0).Name(), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(Dump(root->KeyAt(0)), "Mixed=\xC0\xEE-\xD6\xD0;");
    // Written back it becomes proper UTF-8.
    EXPECT_NE(FormatRegText(*root).find("\"NickNameStr\"=\"李四\""), std::string::npos);
}

TEST(RegStore, SkipsWhatExceedsTheLimits) {
    std::string key255(MAX_REG_KEYNAME, 'k'), key256(MAX_REG_KEYNAME + 1, 'k');
    std::string name16383(MAX_REG_VALUENAME, 'n'), name16384(MAX_REG_VALUENAME + 1, 'n');
    std::string deep = "Tessaly";
    // The root is the first part and the loop adds MAX_REG_SECTIONDEPTH - 1 more, so the path has
    // exactly the allowed number.
    for (size_t i = 1; i < MAX_REG_SECTIONDEPTH; i++)
        deep += "\\d";
    std::string text = "[Tessaly]\n"
                       "\"" +
                       name16383 +
                       "\"=dword:1\n"
                       "\"" +
                       name16384 +
                       "\"=dword:2\n"
                       "\"Big\"=\"" +
                       std::string(MAX_REG_DATA, 'x') +
                       "\"\n"
                       "\"Bigger\"=\"" +
                       std::string(MAX_REG_DATA + 1, 'x') +
                       "\"\n"
                       "[Tessaly\\" +
                       key255 +
                       "]\n"
                       "[Tessaly\\" +
                       key256 +
                       "]\n"
                       "[" +
                       deep +
                       "]\n"
                       "\"Deepest\"=dword:3\n"
                       "[" +
                       deep +
                       "\\tooDeep]\n"
                       "\"TooDeep\"=dword:4\n";
    auto root = ParseRegText(text, "Tessaly");
    // The overlong name and the overlong data cost just their own lines: "Big", which stands
    // between them, still loads.
    ASSERT_EQ(root->Values().size(), 2u);
    EXPECT_EQ(root->Values()[0].name, name16383);
    EXPECT_EQ(root->Values()[1].name, "Big");
    ASSERT_EQ(root->KeyCount(), 2u);
    EXPECT_EQ(root->KeyAt(0).Name(), key255);
    const RegKey *k = &root->KeyAt(1);
    // KeyAt(1) is already the second part of the path, so the loop starts at depth 2 to end at the
    // deepest key.
    for (size_t depth = 2; depth < MAX_REG_SECTIONDEPTH; depth++)
        k = &k->KeyAt(0);
    // A value under a refused section must not fall into the section before it, or TooDeep would
    // show up here.
    EXPECT_EQ(Dump(*k), "Deepest=3;");
    EXPECT_EQ(k->KeyCount(), 0u);
}

TEST(RegStore, ArbitraryWireTextSurvivesTheFile) {
    std::mt19937 rng(2425);
    auto randomText = [&](size_t maxLen) {
        std::string s(rng() % maxLen + 1, ' ');
        for (char &c : s) {
            // About one draw in four comes from nine characters that the format treats specially,
            // which a plain random byte would seldom hit. Zero bytes are drawn again. Lengths
            // start at 1, so empty names are not tried.
            do
                c = char(rng() % 4 ? rng() % 256 : "\\\"%[]@=\r\n"[rng() % 9]);
            while (c == 0);
        }
        return s;
    };
    RegKey root("Tessaly");
    for (int i = 0; i < 300; i++) {
        RegKey *key = root.Create(randomText(20));
        key->SetValue(Str(randomText(20), randomText(60)));
        key->SetValue(Dword(randomText(8), uint32_t(rng())));
    }
    std::string text = FormatRegText(root);
    auto back = ParseRegText(text, "Tessaly");
    EXPECT_EQ(FormatRegText(*back), text);
    // Equal text alone is not enough: something dropped by the writer would be missing both times,
    // so the keys are compared as well. The count comes from root and not from 300, as two random
    // names may meet in one key.
    ASSERT_EQ(back->KeyCount(), root.KeyCount());
    for (size_t i = 0; i < root.KeyCount(); i++) {
        EXPECT_EQ(back->KeyAt(i).Name(), root.KeyAt(i).Name());
        EXPECT_EQ(back->KeyAt(i).Values(), root.KeyAt(i).Values());
    }
}

TEST(RegStore, NamesIgnoreCaseOfAsciiLettersOnly) {
    EXPECT_EQ(FoldRegName("NickNameStr"), "nicknamestr");
    // 0x95 0x41 and 0x95 0x61 are two different double-byte characters.
    EXPECT_NE(FoldRegName("\x95\x41"), FoldRegName("\x95\x61"));
    RegKey root("Tessaly");
    root.SetValue(Dword("NoBeep", 1));
    root.SetValue(Dword("NOBEEP", 2));
    EXPECT_EQ(Dump(root), "NoBeep=2;"); // replaced in place, first spelling kept
    // Both calls must return the same pointer: Create finds an existing key under another spelling
    // and adds none.
    EXPECT_EQ(root.Create("Fonts"), root.Create("FONTS"));
    EXPECT_TRUE(root.Remove("fonts"));
    EXPECT_EQ(root.KeyCount(), 0u);
}

// A hand-edited file may hold a great many values in one key: each must stay findable
// by any spelling while others are replaced and removed around it.
TEST(RegStore, ManyValuesInOneKeyStayFindable) {
    constexpr int COUNT = 20000;
    std::string text = "REGEDIT4\n\n[Tessaly]\n";
    for (int i = 0; i < COUNT; i++)
        text += "\"V" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
    auto root = ParseRegText(text, "Tessaly");
    ASSERT_EQ(root->Values().size(), size_t(COUNT));

    // Removing the first value moves the later ones forward by one, so anything that finds values
    // by position must follow.
    EXPECT_TRUE(root->RemoveValue("v0"));
    EXPECT_TRUE(root->RemoveValue("V10000"));
    EXPECT_FALSE(root->RemoveValue("v10000"));
    root->SetValue(Dword("v19999", 42)); // replaced in place
    root->SetValue(Dword("Added", 7));   // appended
    // 20000 less two removed plus one added; the replacement changes nothing in the count.
    ASSERT_EQ(root->Values().size(), size_t(COUNT - 1));

    for (int i = 1; i < COUNT; i++) {
        std::string name = "v" + std::to_string(i);
        const RegValue *v = root->FindValue(name);
        if (i == 10000) {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->name, "V" + std::to_string(i)); // first spelling kept
        // V19999 was loaded as 9, so 42 shows that the replacement reached it.
        EXPECT_EQ(v->dword, i == 19999 ? 42u : uint32_t(i % 10)) << name;
    }
    EXPECT_EQ(root->Values().front().name, "V1");
    EXPECT_EQ(root->Values().back().name, "Added");
    EXPECT_EQ(root->FindValue("ADDED")->dword, 7u);
}

} // namespace
