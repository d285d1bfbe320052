// Double clicks on the receive window's text: widening the selection, the protocol table
// with its tails, the configured program (one argument, no shell), the default handler.
#include "recv/urleditsub.h"

#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/umsg.h"
#include "recv/recvdlg.h"
#include "recvfixture.h"
#include "res/recvres.h"

using namespace recvtest;

namespace {
class UrlEditSubTest : public RecvFixture {
protected:
    // Shows text, selects [start, end) and double-clicks; gives the final selection.
    std::string Click(const std::string &text, int start, int end) {
        // The new dialog is built before the assignment destroys the previous one, so both exist
        // for a moment. Each click thus starts on a fresh edit control.
        dlg = std::make_unique<RecvDlg>(*msgMng, *Message(CMD_MESSAGE, text), peers, *cfg, *logMng,
                                        &mainWin);
        EXPECT_TRUE(dlg->CreateModeless());
        HWND edit = dlg->GetItem(IDC_RECVEDIT);
        // Sets by hand the word that a real double click would have selected before the handler
        // widens it.
        EditSetSel(edit, start, end);
        SendWinMessage(edit, WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
        Pump();
        int s = 0, e = 0;
        EditGetSel(edit, &s, &e);
        return GetWindowText(edit).substr(size_t(s), size_t(e - s));
    }
    void SetProgram(const char *protocol, const char *program) {
        UrlEntry *entry = FindUrlEntry(cfg->urlList, protocol);
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_NE(entry, nullptr);
        snprintf(entry->program, sizeof(entry->program), "%s", program);
    }
    std::unique_ptr<RecvDlg> dlg;
};
} // namespace

TEST_F(UrlEditSubTest, WhatADoubleClickOpens) {
    struct Case {
        const char *text;
        int start, end; // the word the platform selected
        int defaultUrl, shellExec;
        const char *program;                 // for HTTP
        const char *selected;                // after widening
        const char *shellProgram, *shellArg; // nullptr: nothing opened
    } cases[] = {
        {"see http://example.com/a?b=1 now", 4, 8, 1, 0, "", "http://example.com/a?b=1", "",
         "http://example.com/a?b=1"},
        {"see (http://example.com/x) now", 5, 9, 1, 0, "/usr/bin/browser", "(http://example.com/x)",
         "/usr/bin/browser", "http://example.com/x)"},
        {"HTTPS://Upper.example", 0, 5, 1, 0, "", "HTTPS://Upper.example", "",
         "HTTPS://Upper.example"},
        {"a http://x.org;rm -rf b", 2, 6, 1, 0, "/usr/bin/browser", "http://x.org;rm",
         "/usr/bin/browser", "http://x.org;rm"},
        {"no default ftp://host", 11, 14, 0, 0, "", "ftp://host", nullptr, nullptr},
        {"odd gopher://host", 4, 10, 1, 0, "", "gopher://host", nullptr, nullptr},
        {"x ://host", 2, 3, 1, 0, "", "://host", nullptr, nullptr},
        {"path /tmp/doc.txt", 5, 9, 1, 1, "", "/tmp/doc.txt", "", "/tmp/doc.txt"},
        {"path /tmp/doc.txt", 5, 9, 1, 0, "", "/tmp/doc.txt", nullptr, nullptr},
        // Not a path: a scheme without "://" would reach any registered URL handler.
        {"write mailto:a@b.example", 6, 12, 1, 1, "", "mailto:a@b.example", nullptr, nullptr},
        {"run x-app+1.b:do/it", 4, 9, 1, 1, "", "x-app+1.b:do/it", nullptr, nullptr},
        {"rel docs/a:b.txt", 4, 8, 1, 1, "", "docs/a:b.txt", "", "docs/a:b.txt"},
        {"line1\r\nhttp://n.org\r\n", 7, 11, 1, 0, "", "http://n.org", "", "http://n.org"},
    };
    for (const Case &c : cases) {
        shell.clear();
        cfg->DefaultUrl = c.defaultUrl;
        cfg->ShellExec = c.shellExec;
        // Written for each row, even when empty, so that the browser of an earlier row does not
        // carry over.
        SetProgram("HTTP", c.program);
        EXPECT_EQ(Click(c.text, c.start, c.end), c.selected) << c.text;
        // Leaves before the comparisons below, which would build strings from null pointers and
        // read an empty list.
        if (!c.shellArg) {
            EXPECT_TRUE(shell.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(shell.size(), 1u) << c.text;
        EXPECT_EQ(shell[0].first, c.shellProgram) << c.text;
        EXPECT_EQ(shell[0].second, c.shellArg) << c.text;
    }
}

TEST_F(UrlEditSubTest, AFileLinkOpensOnlyAfterAQuestionNamingThePath) {
    // Both answers go through the same click, so the records are cleared each round. Cancel must
    // leave shell empty and OK must add one entry.
    for (int answer : {IDCANCEL, IDOK}) {
        shell.clear();
        boxes.clear();
        boxAnswer = answer;
        Click("see file:///tmp/a%20b.txt", 4, 8);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "要打开此文件吗？\r\n/tmp/a b.txt");
        EXPECT_EQ(boxes[0].type, unsigned(MB_OKCANCEL | MB_ICONQUESTION));
        EXPECT_EQ(shell.size(), answer == IDOK ? 1u : 0u);
    }
}

TEST_F(UrlEditSubTest, AnEmptySelectionOpensNothing) {
    // The caret stands inside "http", between its third and fourth letters. An empty selection is
    // not widened to the link around it.
    Click("http://example.com", 3, 3);
    EXPECT_TRUE(shell.empty());
}

TEST_F(UrlEditSubTest, AProgramThatCannotStartIsReported) {
    SetProgram("FTP", "/no/such/program");
    // Makes the start report failure, which has to lead to the message box checked below.
    shellResult = false;
    Click("get ftp://files.example/a", 4, 7);
    ASSERT_EQ(boxes.size(), 1u);
    // The box names the configured program, not the link that was clicked.
    EXPECT_EQ(boxes[0].text, "/no/such/program");
    EXPECT_EQ(boxes[0].caption, "无法打开！");
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONINFORMATION));
}
