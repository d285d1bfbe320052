// Something that is not a regular file where the settings file, the log file or the sound
// file belongs: nothing waits on it, nothing is written through it, and it stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/testfiles.h"
#include "base/tregist.h"
#include "guitest.h"
#include "log/logmng.h"
#include "platform/codepage.h"
#include "platform/gui/sound.h"
#include "settings/cfg.h"
#include "util/textutil.h"

namespace fs = std::filesystem;

namespace {
enum class Kind { Fifo, Folder, LinkElsewhere, Device };

const char *Name(Kind k) {
    switch (k) {
    case Kind::Fifo:
        return "fifo";
    case Kind::Folder:
        return "folder";
    case Kind::LinkElsewhere:
        return "link to a file elsewhere";
    default:
        return "device";
    }
}

// Makes path a thing of that kind; false when this system does not let us (a device
// needs the right to make one).
bool Make(Kind kind, const fs::path &path, const fs::path &elsewhere) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case Kind::Fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case Kind::Folder:
        return fs::create_directory(path);
    case Kind::LinkElsewhere:
        std::ofstream(elsewhere) << "REGEDIT4\n\n[Tessaly]\n\"Planted\"=dword:00000001\n";
        fs::create_symlink(elsewhere, path);
        return true;
    default:
        return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; // as /dev/null
    }
}

fs::file_type TypeOf(const fs::path &path) {
    return fs::symlink_status(path).type();
}

class SpecialFilesTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        alarm(30); // a blocking open would hold the test: end it instead
        setenv("XDG_CONFIG_HOME", temp.Path().c_str(), 1);
    }
    void TearDown() override {
        alarm(0);
        unsetenv("XDG_CONFIG_HOME");
    }
    // Makes the special file or skips the test.
    void MakeOrSkip(const fs::path &path) {
        if (!Make(GetParam(), path, elsewhere))
            GTEST_SKIP() << Name(GetParam()) << " cannot be made here";
        type = TypeOf(path);
    }

    TempDir temp{"quill-special"};
    fs::path elsewhere = temp.Path() / "elsewhere.txt";
    fs::file_type type = fs::file_type::none;
};
} // namespace

TEST_P(SpecialFilesTest, Settings) {
    fs::path file = temp.Path() / "Brennick" / "Tessaly.reg";
    MakeOrSkip(file);
    testing::internal::CaptureStderr();
    {
        TRegist reg("Brennick", "Tessaly");
        int planted = 0;
        EXPECT_FALSE(reg.ReadInt("Planted", &planted));
        reg.WriteInt("NoBeep", 1); // the save at the close is refused
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(TypeOf(file), type);
    if (GetParam() == Kind::LinkElsewhere) {
        EXPECT_EQ(ReadFile(elsewhere).find("NoBeep"), std::string::npos);
    }
}

TEST_P(SpecialFilesTest, Log) {
    fs::path file = temp.Path() / "quill.log";
    MakeOrSkip(file);
    Cfg cfg(2425);
    cfg.LogCheck = 1;
    CopyBounded(cfg.LogFile, Utf8ToWire(file.string()).c_str(), MAX_PATH);
    LogMng log(cfg);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.WriteSendStart());
    EXPECT_FALSE(log.WriteSendMsg("text", 0));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said; // one line, said once
    EXPECT_EQ(TypeOf(file), type);
    if (GetParam() == Kind::LinkElsewhere) {
        EXPECT_EQ(ReadFile(elsewhere).find("===="), std::string::npos);
    }
}

TEST_P(SpecialFilesTest, Sound) {
    fs::path file = temp.Path() / "ring.wav";
    MakeOrSkip(file);
    // A link to a sound elsewhere is the user's choice (sound themes are made of links);
    // what it leads to must still be a plain file.
    SoundKind played = PlayMessageSound(file.string());
    if (GetParam() != Kind::LinkElsewhere) {
        EXPECT_NE(played, SoundKind::File);
    }
    EXPECT_EQ(TypeOf(file), type);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFilesTest,
                         ::testing::Values(Kind::Fifo, Kind::Folder, Kind::LinkElsewhere,
                                           Kind::Device),
                         [](const auto &info) {
                             std::string n = Name(info.param);
                             for (char &c : n)
                                 if (c == ' ')
                                     c = '_';
                             return n;
                         });
