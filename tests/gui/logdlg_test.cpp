// The detail and log dialog driven by control ids: the three-state log box, the log path
// made absolute, what apply sends to the main window, the network file system warning
// with fake statfs answers, refused files, and the file choosers.
#include "setup/logdlg.h"

#include <filesystem>

#include <QImage>
#include <unistd.h>

#include "platform/gui/hotkey.h"
#include "platform/gui/window.h"
#include "platform/umsg.h"
#include "res/setupres.h"
#include "setupfixture.h"
#include "util/textutil.h"

using namespace setuptest;

namespace {
class LogDlgTest : public SetupFixture {
protected:
    // The dialog is modeless, so the test keeps control and drives it with Command. It shows the
    // settings as they are when it is created, so a test changes cfg before calling this. EXPECT
    // is used since ASSERT cannot leave a function that returns a value.
    std::unique_ptr<LogDlg> Open() {
        auto dlg = std::make_unique<LogDlg>(*cfg, host);
        EXPECT_TRUE(dlg->CreateModeless());
        return dlg;
    }
    std::string Path(const char *name) const { return (dir.Path() / name).string(); }
    void SetLogFile(const std::string &path) {
        cfg->LogCheck = 1;
        // LogFile holds wire text in a fixed buffer, while Path() gives UTF-8, so the path is
        // converted before the bounded copy.
        CopyBounded(cfg->LogFile, Utf8ToWire(path).c_str(), MAX_PATH);
    }
    void Write(const char *name, const std::string &bytes) const {
        // Binary mode keeps the bytes as given, embedded NULs included, and the temporary stream
        // closes the file at the end of the statement.
        std::ofstream(dir.Path() / name, std::ios::binary) << bytes;
    }
    // Every statfs answer says type.
    static void FileSystemIs(std::uint32_t type) {
        // type is captured by value because the handler runs after this function has returned. It
        // stays in force until another one is set.
        SetStatfsTestHandler([type](std::string_view, std::uint32_t *out) {
            *out = type;
            return true;
        });
    }
    static constexpr const char *REMOTE =
        "你可能选择了远程驱动器存放记录文件。（请重新选择存放记录文件的路径）";
};
} // namespace

TEST(NickNameCheckMapping, ShownStateAndBack) {
    // 0 user name only, 1 nick name only, 2 both.
    const std::pair<int, int> cases[] = {
        {0, BST_INDETERMINATE}, {1, BST_UNCHECKED}, {2, BST_CHECKED}};
    // Both directions are checked with the same pairs, so the two functions must be inverses over
    // 0, 1 and 2.
    for (auto [value, box] : cases) {
        EXPECT_EQ(NickNameCheckToBox(value), box) << value;
        EXPECT_EQ(BoxToNickNameCheck(box), value) << value;
    }
    // Values outside the range still get a defined box: 7 shows as 1 does, unchecked, and -1 as 2
    // does, checked.
    EXPECT_EQ(NickNameCheckToBox(7), NickNameCheckToBox(1)); // hand-edited stores
    EXPECT_EQ(NickNameCheckToBox(-1), NickNameCheckToBox(2));
}

TEST_F(LogDlgTest, ThreeStateBoxShowsTheLabelKindAndAnUnchangedBoxKeepsIt) {
    for (int value : {0, 1, 2}) {
        cfg->NickNameCheck = value;
        auto dlg = Open();
        EXPECT_EQ(Check(*dlg, LOG_NICKNAMECHECK), NickNameCheckToBox(value));
        // Command 1 is OK. Nothing was touched, so the box must map back to the value it was
        // opened with.
        Command(*dlg, 1);
        EXPECT_EQ(cfg->NickNameCheck, value);
    }
    auto dlg = Open();
    // The last pass left the value at 2, so ending at 0 shows that the third state is really read
    // back from the box.
    ButtonSetCheck(dlg->GetItem(LOG_NICKNAMECHECK), BST_INDETERMINATE);
    Command(*dlg, SETUP_APPLY);
    EXPECT_EQ(cfg->NickNameCheck, 0);
}

// The language radios show UILanguage (a hand-edited value as "as the desktop") and OK
// stores the one chosen; the windows change only at the next start.
TEST_F(LogDlgTest, LanguageRadiosShowAndStoreUiLanguage) {
    const struct {
        int stored, shown;
    } cases[] = {{UILANG_DESKTOP, LOG_UILANG_DESKTOP},
                 {UILANG_CHINESE, LOG_UILANG_CHINESE},
                 {UILANG_ENGLISH, LOG_UILANG_ENGLISH},
                 {9, LOG_UILANG_DESKTOP}};
    for (const auto &c : cases) {
        cfg->UILanguage = c.stored;
        auto dlg = Open();
        // Looking at all three radios, not just the expected one, shows that exactly one is
        // checked. The stored 9 must select the desktop radio.
        for (int id : {LOG_UILANG_DESKTOP, LOG_UILANG_CHINESE, LOG_UILANG_ENGLISH})
            EXPECT_EQ(Check(*dlg, id), id == c.shown ? BST_CHECKED : BST_UNCHECKED) << c.stored;
    }
    cfg->UILanguage = UILANG_DESKTOP;
    auto dlg = Open();
    ButtonClick(dlg->GetItem(LOG_UILANG_ENGLISH));
    Command(*dlg, 1);
    EXPECT_EQ(cfg->UILanguage, UILANG_ENGLISH);
    // The temporary dialog lives until the end of this statement, long enough for its text to be
    // read. It is opened after English was stored, yet its label is unchanged.
    EXPECT_EQ(Text(*Open(), LOG_NOERASE), "回复时不自动关闭收到的消息"); // still Chinese now
}

// The notification radios show NotifyMode (a hand-edited value as the default) and OK
// stores the one chosen.
TEST_F(LogDlgTest, NotifyRadiosShowAndStoreNotifyMode) {
    // The position in this array is the NotifyMode value, which the second loop relies on when it
    // picks radios[mode].
    const int radios[] = {LOG_NOTIFY_NEVER, LOG_NOTIFY_HIDDEN, LOG_NOTIFY_ALWAYS};
    // 7 and -1 both show the radio of 1, so a bad value at either end of the range falls back to
    // the same choice.
    const struct {
        int stored, shown;
    } cases[] = {{0, LOG_NOTIFY_NEVER},
                 {1, LOG_NOTIFY_HIDDEN},
                 {2, LOG_NOTIFY_ALWAYS},
                 {7, LOG_NOTIFY_HIDDEN},
                 {-1, LOG_NOTIFY_HIDDEN}};
    for (const auto &c : cases) {
        cfg->NotifyMode = c.stored;
        auto dlg = Open();
        for (int id : radios)
            EXPECT_EQ(Check(*dlg, id), id == c.shown ? BST_CHECKED : BST_UNCHECKED) << c.stored;
    }
    for (int mode = 0; mode <= 2; mode++) {
        // Each round starts from 1, so storing 0 or 2 must come from the click and not from the
        // round before.
        cfg->NotifyMode = 1;
        auto dlg = Open();
        ButtonClick(dlg->GetItem(radios[mode]));
        Command(*dlg, 1);
        EXPECT_EQ(cfg->NotifyMode, mode);
    }
}

// The offscreen desktop, like Wayland, lends no global keys: the check box says so and
// cannot be changed, and OK keeps the setting for a desktop that has them.
TEST_F(LogDlgTest, WithoutGlobalKeysTheHotkeyBoxSaysSoAndKeepsTheSetting) {
    // The rest holds only on a desktop without global keys, so the test stops here if the platform
    // offers them.
    ASSERT_FALSE(HotKeysOffered());
    // Both values matter: a box that cannot be changed must neither clear a stored 1 nor set a
    // stored 0 when OK is pressed.
    for (int stored : {0, 1}) {
        cfg->HotKeyCheck = stored;
        auto dlg = Open();
        EXPECT_EQ(Text(*dlg, LOG_HOTKEY), "此桌面不提供全局热键");
        EXPECT_FALSE(IsWindowEnabled(dlg->GetItem(LOG_HOTKEY)));
        Command(*dlg, 1);
        EXPECT_EQ(cfg->HotKeyCheck, stored);
    }
}

TEST_F(LogDlgTest, ControlsShowTheSettingsAndOkStoresOnlyTheChanges) {
    cfg->HotKeyCheck = 1;
    cfg->ControlIME = 1;
    // The trailing space is part of the quote mark and must reach the edit untrimmed.
    CopyBounded(cfg->QuoteStr, "| ", CFG_NAMEBUF);
    auto dlg = Open();
    EXPECT_EQ(Check(*dlg, LOG_HOTKEY), BST_CHECKED);
    EXPECT_EQ(Check(*dlg, LOG_ABSENCENONPOPUP), BST_CHECKED); // the default
    EXPECT_EQ(Check(*dlg, LOG_MSGMINIMIZE), BST_UNCHECKED);
    EXPECT_EQ(Text(*dlg, LOG_QUOTESTR), "| ");
    EXPECT_EQ(Text(*dlg, LOG_FILE), "quill.log"); // logging off: as stored
    ButtonClick(dlg->GetItem(LOG_MSGMINIMIZE));
    SetText(*dlg, LOG_QUOTESTR, "》");
    Command(*dlg, 1);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(cfg->ControlIME, 1); // no control for it
    // HotKeyCheck and ControlIME appear because the test changed them in cfg before opening, not
    // because the dialog did; MsgMinimize and QuoteStr come from the controls. The comparison is
    // of vectors, so the order of the lines counts too.
    EXPECT_EQ(ChangedLines(), (std::vector<std::string>{
                                  "\"MsgMinimize\"=dword:00000001", "\"ControlIME\"=dword:00000001",
                                  "\"QuoteStr\"=\"》\"", "\"HotKeyCheck\"=dword:00000001"}));
}

TEST_F(LogDlgTest, ApplyReloadsIconsAndHotkeysAtOnceAndStaysOpen) {
    auto dlg = Open();
    Command(*dlg, SETUP_APPLY);
    EXPECT_TRUE(IsWindow(dlg->hWnd));
    EXPECT_EQ(host.mainWin.CountOf(UM_ICONS_CHANGED), 1); // sent: there before apply returns
    EXPECT_EQ(host.hotKeys, 1);
    // Command 2 is cancel. It closes the window without registering the hotkeys again, so the
    // count stays at 1.
    Command(*dlg, 2);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(host.hotKeys, 1);
}

TEST_F(LogDlgTest, ABareLogFileNameBecomesAbsoluteBeforeSaving) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // A bare name is resolved against the current directory, so the test moves into its own folder
    // to know the result. The old directory is put back at the end, since it belongs to the whole
    // process.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    cfg->LogCheck = 1;
    auto dlg = Open();
    EXPECT_EQ(Text(*dlg, LOG_FILE), Path("quill.log")); // shown in full already
    SetText(*dlg, LOG_FILE, "other.log");
    Command(*dlg, SETUP_APPLY);
    // The absolute path must be in the live settings as well as in the stored text; otherwise a
    // later change of directory would move the log.
    EXPECT_EQ(WireToUtf8(cfg->LogFile), Path("other.log"));
    EXPECT_NE(Stored().find("\"LogFile\"=\"" + Path("other.log") + "\""), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LogDlgTest, ALogFileOnANetworkFileSystemIsWarnedAboutAndStillApplied) {
    SetLogFile(Path("quill.log"));
    const struct {
        std::uint32_t type;
        bool warned;
    } cases[] = {
        {0x6969, true},      // NFS
        {0xFF534D42, true},  // CIFS
        {0xFE534D42, true},  // SMB2
        {0x517B, true},      // SMB
        {0x65735546, true},  // FUSE (sshfs)
        {0x01021997, true},  // 9P
        {0xEF53, false},     // ext4
        {0x01021994, false}, // tmpfs
        {0x9123683E, false}, // btrfs
    };
    // One dialog serves all the cases because apply leaves it open. Boxes are cleared for each
    // case, while the main window's message count keeps growing.
    auto dlg = Open();
    for (const auto &c : cases) {
        boxes.clear();
        FileSystemIs(c.type);
        Command(*dlg, SETUP_APPLY);
        ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u) << std::hex << c.type;
        if (c.warned) {
            EXPECT_EQ(boxes[0].text, REMOTE);
            EXPECT_EQ(boxes[0].caption, "提示");
        }
        // The case's index plus one is the number of applies so far, for example 8 at tmpfs, which
        // has index 7. The count rises in warned cases too, so the warning does not hold back the
        // apply.
        EXPECT_EQ(host.mainWin.CountOf(UM_ICONS_CHANGED), int(&c - cases) + 1); // applied
    }
    // statfs failing, or logging off: no warning.
    SetStatfsTestHandler([](std::string_view, std::uint32_t *) { return false; });
    boxes.clear();
    Command(*dlg, SETUP_APPLY);
    FileSystemIs(0x6969);
    // SetLogFile turned logging on, so one click turns it off. The handler now reports NFS, which
    // would give a warning if the path were still looked at.
    ButtonClick(dlg->GetItem(LOG_LOGCHECK));
    Command(*dlg, SETUP_APPLY);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogDlgTest, TheStatfsQuestionGoesToTheFolderThatWillHoldTheLog) {
    std::vector<std::string> asked;
    SetStatfsTestHandler([&asked](std::string_view folder, std::uint32_t *type) {
        // The folder arrives as a view, so it is copied into a string to be compared after the
        // call.
        asked.emplace_back(folder);
        *type = 0xEF53;
        return true;
    });
    fs::create_directories(dir.Path() / "logs");
    EXPECT_FALSE(IsOnNetworkFs(Path("logs/quill.log")));
    EXPECT_FALSE(IsOnNetworkFs(Path("logs/new/deeper/quill.log"))); // nearest that exists
    // Of the second path neither "new" nor "deeper" exists, so the search climbs to "logs". There
    // is one question per call and none for the missing folders.
    EXPECT_EQ(asked, (std::vector<std::string>{Path("logs"), Path("logs")}));
}

TEST_F(LogDlgTest, ALogFileThatCannotBeWrittenIsRefusedWithItsReasonAndNothingIsStored) {
    // An ordinary file that one of the cases uses as if it were a folder.
    Write("plain", "x");
    fs::create_directories(dir.Path() / "folder");
    fs::create_directories(dir.Path() / "locked");
    // Without the write bit the folder can be listed and entered, but no log can be created in it.
    fs::permissions(dir.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes anywhere: the locked folder only counts where permissions hold.
    bool enforced = access((dir.Path() / "locked").c_str(), W_OK) != 0;
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {Path("missing/quill.log"), "记录文件的文件夹不存在"},
        {Path("plain/quill.log"), "记录文件的文件夹不存在"},
        {Path("folder"), "记录文件不是普通文件"},
        {Path("folder") + "/", "记录文件不是普通文件"},
        {"", "没有指定记录文件"},
        {Path("locked/quill.log"), "无法写入记录文件"},
    };
    // Starts from a valid path with logging on, so that any refused path that slipped into cfg
    // would show.
    SetLogFile(Path("quill.log"));
    auto dlg = Open();
    for (const auto &c : cases) {
        if (!enforced && c.path == Path("locked/quill.log"))
            continue;
        boxes.clear();
        SetText(*dlg, LOG_FILE, c.path);
        // Changes an unrelated setting along with the bad path. A refusal must hold back the whole
        // dialog, so MsgMinimize is still 0 after the loop.
        ButtonClick(dlg->GetItem(LOG_MSGMINIMIZE));
        Command(*dlg, 1);
        EXPECT_TRUE(IsWindow(dlg->hWnd)) << c.path; // stays open: nothing typed is lost
        ASSERT_EQ(boxes.size(), 1u) << c.path;
        // rfind with position 0 tests for a prefix: the reason comes first, and the path follows
        // somewhere after it.
        EXPECT_EQ(boxes[0].text.rfind(c.reason, 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.path), std::string::npos);
        EXPECT_EQ(boxes[0].caption, "提示");
        EXPECT_EQ(Text(*dlg, LOG_FILE), c.path);
        EXPECT_EQ(WireToUtf8(cfg->LogFile), Path("quill.log"));
        EXPECT_EQ(host.mainWin.CountOf(UM_ICONS_CHANGED), 0);
    }
    EXPECT_EQ(cfg->MsgMinimize, 0);
    EXPECT_EQ(Stored(), baseline);
    // With logging off the path is not used, so it is not checked.
    ButtonClick(dlg->GetItem(LOG_LOGCHECK));
    // The edit still holds a path that was refused with logging on. OK now closes the window, so
    // the check depends on the log box.
    Command(*dlg, 1);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    fs::permissions(dir.Path() / "locked", fs::perms::owner_all);
}

TEST_F(LogDlgTest, SoundAndIconFilesThatAreNoneAreRefused) {
    Write("text.wav", "just text, no sound");
    // Three bytes are less than the four of the RIFF tag, so the check has to cope with a file
    // that ends inside the signature.
    Write("short.wav", "RIF");
    // The length is given because the literal contains NULs and would be cut at the first: 4 for
    // RIFF, 4 for the size field and 8 for "WAVEfmt " make 16.
    Write("good.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    Write("good.ogg", std::string("OggS\0\2rest", 10));
    Write("text.ico", "not an image");
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The accepted icon has to be a real image, so Qt writes one instead of the test supplying a
    // few header bytes.
    ASSERT_TRUE(image.save(QString::fromStdString(Path("good.png"))));
    const struct {
        int id;
        const char *file;
        const char *refusal; // nullptr: taken
    } cases[] = {
        {LOG_SOUND, "text.wav", "不是声音文件："}, {LOG_SOUND, "short.wav", "不是声音文件："},
        {LOG_SOUND, ".", "不是声音文件："},        {LOG_SOUND, "missing.wav", "找不到文件："},
        {LOG_SOUND, "good.wav", nullptr},          {LOG_SOUND, "good.ogg", nullptr},
        {LOG_ICON, "text.ico", "不是图标文件："},  {LOG_REVICON, "missing.png", "找不到文件："},
        {LOG_ICON, "good.png", nullptr},           {LOG_REVICON, "good.png", nullptr},
    };
    auto dlg = Open();
    for (const auto &c : cases) {
        boxes.clear();
        SetText(*dlg, c.id, Path(c.file));
        Command(*dlg, SETUP_APPLY);
        if (c.refusal) {
            ASSERT_EQ(boxes.size(), 1u) << c.file;
            EXPECT_EQ(boxes[0].text, std::string(c.refusal) + "\r\n" + Path(c.file));
            // Apply checks the fields together, so a refused path left here would be refused again
            // in the next case. An empty edit passes, as the accepted cases show.
            SetText(*dlg, c.id, ""); // the next case starts clean
        } else {
            EXPECT_TRUE(boxes.empty()) << c.file;
        }
    }
    // good.wav was applied first and then replaced by good.ogg, so this is the last accepted
    // value. The refused files left no trace.
    EXPECT_EQ(WireToUtf8(cfg->SoundFile), Path("good.ogg"));
    EXPECT_EQ(WireToUtf8(cfg->Icon), Path("good.png"));
    EXPECT_EQ(WireToUtf8(cfg->RevIcon), Path("good.png"));
}

TEST_F(LogDlgTest, PathsTooLongForTheirBuffersAreRefusedNotCut) {
    auto dlg = Open();
    // The file name alone has 260 bytes, and the folder in front makes the path longer still.
    const std::string longer = Path(std::string(260, 'f').c_str());
    // Logging is off here, yet an overlong LOG_FILE is refused as well. The length is checked
    // regardless of the log box, unlike whether the file can be written.
    for (int id : {LOG_SOUND, LOG_ICON, LOG_REVICON, LOG_FILE}) {
        boxes.clear();
        SetText(*dlg, id, longer);
        Command(*dlg, SETUP_APPLY);
        ASSERT_EQ(boxes.size(), 1u) << id;
        // The message carries the path in full, so the user sees what was typed and not a
        // shortened form.
        EXPECT_EQ(boxes[0].text, "路径太长：\r\n" + longer);
        SetText(*dlg, id, "");
    }
    EXPECT_EQ(host.mainWin.CountOf(UM_ICONS_CHANGED), 0);
    EXPECT_EQ(Stored(), baseline);
}

TEST_F(LogDlgTest, FileChoosersOnlyFillTheirEdits) {
    auto dlg = Open();
    answer = Path("chosen.log");
    Command(*dlg, LOG_FILEBUTTON);
    // Requests pile up in the order of the button presses, and the fixed indexes below rely on it:
    // 0 is the log, 1 and 2 the icons, 3 and 4 the sound.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogKind::Save);
    EXPECT_EQ(requests[0].title, "选择记录文件");
    EXPECT_EQ(requests[0].filters, (std::vector<std::pair<std::string, std::string>>{
                                       {"记录文件(*.log)", "*.log"}, {"所有文件(*.*)", "*.*"}}));
    EXPECT_EQ(Text(*dlg, LOG_FILE), Path("chosen.log"));
    // The edit has the new path but cfg keeps the old one, because a chooser result counts only
    // after apply or OK.
    EXPECT_STREQ(cfg->LogFile, "quill.log");

    answer = Path("on.png");
    Command(*dlg, LOG_ICONBUTTON);
    Command(*dlg, LOG_REVICONBUTTON);
    EXPECT_EQ(requests[1].kind, FileDialogKind::Open);
    EXPECT_EQ(requests[2].title, "选择图标文件");
    EXPECT_EQ(Text(*dlg, LOG_ICON), Path("on.png"));
    EXPECT_EQ(Text(*dlg, LOG_REVICON), Path("on.png"));

    answer.clear(); // cancelled: the edit keeps its text
    Command(*dlg, LOG_SOUNDBUTTON);
    EXPECT_EQ(requests[3].title, "选择声音文件");
    // The sound theme's own folder where there is one; the kinds IsSoundFile takes.
    std::string stereo = "/usr/share/sounds/freedesktop/stereo";
    // The expected folder depends on the machine, so the test makes the same choice by looking for
    // the theme folder itself.
    EXPECT_EQ(requests[3].folder,
              std::filesystem::is_directory(stereo) ? stereo : "/usr/share/sounds");
    ASSERT_FALSE(requests[3].filters.empty());
    EXPECT_EQ(requests[3].filters[0].second, "*.wav;*.oga;*.ogg");
    EXPECT_EQ(Text(*dlg, LOG_SOUND), "");
    // x.wav was not created: the start folder and name come from the text in the edit, whether or
    // not the file exists.
    SetText(*dlg, LOG_SOUND, Path("x.wav"));
    Command(*dlg, LOG_SOUNDBUTTON);
    EXPECT_EQ(requests[4].folder, dir.Path().string()); // the named file's folder
    EXPECT_EQ(requests[4].file, "x.wav");
    EXPECT_EQ(Stored(), baseline);
}

TEST_F(LogDlgTest, ClearingTheHistoryAsksFirstAndSaysWhenItFailed) {
    auto dlg = Open();
    // Cancel leaves just the question and no clearing. OK clears once, and if that fails a second
    // box reports it.
    const struct {
        int answer;
        bool works;
        int clears;
        size_t boxes;
    } cases[] = {{IDCANCEL, true, 0, 1}, {IDOK, true, 1, 1}, {IDOK, false, 1, 2}};
    for (const auto &c : cases) {
        boxes.clear();
        // The counters are reset for each row, so its numbers stand alone and do not add up over
        // the cases.
        host.clears = 0;
        host.clearWorks = c.works;
        boxAnswer = c.answer;
        Command(*dlg, LOG_HISTORYCLEAR);
        EXPECT_EQ(host.clears, c.clears) << c.answer;
        ASSERT_EQ(boxes.size(), c.boxes) << c.answer;
        EXPECT_EQ(boxes[0].text, "清除全部聊天记录？清除后不能恢复。");
        if (c.boxes > 1) {
            EXPECT_EQ(boxes[1].text, "聊天记录未能清除。");
        }
    }
}
