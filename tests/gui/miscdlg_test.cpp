// The URL, password change and about dialogs driven by control ids.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "res/menus.h"
#include "res/setupres.h"
#include "settings/passwordform.h"
#include "setup/aboutdlg.h"
#include "setup/passwordchangedlg.h"
#include "setup/urldlg.h"
#include "setupfixture.h"
#include "util/textutil.h"

using namespace setuptest;

namespace {
// Plays the user on modeless setup dialogs by sending control ids, then checks the controls, the
// fields of cfg and the settings text the fixture reads back. A dialog is built on cfg, so a test
// puts the values it should show there before it calls Open. Command 1 is OK and 2 is cancel; the
// dialog object outlives its window, which lets a test ask IsWindow afterwards whether the dialog
// closed. Message boxes and file requests land in the fixture's boxes and requests, and answer
// holds the path that a file request gets back.
class UrlDlgTest : public SetupFixture {
protected:
    std::unique_ptr<UrlDlg> Open() {
        auto dlg = std::make_unique<UrlDlg>(*cfg);
        // EXPECT, not ASSERT: a fatal gtest assertion returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(dlg->CreateModeless());
        return dlg;
    }
    int LineOf(UrlDlg &dlg, const char *protocol) {
        std::vector<std::string> lines = Lines(dlg, URL_LIST);
        return int(std::find(lines.begin(), lines.end(), protocol) - lines.begin());
    }
    // The marker keeps a missing entry apart from an entry whose program is still empty, which
    // several tests compare with "".
    std::string Program(const char *protocol) {
        UrlEntry *e = FindUrlEntry(cfg->urlList, protocol);
        return e ? e->program : "(none)";
    }
};

class PasswordChangeDlgTest : public SetupFixture {
protected:
    std::unique_ptr<PasswordChangeDlg> Open() {
        auto dlg = std::make_unique<PasswordChangeDlg>(*cfg);
        EXPECT_TRUE(dlg->CreateModeless());
        return dlg;
    }
    // Ends by pressing OK, so the window may be gone on return. All three fields are written each
    // time; a second attempt therefore does not depend on what the first one left in them.
    void Type(PasswordChangeDlg &dlg, const char *old, const char *typed, const char *confirm) {
        SetText(dlg, PASSWORD_OLD, old);
        SetText(dlg, PASSWORD_NEW, typed);
        SetText(dlg, PASSWORD_CONFIRM, confirm);
        Command(dlg, 1);
    }
    // Changes the field in memory only; a test that needs the password in the stored settings has
    // to call Save itself. A failed ASSERT here leaves this helper, not the calling test.
    void SetPassword(const char *text) { ASSERT_TRUE(MakePasswordForm(text, cfg->PasswordStr)); }
};

using AboutDlgTest = SetupFixture;
} // namespace

TEST_F(UrlDlgTest, ListsTheProtocolsAndShowsTheFirstProgram) {
    CopyBounded(FindUrlEntry(cfg->urlList, "HTTP")->program, "/usr/bin/web", MAX_PATH);
    // The two flags get opposite values, so a dialog that mixed up the check boxes would be
    // noticed.
    cfg->DefaultUrl = 0;
    cfg->ShellExec = 1;
    auto dlg = Open();
    EXPECT_EQ(Lines(*dlg, URL_LIST),
              (std::vector<std::string>{"HTTP", "HTTPS", "FTP", "FILE", "TELNET"}));
    EXPECT_EQ(ListBoxGetCurSel(dlg->GetItem(URL_LIST)), 0);
    EXPECT_EQ(Text(*dlg, URL_PROGRAM), "/usr/bin/web");
    EXPECT_EQ(Check(*dlg, URL_DEFAULT), BST_UNCHECKED);
    EXPECT_EQ(Check(*dlg, URL_SHELLEXEC), BST_CHECKED);
}

TEST_F(UrlDlgTest, ProgramsEditedForTwoProtocolsAreBothStoredByOk) {
    auto dlg = Open();
    Pick(*dlg, URL_LIST, LineOf(*dlg, "FTP"));
    SetText(*dlg, URL_PROGRAM, "/usr/bin/ftp");
    // Changing the line is what moves the edit's text into the working copy of FTP; the edit then
    // shows TELNET's own program, still empty.
    Pick(*dlg, URL_LIST, LineOf(*dlg, "TELNET"));
    EXPECT_EQ(Text(*dlg, URL_PROGRAM), "");
    SetText(*dlg, URL_PROGRAM, "/usr/bin/telnet");
    ButtonClick(dlg->GetItem(URL_SHELLEXEC));
    EXPECT_EQ(Program("FTP"), ""); // working copies until OK
    Command(*dlg, 1);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(Program("FTP"), "/usr/bin/ftp");
    EXPECT_EQ(Program("TELNET"), "/usr/bin/telnet");
    EXPECT_EQ(cfg->ShellExec, 1);
    // Only what changed may appear: ShellExec first, then the two protocols in list order. HTTP,
    // selected at first but never edited, must not show up.
    EXPECT_EQ(ChangedLines(),
              (std::vector<std::string>{"\"ShellExec\"=dword:00000001", "\"FTP\"=\"/usr/bin/ftp\"",
                                        "\"TELNET\"=\"/usr/bin/telnet\""}));
}

TEST_F(UrlDlgTest, CancelDropsTheEditsAndApplyStaysOpen) {
    auto dlg = Open();
    SetText(*dlg, URL_PROGRAM, "/bin/a");
    Command(*dlg, SETUP_APPLY);
    EXPECT_TRUE(IsWindow(dlg->hWnd));
    EXPECT_EQ(Program("HTTP"), "/bin/a");
    // Edited after Apply, so cancel has to fall back to the applied "/bin/a" and not to the empty
    // program from before.
    SetText(*dlg, URL_PROGRAM, "/bin/b");
    Command(*dlg, 2);
    EXPECT_EQ(Program("HTTP"), "/bin/a");
}

TEST_F(UrlDlgTest, AProtocolAddedByHandIsListedAndEditable) {
    auto *gopher = new UrlEntry;
    CopyBounded(gopher->protocol, "GOPHER", sizeof(gopher->protocol));
    cfg->urlList.Append(gopher);
    auto dlg = Open();
    int line = LineOf(*dlg, "GOPHER");
    ASSERT_EQ(line, 5);
    Pick(*dlg, URL_LIST, line);
    SetText(*dlg, URL_PROGRAM, "/usr/bin/gopher");
    Command(*dlg, 1);
    EXPECT_EQ(Program("GOPHER"), "/usr/bin/gopher");
}

TEST_F(UrlDlgTest, AProgramPathTooLongForItsBufferIsRefusedNotCut) {
    auto dlg = Open();
    const std::string longer = "/" + std::string(259, 'p'); // 260 bytes: no room for the NUL
    SetText(*dlg, URL_PROGRAM, longer);
    // Leaving the line would store the text, so the refusal comes here and the selection has to
    // return to HTTP with the typed path intact.
    Pick(*dlg, URL_LIST, LineOf(*dlg, "FTP"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "路径太长：\r\n" + longer);
    EXPECT_EQ(ListBoxGetCurSel(dlg->GetItem(URL_LIST)), 0); // still on HTTP
    EXPECT_EQ(Text(*dlg, URL_PROGRAM), longer);
    // OK meets the same text again: a second box, the window stays and the entry remains empty.
    Command(*dlg, 1);
    EXPECT_TRUE(IsWindow(dlg->hWnd));
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(Program("HTTP"), "");
    SetText(*dlg, URL_PROGRAM, longer.substr(1)); // 259 bytes fit
    Command(*dlg, 1);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(Program("HTTP"), longer.substr(1));
}

TEST_F(UrlDlgTest, BrowseFillsOnlyTheEdit) {
    auto dlg = Open();
    Pick(*dlg, URL_LIST, LineOf(*dlg, "FTP"));
    answer = "/opt/ftp client";
    Command(*dlg, URL_BROWSE);
    ASSERT_EQ(requests.size(), 1u);
    // The title is built from the protocol selected in the list, here FTP.
    EXPECT_EQ(requests[0].title, "FTP 打开程序");
    EXPECT_EQ(requests[0].kind, FileDialogKind::Open);
    EXPECT_EQ(Text(*dlg, URL_PROGRAM), "/opt/ftp client");
    EXPECT_EQ(Program("FTP"), "");
    // With no path in the answer, the second request must leave the earlier choice in the edit.
    answer.clear();
    Command(*dlg, URL_BROWSE);
    EXPECT_EQ(Text(*dlg, URL_PROGRAM), "/opt/ftp client");
}

TEST_F(PasswordChangeDlgTest, WithoutAPasswordTheOldFieldIsOffAndTwoEqualTextsSetIt) {
    auto dlg = Open();
    EXPECT_FALSE(IsWindowEnabled(dlg->GetItem(PASSWORD_OLD)));
    Type(*dlg, "", "abc1", "abc1");
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_TRUE(boxes.empty());
    // PasswordStr holds a derived form, so the typed text is checked through CheckPasswordForm and
    // not by comparing strings.
    EXPECT_TRUE(CheckPasswordForm(cfg->PasswordStr, "abc1"));
    EXPECT_EQ(Stored().find("abc1"), std::string::npos); // only the one-way form
    EXPECT_NE(Stored().find("$pbkdf2-sha256$"), std::string::npos);
}

TEST_F(PasswordChangeDlgTest, DifferentNewTextsAreReportedAndNothingIsStored) {
    auto dlg = Open();
    Type(*dlg, "", "abc", "abd");
    EXPECT_TRUE(IsWindow(dlg->hWnd));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "新密码校验失败");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(Text(*dlg, PASSWORD_NEW), ""); // typed again
    EXPECT_STREQ(cfg->PasswordStr, "");
    // Comparing the whole stored text also shows that no other setting was written on the way.
    EXPECT_EQ(Stored(), baseline);
}

TEST_F(PasswordChangeDlgTest, TheOldPasswordMustMatchBeforeItChanges) {
    SetPassword("old");
    cfg->Save(SAVE_MAIN);
    // A copy, because PasswordStr is a buffer inside cfg that a change would overwrite in place.
    std::string before = cfg->PasswordStr;
    auto dlg = Open();
    EXPECT_TRUE(IsWindowEnabled(dlg->GetItem(PASSWORD_OLD)));
    // The new texts agree, so the old password is the only possible reason for the refusal.
    Type(*dlg, "wrong", "new", "new");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "密码验证失败！");
    EXPECT_EQ(Text(*dlg, PASSWORD_OLD), "");
    EXPECT_EQ(cfg->PasswordStr, before);
    Type(*dlg, "old", "new", "new");
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_TRUE(CheckPasswordForm(cfg->PasswordStr, "new"));
}

TEST_F(PasswordChangeDlgTest, AnEmptyNewPasswordRemovesIt) {
    SetPassword("old");
    auto dlg = Open();
    // Two empty texts count as equal and leave PasswordStr empty instead of holding the form of an
    // empty text; the next dialog therefore turns the old field off again.
    Type(*dlg, "old", "", "");
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_STREQ(cfg->PasswordStr, "");
    auto again = Open();
    EXPECT_FALSE(IsWindowEnabled(again->GetItem(PASSWORD_OLD)));
}

TEST_F(PasswordChangeDlgTest, TypedLettersBecomeLowerCaseAndLongTextsCountTheirFirst49Bytes) {
    auto dlg = Open();
    auto *edit = qobject_cast<QLineEdit *>(HwndWidget(dlg->GetItem(PASSWORD_NEW)));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The letters come as key events with key code 0 and only their text, so the lower-casing is
    // tested on the typing path.
    for (char c : std::string("AbC")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(Text(*dlg, PASSWORD_NEW), "abc");
    std::string longer(60, 'x');
    Type(*dlg, "", longer.c_str(), longer.c_str());
    // The form made from 60 letters accepts 49 of them, so the last 11 took no part.
    EXPECT_TRUE(CheckPasswordForm(cfg->PasswordStr, std::string(49, 'x').c_str()));
}

TEST_F(AboutDlgTest, ShowsTheVersionOurIconAndOpensTheWebPageOnADoubleClick) {
    std::vector<std::string> opened;
    SetShellTestHandler([&opened](std::string_view program, std::string_view arg) {
        EXPECT_TRUE(program.empty());
        opened.emplace_back(arg);
        return true;
    });
    CopyBounded(cfg->WebUrl, "https://example.net/q", MAX_PATH);
    InitIconResources(); // as the main window does at start
    AboutDlg dlg(*cfg);
    ASSERT_TRUE(dlg.CreateModeless());
    EXPECT_EQ(GetWindowText(dlg.hWnd), "关于...");
    EXPECT_EQ(Text(dlg, ABOUT_WEBLINK), "https://example.net/q");
    bool version = false, icon = false;
    for (QLabel *label : HwndWidget(dlg.hWnd)->findChildren<QLabel *>()) {
        version |= label->text() == "Tessaly V2.03";
        icon |= !label->pixmap().isNull();
    }
    EXPECT_TRUE(version);
    EXPECT_TRUE(icon);
    // A single click goes first and must open nothing; the one address found later can then only
    // come from the double click.
    Command(dlg, ABOUT_WEBLINK, STN_CLICKED);
    EXPECT_TRUE(opened.empty());
    Command(dlg, ABOUT_WEBLINK, STN_DBLCLK);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.net/q"});
    Command(dlg, 2);
    EXPECT_FALSE(IsWindow(dlg.hWnd));
}

TEST_F(AboutDlgTest, OpensCentredFirstAndThenWhereItWasClosed) {
    AboutDlg dlg(*cfg);
    ASSERT_TRUE(dlg.CreateModeless());
    RECT rc, area = GetWorkArea();
    dlg.GetWinRect(&rc);
    EXPECT_NEAR(rc.left, area.left + (area.right - area.left - (rc.right - rc.left)) / 2.0, 4);
    dlg.MoveWin(area.left + 3, area.top + 4, rc.right - rc.left, rc.bottom - rc.top, false);
    Command(dlg, 1);
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.GetWinRect(&rc);
    EXPECT_EQ(rc.left, area.left + 3);
    EXPECT_EQ(rc.top, area.top + 4);
}
