// File dialogs through the dialog answerer: start places, result layouts in wire text,
// cancel and the current directory.
#include "framework/filedlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/tdlg.h"
#include "guitest.h"
#include "platform/codepage.h"
#include "platform/gui/filedlg.h"
#include "res/demodlg.h"
#include "util/textutil.h"

namespace {

// The path is copied from the local array into the returned string. If getcwd fails the result is
// "", not an error.
std::string Cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof(buf)) ? buf : "";
}

// Answers every dialog with a fixed result, keeps the request, and moves the current
// directory the way a platform dialog may.
class FileDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        startCwd = Cwd();
        // The lambda reaches the fixture through this, so it has to be unset before the fixture is
        // destroyed; TearDown does that.
        SetFileDialogTestHandler([this](const FileDialogRequest &req) {
            ++shown;
            last = req;
            // Because the answerer leaves the process in "/", a later check of Cwd() against
            // startCwd passes only if Run itself went back.
            EXPECT_EQ(chdir("/"), 0);
            return FileDialogAnswer{!answer.empty(), answer, {}};
        });
    }
    void TearDown() override {
        SetFileDialogTestHandler(nullptr);
        // Goes back even where Run did not, so that one failed test does not move the directory
        // under the tests after it.
        ASSERT_EQ(chdir(startCwd.c_str()), 0);
    }

    std::string startCwd;
    std::vector<std::string> answer; // the chosen paths; none is a cancel
    FileDialogRequest last;
    int shown = 0;
};

// Label and pattern alternate, each closed by a NUL. The literal's own terminating NUL follows the
// last one, and that empty entry ends the list. The labels are wire text, not UTF-8.
const char LOG_FILTER[] = "\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE(*.log)\0*.log\0"
                          "\xCB\xF9\xD3\xD0\xCE\xC4\xBC\xFE(*.*)\0*.*\0";

TEST_F(FileDlgTest, CancelChangesNothing) {
    // The buffer has the multi size in all four modes because OFD_OPEN_MULTI needs it.
    for (int mode : {OFD_OPEN, OFD_OPEN_MULTI, OFD_SAVE, OFD_SAVE_NODEREF}) {
        char path[MULTI_PATHBUF] = "/home/li/a.log";
        char dir[MAX_PATH] = "/home/li/old";
        EXPECT_EQ(FileDialog(nullptr, mode).Run(path, "t", LOG_FILTER, dir), 0);
        EXPECT_STREQ(path, "/home/li/a.log");
        EXPECT_STREQ(dir, "/home/li/old");
        EXPECT_EQ(Cwd(), startCwd);
    }
    // A return of 0 could also mean that no dialog came up; the count proves that each of the four
    // modes asked.
    EXPECT_EQ(shown, 4);
}

TEST_F(FileDlgTest, StartsAtThePathElseTheDirectory) {
    char path[MAX_PATH] = "/home/li/\xBC\xC7\xC2\xBC.log"; // 记录.log
    char dir[MAX_PATH] = "/srv";
    // The answer is empty, so this run is a cancel and path and dir keep their values for the next
    // one. The path is split at its last slash into folder and file and wins over dir, so "/srv"
    // must not show up. Title, path and filter labels go in as wire text and reach the request as
    // UTF-8.
    FileDialog(nullptr, OFD_SAVE).Run(path, "\xB1\xA3\xB4\xE6", LOG_FILTER, dir);
    EXPECT_EQ(last.kind, FileDialogKind::Save);
    EXPECT_TRUE(last.resolveLinks);
    EXPECT_EQ(last.title, "保存");
    EXPECT_EQ(last.folder, "/home/li");
    EXPECT_EQ(last.file, "记录.log");
    ASSERT_EQ(last.filters.size(), 2u);
    EXPECT_EQ(last.filters[0].first, "记录文件(*.log)");
    EXPECT_EQ(last.filters[0].second, "*.log");
    EXPECT_EQ(last.filters[1].first, "所有文件(*.*)");
    EXPECT_EQ(last.filters[1].second, "*.*");

    // A path without a final component falls back to the directory.
    CopyBounded(path, "/home/li/", MAX_PATH);
    // A null filter is allowed and gives an empty list, not a default entry.
    FileDialog(nullptr, OFD_OPEN).Run(path, "t", nullptr, dir);
    EXPECT_EQ(last.folder, "/srv");
    EXPECT_EQ(last.file, "");
    EXPECT_TRUE(last.filters.empty());

    path[0] = '\0';
    // With an empty path and no directory argument the folder stays empty. This save mode differs
    // from OFD_SAVE in resolveLinks, not in the kind of dialog.
    FileDialog(nullptr, OFD_SAVE_NODEREF).Run(path, "t");
    EXPECT_EQ(last.folder, "");
    EXPECT_EQ(last.kind, FileDialogKind::Save);
    EXPECT_FALSE(last.resolveLinks);
}

TEST_F(FileDlgTest, SingleResultAndItsFolderInWireText) {
    // The dialog answers in UTF-8, while path and dir are filled in wire text. dir gets the folder
    // without a trailing slash.
    answer = {"/home/li/报告.txt"};
    char path[MAX_PATH] = {};
    char dir[MAX_PATH] = "/old";
    EXPECT_NE(FileDialog(nullptr, OFD_OPEN).Run(path, "t", nullptr, dir), 0);
    EXPECT_STREQ(path, "/home/li/\xB1\xA8\xB8\xE6.txt");
    EXPECT_STREQ(dir, "/home/li");
    EXPECT_EQ(Cwd(), startCwd);

    // For a file directly under the root the folder must stay "/"; cutting at the last slash would
    // leave an empty string.
    answer = {"/a.txt"};
    EXPECT_NE(FileDialog(nullptr, OFD_SAVE).Run(path, "t", nullptr, dir), 0);
    EXPECT_STREQ(path, "/a.txt");
    EXPECT_STREQ(dir, "/");
}

TEST_F(FileDlgTest, MultiResultLayout) {
    answer = {"/home/li/a.txt", "/home/li/报告.doc"};
    char path[MULTI_PATHBUF];
    // Filling the buffer with 'x' makes sure that the closing NULs compared below were written by
    // Run and were not there before.
    memset(path, 'x', sizeof(path));
    path[0] = '\0';
    char dir[MAX_PATH] = {};
    EXPECT_NE(FileDialog(nullptr, OFD_OPEN_MULTI).Run(path, "t", nullptr, dir), 0);
    // Folder, then the bare names, each closed by a NUL, then one more NUL to end the list: 9 + 6
    // + 9 + 1 = 25 bytes, the last being the literal's own.
    const char expected[] = "/home/li\0a.txt\0\xB1\xA8\xB8\xE6.doc\0"; // and the final NUL
    // The strings are built with explicit lengths because a C string comparison would stop after
    // the folder.
    EXPECT_EQ(std::string(path, sizeof(expected)), std::string(expected, sizeof(expected)));
    EXPECT_STREQ(dir, "/home/li");
    EXPECT_EQ(last.kind, FileDialogKind::OpenMulti);
}

TEST_F(FileDlgTest, ResultsThatDoNotFitAreRefusedWhole) {
    char path[MULTI_PATHBUF] = "/keep";
    char dir[MAX_PATH] = "/keepdir";
    // In the multi layout the second case takes 3 bytes for "/d" and its NUL, 5 * 251 for the
    // names and 1 for the end, 1,259 in all. Four names would need 1,008.
    const std::vector<std::string> tooLong[] = {
        {"/d/" + std::string(300, 'n')},
        // Five names of 250 bytes pass the 1,024 bytes of the multi layout.
        {"/d/" + std::string(250, 'a'), "/d/" + std::string(250, 'b'),
         "/d/" + std::string(250, 'c'), "/d/" + std::string(250, 'd'),
         "/d/" + std::string(250, 'e')},
        // Not one folder: no layout can say it.
        {"/d/a", "/e/b"},
    };
    for (const std::vector<std::string> &r : tooLong) {
        answer = r;
        int mode = r.size() == 1 ? OFD_OPEN : OFD_OPEN_MULTI;
        // A refusal returns 0 like a cancel, so the caller has a single case in which its buffers
        // are untouched.
        EXPECT_EQ(FileDialog(nullptr, mode).Run(path, "t", nullptr, dir), 0);
    }
    EXPECT_STREQ(path, "/keep");
    EXPECT_STREQ(dir, "/keepdir");
}

TEST_F(FileDlgTest, RunForItem) {
    char dir[MAX_PATH] = {};
    // Without a dialog there is no item to read or fill, so the call returns 0 before anything is
    // shown.
    EXPECT_EQ(FileDialog(nullptr, OFD_OPEN).RunForItem(IDC_DEMO_EDIT, "t", nullptr, dir), 0);
    EXPECT_EQ(shown, 0);

    TDlg dlg(DEMO_DLG_TEMPLATE);
    ASSERT_TRUE(dlg.CreateModeless());
    // Item text is UTF-8, unlike the path and dir buffers. The window has to exist first, hence
    // the check on CreateModeless.
    dlg.SetItemText(IDC_DEMO_EDIT, "/home/li/声音.wav");
    answer = {};
    EXPECT_EQ(FileDialog(&dlg, OFD_OPEN).RunForItem(IDC_DEMO_EDIT, "t", nullptr, dir), 0);
    EXPECT_EQ(last.folder, "/home/li");
    EXPECT_EQ(last.file, "声音.wav");

    answer = {"/usr/share/sounds/提示.wav"};
    // On success the chosen path replaces the item's text and its folder goes to dir.
    EXPECT_EQ(FileDialog(&dlg, OFD_OPEN).RunForItem(IDC_DEMO_EDIT, "t", nullptr, dir), 1);
    char text[MAX_PATH];
    dlg.GetItemText(IDC_DEMO_EDIT, text, MAX_PATH);
    EXPECT_STREQ(text, "/usr/share/sounds/提示.wav");
    EXPECT_STREQ(dir, Utf8ToWire("/usr/share/sounds").c_str());
    dlg.DestroyWin();
}

TEST_F(FileDlgTest, PickFolder) {
    char folder[MAX_PATH] = "/home/li/\xCF\xC2\xD4\xD8"; // 下载
    // The same buffer serves as start folder and as result. It must therefore survive a cancel,
    // and be read before it is overwritten on success.
    EXPECT_FALSE(PickFolder(nullptr, "t", folder, folder));
    EXPECT_EQ(last.kind, FileDialogKind::Folder);
    EXPECT_EQ(last.folder, "/home/li/下载");
    EXPECT_STREQ(folder, "/home/li/\xCF\xC2\xD4\xD8");

    answer = {"/srv/共享"};
    EXPECT_TRUE(PickFolder(nullptr, "t", folder, folder));
    EXPECT_STREQ(folder, "/srv/\xB9\xB2\xCF\xED");
}

// The real dialog: the kind, start place and filters reach it, and its answer comes back.
TEST(FileDlgQtTest, RealDialogAcceptAndReject) {
    // mkdtemp writes the real name into this array, which later serves as the expected folder.
    char tmpl[] = "/tmp/quill-filedlg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string file = std::string(tmpl) + "/a.log";
    std::ofstream(file) << "x";

    for (bool accept : {true, false}) {
        QStringList filters;
        QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
        // Run blocks in the dialog's own event loop, so the timer is set beforehand and fires
        // inside it. The captured locals outlive the callback because Run returns only after the
        // dialog has closed.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dlg = qobject_cast<QFileDialog *>(w);
                if (!dlg || !dlg->isVisible())
                    continue;
                filters = dlg->nameFilters();
                fileMode = dlg->fileMode();
                QDialog *d = dlg; // accept is public on QDialog
                if (accept)
                    d->accept();
                if (d->isVisible()) // not accepted: fail instead of waiting
                    d->reject();
            }
        });
        char path[MAX_PATH];
        // Presetting an existing file gives the dialog a selection, without which accept() would
        // have nothing to return.
        CopyBounded(path, file.c_str(), MAX_PATH);
        char dir[MAX_PATH] = "/unchanged";
        int r = FileDialog(nullptr, OFD_OPEN).Run(path, "t", LOG_FILTER, dir);
        EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
        // The pattern in the label is rewritten in Qt's form, and "*.*" becomes "*", which also
        // matches names without a dot.
        EXPECT_EQ(filters, QStringList({"记录文件 (*.log)", "所有文件 (*)"}));
        EXPECT_STREQ(path, file.c_str());
        if (accept) {
            EXPECT_EQ(r, 1);
            EXPECT_STREQ(dir, tmpl);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(dir, "/unchanged");
        }
    }
    // rmdir removes only an empty folder, so the file goes first.
    std::remove(file.c_str());
    rmdir(tmpl);
}

// Where no folder is known yet (a bare name or nothing), the chooser starts at home.
TEST(FileDlgQtTest, ANameWithoutFolderStartsAtHome) {
    // The second value is a bare file name in the folder field, as it has no slash to split at.
    for (const char *folder : {"", "报告.txt"}) {
        QString shown;
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dlg = qobject_cast<QFileDialog *>(w); dlg && dlg->isVisible()) {
                    shown = dlg->directory().absolutePath();
                    static_cast<QDialog *>(dlg)->reject();
                }
        });
        FileDialogRequest request;
        request.kind = FileDialogKind::Save;
        request.folder = folder;
        // This calls the platform function directly and has no answerer set, so a real QFileDialog
        // opens and the timer rejects it.
        EXPECT_FALSE(RunFileDialog(nullptr, request).ok);
        EXPECT_EQ(shown, QDir::homePath()) << folder;
    }
}

} // namespace
