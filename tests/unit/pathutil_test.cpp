// Path splitting against a known current directory, with Linux paths and the drive forms
// that received names can carry.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "util/pathutil.h"

namespace {

// Every test runs in its own new directory under /tmp, so the absolute form of a relative path is
// known. The current directory belongs to the whole process, so the old one is saved and put back
// for the tests that follow.
class PathUtil : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(saved_, sizeof(saved_)), nullptr);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char tmpl[] = "/tmp/quill_path_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved_), 0);
        // The result is not checked, because the last test removes the directory itself and this
        // call then fails.
        rmdir(dir_.c_str());
    }
    std::string Cwd(const std::string &rest = "") const { return dir_ + rest; }

    char saved_[4096];
    std::string dir_;
};

TEST_F(PathUtil, FileNamePartAndLabel) {
    struct Case {
        std::string path;
        const char *part; // null: GetFileNamePart fails
        std::string label;
    } cases[] = {
        {"/home/li/a.txt", "a.txt", "a.txt"},
        {"/home/li/", nullptr, "(root)"}, // ends in a separator
        {"/", nullptr, "(root)"},
        {"//", nullptr, "(root)"},
        {"/a/b/..", "a", "a"},
        {"/a/./b/.", "b", "b"},
        {"/..", nullptr, "(root)"},
        {"a.txt", "a.txt", "a.txt"}, // relative: against the current directory
        {"sub/x", "x", "x"},
        {"does/not/exist/yet.txt", "yet.txt", "yet.txt"},
        {"C:\\dir\\a.txt", "a.txt", "a.txt"},
        {"C:/dir/a.txt", "a.txt", "a.txt"},
        {"D:\\", nullptr, "(D-drive)"},
        {"D:", nullptr, "(D-drive)"},
        {"c:\\dir\\..", nullptr, "(c-drive)"},
        {"\\\\server", nullptr, "server"},
        {"\\\\server\\", nullptr, "server"},
        {"\\\\server\\share", "share", "share"},
        {"", nullptr, "(root)"},                               // cannot be made absolute
        {"/" + std::string(300, 'n'), nullptr, "(root)"},      // too long for a path buffer
        {"\xD6\xD0\xCE\xC4/\xCE\xC4", "\xCE\xC4", "\xCE\xC4"}, // wire text
    };
    // The sentinel text shows that a failing GetFileNamePart leaves the buffer alone.
    // MakePathLabel writes in both cases: without a file name it falls back to the server, the
    // drive or "(root)", so "D:" gives "(D-drive)".
    for (const Case &c : cases) {
        char out[MAX_PATH] = "untouched";
        EXPECT_EQ(GetFileNamePart(c.path.c_str(), out), c.part != nullptr) << c.path;
        EXPECT_STREQ(out, c.part ? c.part : "untouched") << c.path;
        MakePathLabel(c.path.c_str(), out);
        EXPECT_EQ(out, c.label) << c.path;
    }
}

// The path is made absolute first and then loses its last part: "x/../y/z" becomes the current
// directory plus "/y/z", so the parent ends in "/y". A path that ends in a separator has no last
// part to drop, so "/ab/c/" fails and is copied out as it came.
TEST_F(PathUtil, ParentDir) {
    struct Case {
        std::string path;
        bool ok;
        std::string parent; // on failure: the path unchanged
    } cases[] = {
        {"C:\\a.txt", true, "C:\\"},
        {"C:\\d\\a.txt", true, "C:\\d"},
        {"/a.txt", true, "/"},
        {"/a/b", true, "/a"},
        {"/ab/c/", false, "/ab/c/"},
        {"/", false, "/"},
        {"a.txt", true, Cwd()},
        {"x/../y/z", true, Cwd("/y")},
        {"..", true, "/"}, // the current directory is /tmp/...
        {"\\\\server\\share", true, "\\\\server"},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        char out[MAX_PATH];
        EXPECT_EQ(GetParentDir(c.path.c_str(), out), c.ok) << c.path;
        EXPECT_EQ(out, c.parent) << c.path;
    }
}

TEST_F(PathUtil, ParentDirClimbsToTheRoot) {
    // The folder repairs of the dialogs call it repeatedly until it fails.
    char path[MAX_PATH] = "/a/b/c.txt";
    const char *steps[] = {"/a/b", "/a", "/"};
    for (const char *step : steps) {
        // The same array is input and output here, so GetParentDir has to work when both point to
        // one buffer.
        ASSERT_TRUE(GetParentDir(path, path));
        EXPECT_STREQ(path, step);
    }
    // This failure is what ends a climbing loop; the path stays at "/" and is not emptied.
    EXPECT_FALSE(GetParentDir(path, path));
    EXPECT_STREQ(path, "/");
}

// A name is plain only when it is exactly the last part of the resolved path. "a/../b" is refused
// although it would end up inside the folder, while "..." is an ordinary name on Linux.
TEST_F(PathUtil, IsFileNamePartRefusesNamesThatLeaveTheFolder) {
    struct Case {
        const char *name;
        bool plain;
    } cases[] = {
        {"a.txt", true}, {"中文.txt", true}, {"..", false},  {".", false},     {"a/b", false},
        {"/etc", false}, {"a/", false},      {"C:x", false}, {"C:\\x", false}, {"\\\\srv", false},
        {"", false},     {"a/../b", false},  {"...", true},
    };
    for (const Case &c : cases) {
        // The table is UTF-8 but the path functions take wire text, so the name is converted
        // before it is joined.
        std::string name = Utf8ToWire(c.name);
        std::string joined = "/recv/" + name;
        EXPECT_EQ(IsFileNamePart(joined.c_str(), name.c_str()), c.plain) << c.name;
        // The bare name must get the same answer when it is resolved against the current directory
        // instead of a folder.
        EXPECT_EQ(IsFileNamePart(name.c_str(), name.c_str()), c.plain) << c.name;
    }
}

TEST_F(PathUtil, RelativePathsFailWhenTheCurrentDirectoryIsGone) {
    // Linux lets a process remove its own current directory. getcwd fails from then on, so a
    // relative path can no longer be made absolute, while the absolute path at the end still
    // works.
    ASSERT_EQ(rmdir(dir_.c_str()), 0);
    char out[MAX_PATH] = "untouched";
    EXPECT_FALSE(GetFileNamePart("a.txt", out));
    MakePathLabel("a.txt", out);
    EXPECT_STREQ(out, "(root)");
    EXPECT_TRUE(GetFileNamePart("/abs/a.txt", out));
}

} // namespace
