// TRegist over the file store: the key stack, reads with their fallbacks, enumeration,
// removal, where files go and when they are written, and saves that are killed or race.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/regstore.h"
#include "base/tregist.h"

#include "../support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// Every test gets its own empty config home.
class TRegistTest : public testing::Test {
protected:
    // This runs before each test body, so a TRegist opened there resolves its folder below home_
    // and not in the user's own configuration.
    void SetUp() override { setenv("XDG_CONFIG_HOME", home_.c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    fs::path File(const char *app = "Tessaly") const {
        return home_ / "Brennick" / (std::string(app) + ".reg");
    }
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before a test opens a TRegist. The texts passed in leave out the REGEDIT4 heading, which the
    // reader accepts.
    void WriteFixture(const std::string &text, const char *app = "Tessaly") const {
        fs::create_directories(home_ / "Brennick");
        std::ofstream(File(app), std::ios::binary) << text;
    }

    // Members are initialised in the order they are declared, so temp_ has to stay above home_,
    // which takes its path.
    TempDir temp_{"quill-reg"};
    fs::path home_ = temp_.Path();
};

TEST_F(TRegistTest, WritesTheFileWhenTheOutermostKeyCloses) {
    {
        TRegist reg("Brennick", "Tessaly");
        EXPECT_EQ(reg.Depth(), 1);
        EXPECT_TRUE(reg.WriteStr(nullptr, "Ver2.01"));
        EXPECT_TRUE(reg.WriteInt("NoBeep", 0));
        EXPECT_TRUE(reg.WriteStr("NickNameStr", "Li"));
        // The path creates HostInfo and the key below it but takes a single level of the stack, so
        // one PopKey leads back to the application key.
        ASSERT_TRUE(reg.PushKey("HostInfo\\li:PC7", true));
        EXPECT_TRUE(reg.WriteInt("Priority", 50));
        EXPECT_TRUE(reg.PopKey());
        EXPECT_FALSE(fs::exists(File())); // not before the application key is closed
    }
    // A number is written as eight hexadecimal digits, so 50 becomes 00000032. HostInfo gets a
    // section of its own although it holds no values.
    EXPECT_EQ(ReadFile(File()), "REGEDIT4\n"
                                "\n"
                                "[Tessaly]\n"
                                "@=\"Ver2.01\"\n"
                                "\"NoBeep\"=dword:00000000\n"
                                "\"NickNameStr\"=\"Li\"\n"
                                "\n"
                                "[Tessaly\\HostInfo]\n"
                                "\n"
                                "[Tessaly\\HostInfo\\li:PC7]\n"
                                "\"Priority\"=dword:00000032\n");
    EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(home_ / "Brennick").permissions(), fs::perms::owner_all);
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Brennick"), {}), 1);
}

TEST_F(TRegistTest, WritesNothingWhenNothingChanged) {
    {
        TRegist reg("Brennick", "Tessaly2426");
        int v = 7;
        EXPECT_FALSE(reg.ReadInt("NoPopup", &v));
    }
    EXPECT_FALSE(fs::exists(File("Tessaly2426"))); // a load alone creates no file
    {
        TRegist reg("Brennick", "Tessaly");
        EXPECT_TRUE(reg.WriteInt("NoBeep", 1));
    }
    struct stat before;
    ASSERT_EQ(stat(File().c_str(), &before), 0);
    {
        TRegist reg("Brennick", "Tessaly");
        EXPECT_TRUE(reg.WriteInt("NoBeep", 1)); // the same value again
    }
    struct stat after;
    ASSERT_EQ(stat(File().c_str(), &after), 0);
    // A save that put a new file under the old name would give it another inode. Equal numbers
    // show that the file was not replaced when the value written was the one already stored.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(TRegistTest, KeyStackLimits) {
    TRegist reg("Brennick", "Tessaly");
    // The constructor already took level 1, so the loop starts at 2 and makes 29 pushes to reach a
    // depth of 30. Each "k" is created inside the one before it.
    for (int depth = 2; depth <= MAX_KEYARRAY; depth++)
        ASSERT_TRUE(reg.PushKey("k", true)) << depth;
    EXPECT_EQ(reg.Depth(), 30);
    EXPECT_FALSE(reg.PushKey("k", true)); // the 31st
    EXPECT_EQ(reg.Depth(), 30);
    while (reg.Depth() > 0)
        EXPECT_TRUE(reg.PopKey());
    // With the stack empty another PopKey only reports failure, and the depth stays at 0 and does
    // not go negative.
    EXPECT_FALSE(reg.PopKey());
    EXPECT_EQ(reg.Depth(), 0);
    int v = 5;
    EXPECT_FALSE(reg.ReadInt("x", &v)); // nothing open
    EXPECT_FALSE(reg.WriteInt("x", 1));
}

TEST_F(TRegistTest, FailedPushesLeaveTheStack) {
    TRegist reg("Brennick", "Tessaly");
    // "Missing" is well formed but does not exist, and a push without the create flag does not
    // make it. The others are empty or contain an empty part: a doubled, leading or trailing
    // backslash.
    const char *bad[] = {"Missing", "", "a\\\\b", "\\a", "a\\"};
    for (const char *name : bad)
        EXPECT_FALSE(reg.PushKey(name)) << name;
    EXPECT_FALSE(reg.PushKey(nullptr, true));
    EXPECT_FALSE(reg.PushKey("", true));
    EXPECT_FALSE(reg.PushKey(std::string(MAX_REG_KEYNAME + 1, 'k').c_str(), true));
    // The limit itself is still allowed and one character more is not. This is the one push of the
    // test that succeeds, which gives the depth of 2 checked next.
    EXPECT_TRUE(reg.PushKey(std::string(MAX_REG_KEYNAME, 'k').c_str(), true));
    EXPECT_EQ(reg.Depth(), 2);
    // Names that would leave the store's folder are no application keys.
    const char *unsafe[] = {"..", ".", "a/b", ".hidden"};
    for (const char *app : unsafe) {
        // The constructor has no result to return, so a depth of 0 is how a caller learns that the
        // names were refused and nothing is open.
        TRegist other("Brennick", app);
        EXPECT_EQ(other.Depth(), 0) << app;
    }
    TRegist noCompany("..", "Tessaly");
    EXPECT_EQ(noCompany.Depth(), 0);
}

TEST_F(TRegistTest, ReadsWithTheirFallbacks) {
    WriteFixture("[Tessaly]\n"
                 "\"Number\"=dword:0000002a\n"
                 "\"Text\"=\"0123456789\"\n"
                 "@=\"Ver2.01\"\n"
                 "[Tessaly\\Old]\n@=\"42\"\n"
                 "[Tessaly\\Spaces]\n@=\"  -17px\"\n"
                 "[Tessaly\\Letters]\n@=\"abc\"\n"
                 "[Tessaly\\Huge]\n@=\"99999999999\"\n"
                 "[Tessaly\\NoDefault]\n\"x\"=\"1\"\n");
    TRegist reg("Brennick", "Tessaly");
    // Names match without regard to case. When no value has the name, ReadInt takes the default
    // text of the subkey so named and reads its leading number: "  -17px" gives -17, "abc" gives 0
    // and still succeeds, 99999999999 is held at 2147483647. "Text" is a string value and
    // "NoDefault" has no default text, so both fail.
    struct Case {
        const char *name;
        bool ok;
        int value;
    } cases[] = {
        {"Number", true, 42},   {"NUMBER", true, 42},     {"Old", true, 42},
        {"Spaces", true, -17},  {"Letters", true, 0},     {"Huge", true, 2147483647},
        {"Missing", false, -1}, {"NoDefault", false, -1}, {"Text", false, -1},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows that a failed read leaves the caller's variable as it was.
        int v = -1;
        EXPECT_EQ(reg.ReadInt(c.name, &v), c.ok) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }

    char buf[8];
    memset(buf, 'X', sizeof(buf));
    EXPECT_FALSE(reg.ReadStr("Missing", buf, 4));
    EXPECT_EQ(buf[0], 'X'); // the caller's default stays
    // A size of 4 leaves room for three characters and the terminating zero, so "0123456789"
    // arrives as "012" and buf[4] must keep its X. A cut text still counts as success.
    EXPECT_TRUE(reg.ReadStr("Text", buf, 4));
    EXPECT_STREQ(buf, "012"); // cut, never past the buffer
    EXPECT_EQ(buf[4], 'X');
    // With a size of 0 there is no room even for the terminating zero, so the read fails.
    EXPECT_FALSE(reg.ReadStr("Text", buf, 0));
    EXPECT_TRUE(reg.ReadStr("Old", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "42");
    EXPECT_FALSE(reg.ReadStr("Number", buf, sizeof(buf))); // not a text
    EXPECT_TRUE(reg.ReadStr(nullptr, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "Ver2.01");
}

TEST_F(TRegistTest, EnumeratesInInsertionOrder) {
    TRegist reg("Brennick", "Tessaly");
    const char *keys[] = {"Zeta", "Alpha", "Mid"};
    for (const char *k : keys) {
        ASSERT_TRUE(reg.PushKey(k, true));
        ASSERT_TRUE(reg.PopKey());
    }
    reg.WriteStr("b", "1");
    reg.WriteInt("a", 2);
    reg.WriteStr(nullptr, "default");
    char buf[16];
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(reg.KeyAt(i, buf, sizeof(buf)));
        EXPECT_STREQ(buf, keys[i]);
    }
    EXPECT_FALSE(reg.KeyAt(3, buf, sizeof(buf)));
    EXPECT_FALSE(reg.KeyAt(-1, buf, sizeof(buf)));
    // "Zeta" needs five bytes with its terminating zero. ReadStr shortens a text that is too long,
    // but a shortened key name would point to a different key, so KeyAt fails instead.
    EXPECT_FALSE(reg.KeyAt(0, buf, 4)); // "Zeta" does not fit: no cut name
    struct {
        const char *name;
        // The default value is listed under an empty name, at the place where it was inserted,
        // which here is the last.
        unsigned type;
    } values[] = {{"b", REG_SZ}, {"a", REG_DWORD}, {"", REG_SZ}};
    for (int i = 0; i < 3; i++) {
        unsigned type = 0;
        ASSERT_TRUE(reg.ValueAt(i, buf, sizeof(buf), &type));
        EXPECT_STREQ(buf, values[i].name);
        EXPECT_EQ(type, values[i].type);
    }
    EXPECT_FALSE(reg.ValueAt(3, buf, sizeof(buf)));
}

TEST_F(TRegistTest, RemovesKeysValuesAndTrees) {
    {
        TRegist reg("Brennick", "Tessaly");
        reg.WriteStr(nullptr, "Ver2.01");
        reg.WriteInt("v", 1);
        ASSERT_TRUE(reg.PushKey("A\\B\\C", true));
        // The number goes into C, the innermost key of the path, while A and B are created only to
        // hold it.
        reg.WriteInt("deep", 1);
        reg.PopKey();
        ASSERT_TRUE(reg.PushKey("A", false));
        reg.WriteStr("inA", "x");
        reg.PopKey();
        ASSERT_TRUE(reg.PushKey("Leaf", true));
        reg.PopKey();
        // RemoveKey takes only a key without subkeys, and A still holds B. RemoveTree below
        // removes A with everything under it, after which neither a push nor a second removal
        // finds it.
        EXPECT_FALSE(reg.RemoveKey("A")); // has subkeys of its own
        EXPECT_TRUE(reg.RemoveKey("Leaf"));
        EXPECT_FALSE(reg.RemoveKey("Leaf"));
        EXPECT_TRUE(reg.RemoveValue("v"));
        EXPECT_FALSE(reg.RemoveValue("v"));
        EXPECT_TRUE(reg.RemoveTree("A"));
        EXPECT_FALSE(reg.PushKey("A"));
        EXPECT_FALSE(reg.RemoveTree("A"));
    }
    // The saved text is compared whole, so any section or value left over from the removed keys
    // would show.
    EXPECT_EQ(ReadFile(File()), "REGEDIT4\n\n[Tessaly]\n@=\"Ver2.01\"\n");
    {
        TRegist reg("Brennick", "Tessaly");
        ASSERT_TRUE(reg.PushKey("X\\Y", true));
        reg.WriteInt("y", 1);
        reg.PopKey();
        reg.WriteStr(std::string(300, 'n').c_str(), "long value name");
        // The call empties the key that is open, subkeys and values alike, and leaves it on the
        // stack. The file therefore keeps its [Tessaly] section with nothing in it.
        EXPECT_TRUE(reg.RemoveTree()); // without a name: the key stays, empty
        char buf[8];
        EXPECT_FALSE(reg.KeyAt(0, buf, sizeof(buf)));
        EXPECT_FALSE(reg.ValueAt(0, buf, sizeof(buf)));
        EXPECT_EQ(reg.Depth(), 1);
    }
    EXPECT_EQ(ReadFile(File()), "REGEDIT4\n\n[Tessaly]\n");
}

TEST_F(TRegistTest, EmptyApplicationNameOpensTheCompanyFolder) {
    WriteFixture("[Tessaly2426]\n\"NoBeep\"=dword:00000001\n", "Tessaly2426");
    WriteFixture("[Tessaly]\n", "Tessaly");
    {
        // With an empty application name the open key stands for the folder, and its subkeys are
        // the application files in it. Tessaly is listed first although its file was written
        // second, so the order is not that of creation.
        TRegist reg("Brennick", "");
        EXPECT_EQ(reg.Depth(), 1);
        char buf[32];
        ASSERT_TRUE(reg.KeyAt(0, buf, sizeof(buf)));
        EXPECT_STREQ(buf, "Tessaly");
        ASSERT_TRUE(reg.KeyAt(1, buf, sizeof(buf)));
        EXPECT_STREQ(buf, "Tessaly2426");
        EXPECT_FALSE(reg.KeyAt(2, buf, sizeof(buf)));
        EXPECT_FALSE(reg.WriteInt("x", 1)); // the folder holds no values
        // Pushing a file's name opens the application key inside it, so NoBeep is read directly
        // and not through a further [Tessaly2426] level.
        ASSERT_TRUE(reg.PushKey("Tessaly2426"));
        int v = 0;
        EXPECT_TRUE(reg.ReadInt("NoBeep", &v));
        EXPECT_EQ(v, 1);
        reg.PopKey();
        EXPECT_FALSE(reg.PushKey("Tessaly9999"));
        // Removing an application key from the folder deletes its file, and the other
        // application's file has to survive.
        EXPECT_TRUE(reg.RemoveTree("Tessaly2426"));
    }
    EXPECT_FALSE(fs::exists(File("Tessaly2426")));
    EXPECT_TRUE(fs::exists(File("Tessaly")));
}

TEST_F(TRegistTest, SelectAppSwitchesFiles) {
    WriteFixture("[Tessaly]\n\"NoPopup\"=dword:00000001\n");
    TRegist reg("Brennick", "Tessaly2426");
    int v = 0;
    EXPECT_FALSE(reg.ReadInt("NoPopup", &v));
    // The new application key replaces what was open instead of being pushed on top of it, hence
    // the depth of 1.
    reg.SelectApp("Brennick", "Tessaly");
    EXPECT_EQ(reg.Depth(), 1);
    EXPECT_TRUE(reg.ReadInt("NoPopup", &v));
    EXPECT_EQ(v, 1);
}

TEST_F(TRegistTest, FindsTheConfigHome) {
    // The value is copied into a string because the setenv call that follows may invalidate the
    // pointer getenv returned.
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegStoreDir("Brennick"), (home_ / ".config/Brennick").string());
    setenv("XDG_CONFIG_HOME", "relative/dir", 1); // not absolute: ignored
    EXPECT_EQ(RegStoreDir("Brennick"), (home_ / ".config/Brennick").string());
    {
        TRegist reg("Brennick", "Tessaly");
        reg.WriteInt("x", 1);
    }
    EXPECT_TRUE(fs::exists(home_ / ".config/Brennick/Tessaly.reg")); // folders made on the way
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(TRegistTest, KeepsWhatTheFileHoldsAcrossSaves) {
    WriteFixture("[Tessaly]\n\"Hand\"=\"edited\"\n[Tessaly\\HostInfo\\a:b]\n");
    {
        TRegist reg("Brennick", "Tessaly");
        reg.WriteStr("New", "v");
    }
    // The save adds the REGEDIT4 heading and a section for HostInfo, which the fixture named only
    // as part of a longer path. The value and the key that were there before stay ahead of or
    // beside the new one.
    EXPECT_EQ(ReadFile(File()), "REGEDIT4\n\n[Tessaly]\n\"Hand\"=\"edited\"\n\"New\"=\"v\"\n\n"
                                "[Tessaly\\HostInfo]\n\n[Tessaly\\HostInfo\\a:b]\n");
}

// The reader takes the first 8 MiB of a file: a save beyond that would lose the rest at
// the next start, so it is refused and the old file stays.
TEST_F(TRegistTest, ASaveTheReaderCouldNotReadBackWholeIsRefused) {
    WriteFixture("[Tessaly]\n\"Old\"=\"kept\"\n");
    const std::string before = ReadFile(File());
    // Each text stays 16 bytes below MAX_REG_DATA, so the limit on the file is the one being
    // tested and not the limit on a single value.
    const std::string text(MAX_REG_DATA - 16, 'x');
    // The file is written when reg goes out of scope, so the capture has to start before the block
    // and be read after it.
    testing::internal::CaptureStderr();
    {
        TRegist reg("Brennick", "Tessaly");
        // The loop runs once more than the number of texts that fit into MAX_REG_FILE, so the
        // texts alone exceed the limit before names and quotes are counted.
        for (size_t i = 0; i <= MAX_REG_FILE / text.size(); i++)
            reg.WriteStr(("Big" + std::to_string(i)).c_str(), text.c_str());
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_NE(said.find("not saved"), std::string::npos) << said;

    { // one value fewer fits and reads back whole
        TRegist reg("Brennick", "Tessaly");
        // This writes MAX_REG_FILE / text.size() - 1 texts, leaving at least one text's length
        // free for names, quotes and the old value. The last index is therefore the quotient minus
        // 2, the one read back below.
        for (size_t i = 0; i < MAX_REG_FILE / text.size() - 1; i++)
            reg.WriteStr(("Big" + std::to_string(i)).c_str(), text.c_str());
    }
    TRegist reg("Brennick", "Tessaly");
    char got[8] = {};
    EXPECT_TRUE(reg.ReadStr("Old", got, sizeof(got)));
    std::vector<char> big(text.size() + 1);
    EXPECT_TRUE(reg.ReadStr(("Big" + std::to_string(MAX_REG_FILE / text.size() - 2)).c_str(),
                            big.data(), int(big.size())));
}

// Saves from separate processes that run at the same time keep each other's values, in
// separate files (different ports) and in the same file.
TEST_F(TRegistTest, ConcurrentSavesLoseNothing) {
    constexpr int ROUNDS = 40;
    struct Writer {
        const char *app;
        // A and B share one file, so their prefixes keep the names apart and a lost value can be
        // traced to its writer.
        char prefix;
    } writers[] = {{"Tessaly", 'A'}, {"Tessaly", 'B'}, {"Tessaly2426", 'C'}};
    std::vector<pid_t> pids;
    for (const Writer &w : writers) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < ROUNDS; i++) {
                // Every round opens and closes the application anew, so each child makes 40
                // separate saves that can overlap with those of the others. The subkey is left
                // open on purpose of the destructor, which closes both levels.
                TRegist reg("Brennick", w.app);
                std::string name = w.prefix + std::to_string(i);
                reg.WriteInt(name.c_str(), i);
                reg.PushKey(name.c_str(), true);
                reg.WriteStr(nullptr, "sub");
            }
            // The child must not fall through into the fork loop. _exit also skips exit handlers
            // and the flushing of output buffers copied from the parent.
            _exit(0);
        }
        pids.push_back(pid);
    }
    // All writers have to be finished before the files are read, or values still to come would
    // count as lost.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const Writer &w : writers) {
        TRegist reg("Brennick", w.app);
        for (int i = 0; i < ROUNDS; i++) {
            std::string name = w.prefix + std::to_string(i);
            int v = -1;
            EXPECT_TRUE(reg.ReadInt(name.c_str(), &v)) << name;
            EXPECT_TRUE(reg.PushKey(name.c_str())) << name;
            reg.PopKey();
        }
    }
}

// A process killed at any moment of its saves leaves the old or the new file, whole.
TEST_F(TRegistTest, KillDuringSaveLeavesOldOrNewFile) {
    // The letter of the bulk text follows the generation, 'a' for even and 'b' for odd, so a file
    // that mixed two saves could not match either expected text.
    auto save = [](int generation) {
        TRegist reg("Brennick", "Tessaly");
        reg.WriteInt("Generation", generation);
        // Large enough that a write takes several system calls.
        reg.WriteStr("Bulk", std::string(200000, char('a' + generation % 2)).c_str());
    };
    save(0);
    // These are the only two contents the file may have. The values are set in the same order as
    // in save, because the order decides the text, and the comparison with the real file below
    // confirms it for generation 0.
    std::string texts[2];
    for (int g = 0; g < 2; g++) {
        RegKey root("Tessaly");
        RegValue gen, bulk;
        gen.name = "Generation";
        gen.type = REG_DWORD;
        gen.dword = uint32_t(g);
        bulk.name = "Bulk";
        bulk.text = std::string(200000, char('a' + g));
        root.SetValue(gen);
        root.SetValue(bulk);
        texts[g] = FormatRegText(root);
    }
    ASSERT_EQ(ReadFile(File()), texts[0]);
    for (int round = 0; round < 15; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child alternates between generations 1 and 0 without end, so it is always the
            // kill that stops it.
            for (int g = 1;; g = 1 - g)
                save(g);
        }
        // The delay grows from 5 to 47 milliseconds over the 15 rounds, so the kill lands at
        // different points of the saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting until the child is gone ensures that nothing changes the file any more while it
        // is read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::string text = ReadFile(File());
        EXPECT_TRUE(text == texts[0] || text == texts[1])
            << "round " << round << ", " << text.size() << " bytes";
    }
    // A kill can leave its temporary file behind; it never takes the file's name, and the
    // next open removes it.
    std::ofstream(home_ / "Brennick" / ".Tessaly.reg.k9k9k9") << "a killed save";
    for (const auto &entry : fs::directory_iterator(home_ / "Brennick"))
        EXPECT_TRUE(entry.path().filename() == "Tessaly.reg" ||
                    entry.path().filename().string().starts_with(".Tessaly.reg."));
    // The temporary object is destroyed at the end of this statement, so its save is complete
    // before the folder is listed.
    TRegist("Brennick", "Tessaly").WriteInt("Generation", 2);
    for (const auto &entry : fs::directory_iterator(home_ / "Brennick"))
        EXPECT_EQ(entry.path().filename(), "Tessaly.reg");
}

} // namespace
