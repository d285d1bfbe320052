// Saving attachments from the receive window: the save chooser with its row (stepping,
// "all", renaming, the overwrite question, the folder repair), then whole downloads from
// a scripted server with the progress text, the result dialogs, retry, resume and abort.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

#include "../support/scriptedserver.h"
#include "modalsteps.h"
#include "platform/codepage.h"
#include "platform/gui/buttonprogress.h"
#include "platform/gui/controls.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/umsg.h"
#include "recv/recvdlg.h"
#include "recv/savecommondlg.h"
#include "recvfixture.h"
#include "res/recvres.h"
#include "transfer/attachlist.h"

using namespace recvtest;

namespace {
// Runs the save chooser and whole downloads while modal dialogs are open. Exec, or the attachment
// button's command, can block in a dialog, so a test first queues its answers with OnModals, one
// step for each dialog in the order they appear, and only then starts the action. Offer builds a
// receive window whose sender's file port is the scripted server's, and its folder for saving is
// the test's own save directory. Afterwards the tests compare the files on disk, the message
// boxes, the button text and what the main window was told.
class DownloadDlgTest : public RecvFixture {
protected:
    // Must be called before the action that opens the dialogs, since that action may not return
    // until they are closed. The steps often capture locals by reference, so these have to live
    // until StepsDone.
    void OnModals(std::vector<ModalStep> list) { steps.Run(std::move(list)); }
    bool StepsDone() const { return steps.Done(); }
    void SetUp() override {
        RecvFixture::SetUp();
        save = fs::path(dir) / "save";
        fs::create_directory(save);
    }
    // The row of the save chooser.
    static HWND Row(QWidget *chooser) {
        // The row is recognised by what it contains: the child widget whose window handle has an
        // IDC_SAVELINE control. A chooser without such a row gives nullptr.
        for (QWidget *w : chooser->findChildren<QWidget *>())
            if (HWND h = WidgetHwnd(w); h && GetDlgItem(h, IDC_SAVELINE))
                return h;
        return nullptr;
    }
    static std::string ItemText(HWND h, int id) { return GetWindowText(GetDlgItem(h, id)); }
    // Confirms the chooser with name typed into its file-name field.
    static void Confirm(QWidget *chooser, const std::string &name) {
        auto *dialog = qobject_cast<QFileDialog *>(chooser);
        ASSERT_NE(dialog, nullptr);
        // The name goes in through the row's own helper and not straight into the line edit,
        // because a name field that has the focus may keep its old text.
        SetChooserFileName(Row(chooser), name);
        // Queued, so that the chooser closes only after the running step has returned; the step
        // may still be using its widgets.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
    static void Press(QWidget *dialogWidget, int id) {
        HWND h = WidgetHwnd(dialogWidget);
        ASSERT_NE(h, nullptr);
        // Sends the command a click on the button would send, so the dialog's own handler decides
        // what happens and whether it closes.
        SendWinMessage(h, WM_COMMAND, WPARAM(id), 0);
    }
    static void SetList(ShareEntry *list,
                        const std::vector<std::pair<std::string, std::uint64_t>> &files) {
        // Ids count up from 0 in list order. A size of ~0ull marks a folder, which is stored with
        // size 0 because its real size is not known.
        int id = 0;
        for (auto &[name, size] : files) {
            SharedFile f;
            f.fileId = id++;
            f.name = name;
            f.attr = size == ~0ull ? ATTACH_DIR : ATTACH_FILE;
            f.size = size == ~0ull ? 0 : size;
            list->files.push_back(f);
        }
    }
    // A message offering list (attachment-list text) from a peer whose file server is
    // the scripted one.
    std::unique_ptr<RecvDlg> Offer(const char *list, const ScriptedServer &server) {
        auto p = Message(CMD_MESSAGE | OPT_ATTACH, "files");
        // The attachment list lies behind the message text in the same buffer, at exOffset. At
        // most 255 bytes of it are kept, so a test's list has to stay shorter than that.
        snprintf(p->msgBuf + p->exOffset, 256, "%s", list);
        p->portNo = server.Port();
        auto dlg = std::make_unique<RecvDlg>(*msgMng, *p, peers, *cfg, *logMng, &mainWin);
        EXPECT_TRUE(dlg->CreateModeless());
        // Replaces the folder of the settings before any chooser opens, so that downloads land in
        // the test's own directory.
        snprintf(cfg->lastSave, MAX_PATH, "%s", save.c_str());
        return dlg;
    }
    std::string Button(RecvDlg &dlg) { return GetWindowText(dlg.GetItem(IDC_ATTACHBUTTON)); }

    fs::path save;
    ModalSteps steps;
};

TEST_F(DownloadDlgTest, RowStepsThroughTheEntriesAndAllSavesEveryOneInTheChosenFolder) {
    ShareEntry list;
    SetList(&list, {{"a.txt", 10}, {"b.txt", 2048}, {"dir", ~0ull}});
    // Neither gone nor deeper exists, so the chooser has to climb two levels to reach a folder
    // that does.
    snprintf(cfg->lastSave, MAX_PATH, "%s/gone/deeper", save.c_str()); // repaired to save
    std::string started, lines[3], fieldAfterNext, allText;
    bool prevEnabled = false;
    OnModals({[&](QWidget *w) {
        auto *chooser = qobject_cast<QFileDialog *>(w);
        started = chooser->directory().absolutePath().toStdString();
        HWND row = Row(w);
        ASSERT_NE(row, nullptr);
        prevEnabled = IsWindowEnabled(GetDlgItem(row, IDC_SAVEPREV));
        lines[0] = ItemText(row, IDC_SAVELINE);
        ButtonClick(GetDlgItem(row, IDC_SAVENEXT));
        lines[1] = ItemText(row, IDC_SAVELINE);
        fieldAfterNext =
            chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text().toStdString();
        ButtonClick(GetDlgItem(row, IDC_SAVENEXT));
        lines[2] = ItemText(row, IDC_SAVELINE);
        // Steps back from the third entry to the second, so b.txt is the one on show when the name
        // is confirmed; that is why the new name ends up in files[1].
        ButtonClick(GetDlgItem(row, IDC_SAVEPREV));
        ButtonClick(GetDlgItem(row, IDC_SAVEALL));
        allText = ItemText(row, IDC_SAVEALL);
        Confirm(w, "renamed.txt");
    }});
    SaveCommonDlg dlg(list, *cfg, &mainWin);
    EXPECT_EQ(dlg.Exec(), 1);
    EXPECT_TRUE(StepsDone());
    EXPECT_EQ(started, save.string());
    EXPECT_TRUE(prevEnabled); // three entries
    // Sizes are rounded up to whole KB: 10 bytes show as 1KB, and 2048 bytes are exactly 2KB.
    EXPECT_EQ(lines[0], "No: 1 / 3  文件名: \"a.txt\"  大小: 1KB");
    EXPECT_EQ(lines[1], "No: 2 / 3  文件名: \"b.txt\"  大小: 2KB");
    EXPECT_EQ(lines[2], "No: 3 / 3  文件名: \"dir\"  大小: 未知  文件夹 （不能覆盖）");
    EXPECT_EQ(fieldAfterNext, "b.txt");
    // The known sizes are added before rounding: 10 + 2048 = 2058 bytes, just over 2KB, so 3KB.
    EXPECT_EQ(allText, "全部 (至少 3KB / 3 文件)"); // the folder's size is not in the list
    EXPECT_STREQ(cfg->lastSave, save.c_str());
    EXPECT_EQ(list.files[0].name, "a.txt");
    EXPECT_EQ(list.files[1].name, "renamed.txt"); // the entry shown at OK
    // "All" marks the entries that were not on show as well, the folder included.
    for (const SharedFile &f : list.files)
        EXPECT_TRUE(f.selected) << f.name;
    EXPECT_FALSE(dlg.Overwrite());
}

// The list gives a folder no size; one whose sender counted it is counted in the total.
TEST_F(DownloadDlgTest, AFolderIsCountedWhereItsSizeIsKnownAndSaidUnknownOtherwise) {
    // Sizes in the list text are hexadecimal: 800 is 2048 bytes (2KB) and c00 is 3072 (3KB),
    // together 5KB. 300000 is 3145728 bytes, 3.0MB, and the 2KB file beside it does not change the
    // first decimal. A folder with size 0 counts as unknown and turns the total into "at least".
    struct {
        const char *list;
        const char *line; // of the last entry
        const char *all;
    } cases[] = {
        {"0:a.txt:800:1:1:\a1:b.txt:c00:1:1:\a", "No: 2 / 2  文件名: \"b.txt\"  大小: 3KB",
         "全部 (5KB / 2 文件)"},
        {"0:a.txt:800:1:1:\a1:d:0:1:2:\a",
         "No: 2 / 2  文件名: \"d\"  大小: 未知  文件夹 （不能覆盖）", "全部 (至少 2KB / 2 文件)"},
        {"0:a.txt:800:1:1:\a1:d:300000:1:2:\a",
         "No: 2 / 2  文件名: \"d\"  大小: 3.0MB  文件夹 （不能覆盖）", "全部 (3.0MB / 2 文件)"},
    };
    for (const auto &c : cases) {
        std::unique_ptr<ShareEntry> list = DecodeAttachments(c.list);
        ASSERT_NE(list, nullptr) << c.list;
        std::string line, all;
        OnModals({[&](QWidget *w) {
            HWND row = Row(w);
            ButtonClick(GetDlgItem(row, IDC_SAVENEXT));
            line = ItemText(row, IDC_SAVELINE);
            all = ItemText(row, IDC_SAVEALL);
            // Rejecting ends the chooser without saving, so Exec gives 0 and the next case starts
            // with a fresh list.
            qobject_cast<QFileDialog *>(w)->reject();
        }});
        SaveCommonDlg dlg(*list, *cfg, &mainWin);
        EXPECT_EQ(dlg.Exec(), 0);
        EXPECT_EQ(line, c.line) << c.list;
        EXPECT_EQ(all, c.all) << c.list;
    }
}

TEST_F(DownloadDlgTest, OneEntryDisablesStepsAndARefusedOverwriteAsksAgainFromScratch) {
    ShareEntry list;
    SetList(&list, {{"a.txt", 10}, {"b.txt", 10}});
    // The file has to be there before the chooser is confirmed, or no overwrite question would
    // come.
    std::ofstream(save / "a.txt") << "old";
    snprintf(cfg->lastSave, MAX_PATH, "%s", save.c_str());
    // Starts as true so that the check at the end fails if the step never ran.
    bool nextEnabled = true;
    // Refusing the first question must bring the chooser back, which is why two steps are queued
    // for one Exec.
    boxAnswer = IDCANCEL;
    OnModals({[&](QWidget *w) { Confirm(w, "a.txt"); },
              [&](QWidget *w) {
                  boxAnswer = IDOK; // the second time the user agrees
                  Confirm(w, "a.txt");
              }});
    SaveCommonDlg dlg(list, *cfg, &mainWin);
    EXPECT_EQ(dlg.Exec(), 1);
    EXPECT_TRUE(StepsDone());
    // One question for each confirmation: the refusal is not remembered, and neither is it taken
    // as an answer for the second round.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "文件已经存在。\r\n是否覆盖？");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_TRUE(dlg.Overwrite());
    EXPECT_TRUE(list.files[0].selected);
    EXPECT_FALSE(list.files[1].selected); // only the entry shown, without "all"

    ShareEntry one;
    SetList(&one, {{"only", 1}});
    OnModals({[&](QWidget *w) {
        HWND row = Row(w);
        // True if either button is enabled, so one check covers both directions.
        nextEnabled = IsWindowEnabled(GetDlgItem(row, IDC_SAVENEXT)) ||
                      IsWindowEnabled(GetDlgItem(row, IDC_SAVEPREV));
        qobject_cast<QFileDialog *>(w)->reject();
    }});
    SaveCommonDlg single(one, *cfg, &mainWin);
    EXPECT_EQ(single.Exec(), 0);
    EXPECT_FALSE(nextEnabled);
    EXPECT_FALSE(one.files[0].selected);
}

// A folder cannot be saved over one that is there: instead of an overwrite question that
// the download could not keep, the chooser names the folder and opens again. Saved under
// a new name, the batch's files are counted once, on the button as in the result.
TEST_F(DownloadDlgTest, AFolderInTheWayIsNamedAndTheBatchIsCountedOnce) {
    // One script for each request, in order: first the plain file, then the folder as a stream.
    // Its headers open d, announce the 2-byte file x, whose bytes follow, and step back out with
    // ".".
    ScriptedServer server(
        {{"hello"},
         {DirHeader("d:0:2:") + DirHeader("x:2:1:14=50000000:") + "xy" + DirHeader(".:0:3:")}});
    // The names are Chinese, so the list is turned into the wire encoding the receive window
    // reads.
    std::string list = Utf8ToWire("0:报告.txt:5:5f5e1000:1:\a1:文档:0:5f5e1000:2:\a");
    auto dlg = Offer(list.c_str(), server);
    // Put in the way of the second entry before the chooser opens, so that saving "all" runs into
    // it.
    fs::create_directory(save / "文档");
    std::string result, button;
    // The first chooser fails on the folder. The second starts from scratch, so "all" is pressed
    // again, and Next brings the folder on show so that the typed name 文档2 goes to it and not to
    // the file.
    OnModals({[&](QWidget *w) {
                  ButtonClick(GetDlgItem(Row(w), IDC_SAVEALL));
                  Confirm(w, "报告.txt");
              },
              [&](QWidget *w) {
                  HWND row = Row(w);
                  ButtonClick(GetDlgItem(row, IDC_SAVENEXT));
                  ButtonClick(GetDlgItem(row, IDC_SAVEALL));
                  Confirm(w, "文档2");
              },
              [&](QWidget *w) {
                  // Read while the result dialog is still open, since the button goes on to other
                  // texts once the dialog closes.
                  button = Button(*dlg);
                  result = GetWindowText(GetDlgItem(WidgetHwnd(w), IDC_RESULTTEXT));
                  EXPECT_EQ(w->windowTitle().toStdString(), "文件传送成功 ！！！");
                  Press(w, 1);
              }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    // Both conditions are needed: the last step may be finished while the download is still
    // winding up. The limit keeps a hang from blocking the run.
    ASSERT_TRUE(PumpUntil([&] { return StepsDone() && !dlg->GetDownload()->IsRunning(); }, 10000));
    ASSERT_EQ(boxes.size(), 1u); // no overwrite question
    EXPECT_EQ(boxes[0].caption, "文件夹不能覆盖！");
    EXPECT_EQ(boxes[0].text, (save / "文档").string());
    EXPECT_EQ(ReadFile(save / "报告.txt"), "hello");
    EXPECT_EQ(ReadFile(save / "文档2" / "x"), "xy");
    // The folder that was there first must stay untouched, with nothing merged into it.
    EXPECT_TRUE(fs::is_empty(save / "文档"));
    EXPECT_NE(result.find(" 秒   2 个文件"), std::string::npos) << result;
    // rfind from position 0 checks the beginning only, as the time and rate behind it vary. 5 + 2
    // bytes round up to 1KB.
    EXPECT_EQ(button.rfind(" 统计 1KB/2 个文件 (", 0), 0u) << button;
    EXPECT_EQ(dlg->GetShareInfo()->FileCount(), 0);
    EXPECT_EQ(mainWin.transfersEnded, std::vector<bool>{true}); // once, for the batch
}

// The chooser itself opens a folder typed as the name; "all" can bring one in the way.
TEST_F(DownloadDlgTest, AFileIsNotOfferedToReplaceAFolder) {
    ShareEntry list;
    // b.txt comes first and is the entry on show, so a.txt, whose name a folder has taken, is
    // reached only through "all".
    SetList(&list, {{"b.txt", 10}, {"a.txt", 10}});
    fs::create_directory(save / "a.txt");
    snprintf(cfg->lastSave, MAX_PATH, "%s", save.c_str());
    OnModals({[&](QWidget *w) {
                  ButtonClick(GetDlgItem(Row(w), IDC_SAVEALL));
                  Confirm(w, "b.txt");
              },
              [&](QWidget *w) { Confirm(w, "b.txt"); }});
    SaveCommonDlg dlg(list, *cfg, &mainWin);
    EXPECT_EQ(dlg.Exec(), 1);
    EXPECT_TRUE(StepsDone());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "文件夹不能覆盖！");
    EXPECT_EQ(boxes[0].text, (save / "a.txt").string());
    EXPECT_TRUE(list.files[0].selected);
    EXPECT_FALSE(list.files[1].selected);
    EXPECT_FALSE(dlg.Overwrite());
}

TEST_F(DownloadDlgTest, FileIsSavedWithProgressAndTheSuccessDialogOpensIt) {
    ScriptedServer server({{"hello"}});
    auto dlg = Offer("0:a.txt:5:5f5e1000:1:\a", server);
    std::string result, button;
    int bar = PROGRESS_NONE;
    bool openFileEnabled = false;
    // Button text and bar are read before the press, because closing the dialog finishes the entry
    // and hides the button.
    OnModals({[&](QWidget *w) { Confirm(w, "a.txt"); },
              [&](QWidget *w) {
                  button = Button(*dlg);
                  bar = ButtonGetProgress(dlg->GetItem(IDC_ATTACHBUTTON));
                  HWND h = WidgetHwnd(w);
                  result = GetWindowText(GetDlgItem(h, IDC_RESULTTEXT));
                  openFileEnabled = IsWindowEnabled(GetDlgItem(h, IDC_OPENFILE));
                  Press(w, IDC_OPENFILE);
              }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    ASSERT_TRUE(PumpUntil([&] { return StepsDone() && !dlg->GetDownload()->IsRunning(); }, 10000));
    // Gives the work posted by the closing dialog time to run before the end state is checked.
    Pump(50);
    EXPECT_EQ(ReadFile(save / "a.txt"), "hello");
    EXPECT_NE(result.find("统计: 1KB ("), std::string::npos) << result;
    EXPECT_NE(result.find(" 秒   a.txt"), std::string::npos) << result;
    EXPECT_TRUE(openFileEnabled);
    EXPECT_EQ(button.rfind(" 1/1KB ", 0), 0u) << button; // the whole file under the dialog
    EXPECT_NE(button.find("/s (100%)"), std::string::npos) << button;
    EXPECT_EQ(bar, 1000); // the bar under the text is full too
    ASSERT_EQ(shell.size(), 1u);
    // The shell calls are recorded by the fixture, and the path must be that of the saved file,
    // not of its folder.
    EXPECT_EQ(shell[0].second, (save / "a.txt").string());
    EXPECT_EQ(dlg->GetShareInfo()->FileCount(), 0);
    EXPECT_FALSE(IsWindowVisible(dlg->GetItem(IDC_ATTACHBUTTON))); // nothing left
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DownloadDlgTest, AFolderThatNothingOpensIsSaid) {
    ScriptedServer server({{"hello"}});
    auto dlg = Offer("0:a.txt:5:5f5e1000:1:\a", server);
    // Makes the recorded shell call report failure, which has to lead to a message box and not to
    // silence.
    shellResult = false; // no file manager on this desktop
    OnModals(
        {[&](QWidget *w) { Confirm(w, "a.txt"); }, [&](QWidget *w) { Press(w, IDC_OPENFOLDER); }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    ASSERT_TRUE(PumpUntil([&] { return StepsDone() && !boxes.empty(); }, 10000));
    EXPECT_EQ(boxes[0].text, "无法打开 " + save.string());
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].second, save.string());
}

TEST_F(DownloadDlgTest, FailureOffersRetryWhichResumesTheBrokenFile) {
    // 150000 bytes, 249f0 in hexadecimal as in the offer. The pattern repeats every 256 bytes and
    // 70000 is 112 past a multiple of that, so a retry that began again at 0 or joined the parts
    // wrongly would not match.
    std::string data(150000, 0);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 31);
    // The first connection ends after 70000 of the 150000 bytes; the second holds only the rest,
    // so the result is whole only if the first part was kept.
    ScriptedServer server({{data.substr(0, 70000)}, {data.substr(70000)}});
    auto dlg = Offer("0:big.bin:249f0:5f5e1000:1:\a", server);
    std::string failed;
    OnModals({[&](QWidget *w) { Confirm(w, "big.bin"); },
              [&](QWidget *w) {
                  failed = GetWindowText(GetDlgItem(WidgetHwnd(w), IDC_RESULTTEXT));
                  EXPECT_EQ(w->windowTitle().toStdString(), "文件传送失败 ！");
                  // Told before the dialog waits for the user.
                  EXPECT_EQ(mainWin.transfersEnded, std::vector<bool>{false});
                  Press(w, IDC_RETRY);
              },
              [&](QWidget *w) { Confirm(w, "big.bin"); }, // no overwrite question
              [&](QWidget *w) {
                  EXPECT_EQ(w->windowTitle().toStdString(), "文件传送成功 ！！！");
                  Press(w, 2); // counts as close after success
              }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    ASSERT_TRUE(PumpUntil([&] { return StepsDone() && !dlg->GetDownload()->IsRunning(); }, 15000));
    Pump(50);
    // The dialog has to say both that a retry goes on from here and what broke the transfer.
    EXPECT_NE(failed.find("重试时继续接收"), std::string::npos) << failed;
    EXPECT_NE(failed.find("连接中断"), std::string::npos) << failed; // why it failed
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ReadFile(save / "big.bin") == data);
    // The second request ends with the offset in hexadecimal: 70000 is 11170, and with its two
    // colons that makes the seven characters compared.
    std::string retry = server.Requests().at(1);
    EXPECT_EQ(retry.substr(retry.size() - 7), ":11170:"); // continues at 70000
    EXPECT_EQ(dlg->GetShareInfo()->FileCount(), 0);
    EXPECT_EQ(mainWin.transfersEnded, (std::vector<bool>{false, true}));
}

TEST_F(DownloadDlgTest, HostileFolderIsReportedWithTheFailureDialog) {
    // From save/d the two steps up lead to the directory that holds save, so the file would land
    // at evil beside it; that is the place checked below.
    ScriptedServer server({{DirHeader("d:0:2:") + DirHeader("../../evil:1:1:") + "z"}});
    auto dlg = Offer("0:d:0:5f5e1000:2:\a1:f.txt:64:5f5e1000:1:\a", server);
    OnModals({[&](QWidget *w) { Confirm(w, "d"); },
              [&](QWidget *w) {
                  EXPECT_EQ(w->windowTitle().toStdString(), "文件传送失败 ！");
                  Press(w, 2);
              }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    ASSERT_TRUE(PumpUntil([&] { return StepsDone() && !dlg->GetDownload()->IsRunning(); }, 10000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "不安全的路径！");
    EXPECT_FALSE(fs::exists(fs::path(dir) / "evil"));
    // A failed download takes nothing off the list: the folder and the file that was never asked
    // for are both still offered.
    EXPECT_EQ(dlg->GetShareInfo()->FileCount(), 2);
    // Size 64 is hexadecimal for 100 bytes, which round up to 1 KB; the folder adds nothing as its
    // size is unknown.
    EXPECT_EQ(Button(*dlg), "d f.txt (1 KB) ");
}

TEST_F(DownloadDlgTest, ClosingDuringADownloadAsksToAbortAndKeepsTheEntryWithoutADialog) {
    // The server sends 3 of the 100 bytes and then stalls, so the download is surely still running
    // when the window is closed.
    ScriptedServer server({{"par", true}});
    auto dlg = Offer("0:d:0:5f5e1000:2:\a1:f.txt:64:5f5e1000:1:\a", server);
    // The second entry; the server stalls after a few bytes and the user aborts.
    OnModals({[&](QWidget *w) {
        HWND row = Row(w);
        // A name field with the focus keeps what it holds unless it is set as such.
        if (auto *field = w->findChild<QLineEdit *>("fileNameEdit"))
            field->setFocus();
        ButtonClick(GetDlgItem(row, IDC_SAVENEXT));
        Confirm(w, "f.txt");
    }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    // The part file shows that the transfer has begun; aborting earlier would test less.
    ASSERT_TRUE(PumpUntil([&] { return StepsDone() && fs::exists(save / ".f.txt.part"); }, 10000));
    EXPECT_TRUE(dlg->GetDownload()->IsRunning());
    EXPECT_FALSE(dlg->IsClosable());
    int bar = PROGRESS_NONE; // part of a known size, once the request went out
    // The bar stays at PROGRESS_NONE until there is a known share to show, so it is waited for and
    // not read once.
    EXPECT_TRUE(PumpUntil([&] {
        bar = ButtonGetProgress(dlg->GetItem(IDC_ATTACHBUTTON));
        return bar >= 0;
    }));
    EXPECT_LT(bar, 1000);
    // Clears earlier boxes so that the one counted below is the question about aborting.
    boxes.clear();
    boxAnswer = IDOK;
    dlg->SendMsg(WM_COMMAND, 2, 0); // closing asks to abort first
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "是否要终止传送？");
    // Checked right after the command, without pumping: the abort has to be complete when the
    // command returns.
    EXPECT_FALSE(dlg->GetDownload()->IsRunning());
    Pump(50);
    // Agreeing to the abort stops the transfer only; closing the window would take a second
    // command.
    EXPECT_EQ(mainWin.CountOf(UM_RECV_DONE), 0); // not closed by the abort
    EXPECT_EQ(dlg->GetShareInfo()->FileCount(), 2);
    EXPECT_EQ(Button(*dlg), "d f.txt (1 KB) ");
    EXPECT_EQ(ButtonGetProgress(dlg->GetItem(IDC_ATTACHBUTTON)), PROGRESS_NONE);
    EXPECT_TRUE(mainWin.transfersEnded.empty()); // stopped by the user: nothing to announce
    EXPECT_FALSE(fs::exists(save / "f.txt"));    // the part stays beside the name
}

} // namespace
