// The attachment list of a message's extension against fixed byte strings, both ways.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/attachlist.h"

namespace {
using namespace std::string_literals;

SharedFile File(const std::string &path, std::uint64_t size, std::uint32_t mtime,
                std::uint32_t attr) {
    SharedFile f;
    f.name = path;
    f.size = size;
    f.mtime = mtime;
    f.attr = attr;
    return f;
}

std::string Encode(std::vector<SharedFile> files, int size = MAX_ATTACHBUF) {
    ShareEntry entry;
    entry.files = std::move(files);
    std::vector<char> buf(size_t(size), 'x');
    EXPECT_TRUE(EncodeAttachments(&entry, buf.data(), size));
    return buf.data();
}

TEST(AttachList, EncodesEachKindOfEntry) {
    struct Case {
        SharedFile file;
        std::string wire;
    } cases[] = {
        {File("/home/li/report.txt", 1234, 0x3f1a2b3c, 1), "0:report.txt:04d2:3f1a2b3c:1:\a"},
        {File("/home/li/empty", 0, 5, 1), "0:empty:00:5:1:\a"},
        {File("/home/li/docs", 0, 0x6500aa00, 2), "0:docs:00:6500aa00:2:\a"},
        {File("/ro.txt", 16, 1, 0x101), "0:ro.txt:010:1:101:\a"},
        // Above 4 GiB the low half keeps its eight digits.
        {File("/big.iso", 0x100000001ull, 7, 1), "0:big.iso:100000001:7:1:\a"},
        {File("/big2", 0x2000abcdefull, 7, 1), "0:big2:2000abcdef:7:1:\a"},
        // A ':' of a name doubles, so that it cannot end the field.
        {File("/d/a:b", 1, 1, 1), "0:a::b:01:1:1:\a"},
        {File("/d/a:", 1, 1, 1), "0:a:::01:1:1:\a"},
        // A leading ':' would join the id field; it goes as the ';' a reader shows.
        {File("/d/:a", 1, 1, 1), "0:;a:01:1:1:\a"},
        {File("/d/\xb1\xa8\xb8\xe6.txt", 3, 2, 1), "0:\xb1\xa8\xb8\xe6.txt:03:2:1:\a"},
        {File("/", 0, 1, 2), "0:(root):00:1:2:\a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode({c.file}), c.wire) << c.file.name;

    EXPECT_EQ(Encode({File("/a", 1, 1, 1), File("/b/", 0, 2, 2), File("/c", 17, 3, 1)}),
              "0:a:01:1:1:\a1:(root):00:2:2:\a2:c:011:3:1:\a");
    EXPECT_EQ(Encode({}), "");

    ShareEntry entry; // listed files are numbered by their position
    entry.files = {File("/a", 1, 1, 1), File("/b", 1, 1, 1)};
    entry.files[0].fileId = entry.files[1].fileId = 7;
    char buf[MAX_ATTACHBUF];
    EncodeAttachments(&entry, buf, sizeof(buf));
    EXPECT_EQ(entry.files[0].fileId, 0);
    EXPECT_EQ(entry.files[1].fileId, 1);
}

TEST(AttachList, StopsWhereTheMarginBegins) {
    // Each piece is 13 bytes; with 1100 bytes the list stops once it passes 76.
    std::vector<SharedFile> files;
    for (int i = 0; i < 9; i++)
        files.push_back(File("/n" + std::to_string(i), 1, 1, 1));
    EXPECT_EQ(Encode(files, 1100), "0:n0:01:1:1:\a1:n1:01:1:1:\a2:n2:01:1:1:\a3:n3:01:1:1:\a"
                                   "4:n4:01:1:1:\a5:n5:01:1:1:\a");
    // The first file is always listed, even in a buffer smaller than the margin.
    EXPECT_EQ(Encode(files, 200), "0:n0:01:1:1:\a");
    // A buffer that cannot hold a whole piece holds nothing rather than half of one.
    EXPECT_EQ(Encode(files, 8), "");
}

struct Decoded {
    int id;
    std::string name;
    std::uint64_t size;
    std::uint32_t mtime, attr;
    bool operator==(const Decoded &) const = default;
};

std::vector<Decoded> Decode(const std::string &text) {
    std::vector<Decoded> out;
    auto list = DecodeAttachments(text.c_str());
    if (list) {
        EXPECT_EQ(list->packetNo, 0);
        EXPECT_FALSE(list->files.empty());
        for (const SharedFile &f : list->files)
            out.push_back({f.fileId, f.name, f.size, f.mtime, f.attr});
    }
    return out;
}

TEST(AttachList, DecodesAndStopsAsTheFormatSays) {
    std::string longName(259, 'n');
    struct Case {
        std::string text;
        std::vector<Decoded> files;
    } cases[] = {
        {"0:report.txt:04d2:3f1a2b3c:1:\a", {{0, "report.txt", 1234, 0x3f1a2b3c, 1}}},
        {"0:report.txt:04d2:3f1a2b3c:1:", {{0, "report.txt", 1234, 0x3f1a2b3c, 1}}},
        {"3:docs:0:ffffffff:2:\a", {{3, "docs", 0, 0xffffffff, 2}}},
        {"0:big:100000001:0:101:\a", {{0, "big", 0x100000001ull, 0, 0x101}}},
        {"0:a.txt:10:5:\a", {{0, "a.txt", 16, 5, 1}}}, // no attribute field: a file
        {"0:a::b:1:1:1:\a", {{0, "a;b", 1, 1, 1}}},
        {"0:a::::b:1:1:1:\a", {{0, "a;;b", 1, 1, 1}}},
        {"0:\xb1\xa8\xb8\xe6:1:1:1:\a", {{0, "\xb1\xa8\xb8\xe6", 1, 1, 1}}},
        // Another kind is skipped; reading goes on.
        {"0:a:1:1:3:\a1:b:2:2:1:\a", {{1, "b", 2, 2, 1}}},
        {"0:a:1:1:102:\a1:b:2:2:2:\a", {{0, "a", 1, 1, 0x102}, {1, "b", 2, 2, 2}}},
        // A malformed piece ends the list; what was read stays.
        {"0:a:1:1:1:\a1:b\a2:c:1:1:1:\a", {{0, "a", 1, 1, 1}}},
        {"0:a:1:1:1:\a1:b:2\a", {{0, "a", 1, 1, 1}}},
        {"0:" + longName + ":1:1:1:\a", {{0, longName, 1, 1, 1}}},
        {"0:a:1:1:1:\a1:" + longName + "n:1:1:1:\a", {{0, "a", 1, 1, 1}}},
        {"0\a1:b:2:2:1:\a", {}},
        {"0:a:1:1:3:\a", {}},
        {"", {}},
        {"\a\a\a", {}},
        // Numbers as the wire reads them: leading garbage ends a hex field early.
        {"x:a:zz:yy:1:\a", {{0, "a", 0, 0, 1}}},
        {"-5:a:1g2:12q:1:\a", {{-5, "a", 0x12, 0x12, 1}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode(c.text), c.files) << c.text;
}

TEST(AttachList, ReadsBackWhatItWrites) {
    std::string wire = Encode({File("/x/one:two:", 0x123456789ull, 0x600d, 0x101),
                               File("/x/folder", 0, 1, 2), File("/x/.hidden", 0, 0, 1)});
    EXPECT_EQ(Decode(wire), (std::vector<Decoded>{{0, "one;two;", 0x123456789ull, 0x600d, 0x101},
                                                  {1, "folder", 0, 1, 2},
                                                  {2, ".hidden", 0, 0, 1}}));
}

TEST(AttachList, RemovesEntriesAndFindsControlBytes) {
    auto list = DecodeAttachments("0:a:1:1:1:\a1:b:1:1:1:\a2:c:1:1:1:\a");
    ASSERT_TRUE(list);
    EXPECT_FALSE(RemoveAttachment(list.get(), 3));
    EXPECT_FALSE(RemoveAttachment(list.get(), -1));
    EXPECT_TRUE(RemoveAttachment(list.get(), 1));
    ASSERT_EQ(list->FileCount(), 2);
    EXPECT_EQ(list->files[1].name, "c");

    EXPECT_FALSE(HasControlByte("plain name.txt"));
    EXPECT_FALSE(HasControlByte("\xb1\xa8\xb8\xe6:x"));
    EXPECT_TRUE(HasControlByte("bell\a"));
    EXPECT_TRUE(HasControlByte("tab\there"));
    EXPECT_TRUE(HasControlByte("\x7f"));
}
// The attachment button: each name and a space, while another name of up to 259 bytes
// would still fit 1024 bytes.
TEST(AttachList, LabelsTheAttachmentButton) {
    ShareEntry list;
    list.files = {File("/home/li/a.txt", 1, 1, 1), File("/home/li/docs", 0, 1, 2),
                  File("\xb1\xa8\xb8\xe6.txt", 1, 1, 1)};
    EXPECT_EQ(MakeAttachLabel(list), "a.txt docs \xb1\xa8\xb8\xe6.txt ");
    // The receive window's label: files with their sizes, a folder's size is not known.
    list.files[2].size = 2411725;
    EXPECT_EQ(MakeAttachLabel(list, true), "a.txt (1 KB) docs \xb1\xa8\xb8\xe6.txt (2.3 MB) ");
    // A sender that counted its folder: that size is shown too.
    list.files[1].size = 3 << 20;
    EXPECT_EQ(MakeAttachLabel(list, true),
              "a.txt (1 KB) docs (3.0 MB) \xb1\xa8\xb8\xe6.txt (2.3 MB) ");
    list.files.clear();
    EXPECT_EQ(MakeAttachLabel(list), "");
    std::string name(250, 'n');
    for (int i = 0; i < 5; i++)
        list.files.push_back(File("/d/" + name, 1, 1, 1));
    std::string four;
    for (int i = 0; i < 4; i++)
        four += name + " ";
    EXPECT_EQ(MakeAttachLabel(list), four); // 1004 bytes: a fifth might not fit
}
} // namespace
