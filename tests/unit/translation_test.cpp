// The English translation covers every Chinese text of the program that a window may
// show: the dialog templates and menus of src/res, the boxes, the pieces of texts built
// at run time. Texts that go to peers or into files stay Chinese and out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

const fs::path SOURCE_DIR = fs::path(QUILL_TEST_DATA) / ".." / ".." / "src";
const fs::path TS_FILE = SOURCE_DIR / "res" / "translations" / "quill_en.ts";

// Whole files and single texts whose Chinese is what peers or files get.
const char *const KEPT_FILES[] = {
    "logmng.cpp",     // the message log
    "cfg.cpp",        // absence defaults: stored, and sent as automatic replies
    "packet.cpp",     // the away reply on the wire
    "histexport.cpp", // an exported conversation, laid out as the log
};
bool IsKeptText(const std::string &text) {
    return text == "无名"                             // the user name sent when the system has none
           || text.find("====") != std::string::npos; // the reply to an undecryptable message
}

// CJK characters, their punctuation and the full-width forms: three-byte sequences from
// U+2E80 on.
bool HasChinese(const std::string &utf8) {
    for (std::size_t i = 0; i + 2 < utf8.size(); i++) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        if ((b(0) & 0xF0) != 0xE0)
            continue;
        unsigned code = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
        if (code >= 0x2E80)
            return true;
    }
    return false;
}

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The window layer looks texts up with "\r\n" as "\n", as the .ts holds them.
std::string AsKey(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// The string literals of a C++ file, adjacent ones joined, comments and character
// literals skipped.
std::vector<std::string> Literals(const std::string &code) {
    std::vector<std::string> found;
    bool joinable = false;
    for (std::size_t i = 0; i < code.size(); i++) {
        char c = code[i];
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
            i = code.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
            i = code.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            i++;
            continue;
        }
        if (c == '\'') {
            for (i++; i < code.size() && code[i] != '\''; i++)
                if (code[i] == '\\')
                    i++;
            joinable = false;
            continue;
        }
        if (c != '"') {
            if (!std::isspace(static_cast<unsigned char>(c)))
                joinable = false;
            continue;
        }
        std::string text;
        for (i++; i < code.size() && code[i] != '"'; i++) {
            if (code[i] != '\\') {
                text += code[i];
                continue;
            }
            char e = code[++i];
            text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        if (joinable)
            found.back() += text;
        else
            found.push_back(text);
        joinable = true;
    }
    return found;
}

std::string Unescape(std::string text) {
    static const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &[entity, plain] : entities)
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
            text.replace(at, std::strlen(entity), plain);
    return text;
}

// Source text -> finished translation.
std::map<std::string, std::string> Translations() {
    std::map<std::string, std::string> table;
    std::string ts = ReadAll(TS_FILE);
    static const std::regex message(
        R"(<source>([^<]*)</source>\s*<translation( type="unfinished")?>([^<]*)</translation>)");
    for (std::sregex_iterator m(ts.begin(), ts.end(), message), end; m != end; ++m)
        if (!(*m)[2].matched && (*m)[3].length() > 0)
            table[Unescape((*m)[1])] = Unescape((*m)[3]);
    return table;
}

// The printf conversions of a text in order ("%d", "%2d", "%s"); "%%" is none.
std::vector<std::string> Conversions(const std::string &text) {
    std::vector<std::string> found;
    static const std::regex conversion(R"(%(%|[-+ #0-9.]*[a-zA-Z]))");
    for (std::sregex_iterator m(text.begin(), text.end(), conversion), end; m != end; ++m)
        if ((*m)[1] != "%")
            found.push_back((*m)[0]);
    return found;
}
} // namespace

TEST(TranslationTest, EveryShownTextHasEnglish) {
    std::map<std::string, std::string> english = Translations();
    ASSERT_FALSE(english.empty()) << TS_FILE;
    for (const auto &entry : fs::recursive_directory_iterator(SOURCE_DIR)) {
        const fs::path &path = entry.path();
        if (path.extension() != ".cpp" && path.extension() != ".h")
            continue;
        std::string name = path.filename().string();
        if (std::find(std::begin(KEPT_FILES), std::end(KEPT_FILES), name) != std::end(KEPT_FILES))
            continue;
        for (const std::string &text : Literals(ReadAll(path)))
            if (HasChinese(text) && !IsKeptText(text) && !english.count(AsKey(text)))
                ADD_FAILURE() << "no English for \"" << text << "\" ("
                              << fs::relative(path, SOURCE_DIR).string() << ")";
    }
}

// A translated format is handed to snprintf with the source's arguments.
TEST(TranslationTest, TranslationsKeepTheFormatConversions) {
    for (const auto &[source, text] : Translations())
        EXPECT_EQ(Conversions(source), Conversions(text)) << source << " -> " << text;
}
