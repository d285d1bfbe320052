#pragma once
// What the settings-dialog tests share: a settings folder of their own with a saved
// baseline, a main window that records what reaches it, a host that records hotkey and
// announcement calls, and the answerers of message boxes and file dialogs.
#include <algorithm>
#include <set>
#include <sstream>

#include "platform/fscheck.h"
#include "platform/gui/controls.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/sockets.h"
#include "recvfixture.h"
#include "setup/setuphost.h"

namespace setuptest {
using namespace recvtest;

class FakeHost : public SetupHost {
public:
    TWin *HostWin() override { return &mainWin; }
    bool ApplyHotKeys() override {
        hotKeys++;
        return true;
    }
    void AnnounceEntry(bool dialUpChanged) override { announced.push_back(dialUpChanged); }
    bool ClearHistory() override {
        clears++;
        return clearWorks;
    }

    FakeMain mainWin;
    int clears = 0;
    bool clearWorks = true;
    int hotKeys = 0;
    std::vector<bool> announced;
};

class SetupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        cfg = std::make_unique<Cfg>(PORT);
        cfg->Load();
        cfg->Save(SAVE_EVERYTHING);
        baseline = Stored();
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned type) {
                boxes.push_back({std::string(text), std::string(caption), type});
                return boxAnswer;
            });
        SetFileDialogTestHandler([this](const FileDialogRequest &r) {
            requests.push_back(r);
            FileDialogAnswer a;
            a.ok = !answer.empty();
            if (a.ok)
                a.paths.push_back(answer);
            return a;
        });
    }
    void TearDown() override {
        SetMessageBoxTestHandler({});
        SetFileDialogTestHandler({});
        SetShellTestHandler({});
        SetStatfsTestHandler({});
    }

    std::string Stored() const { return ReadFile(dir.Path() / "Brennick" / "Tessaly.reg"); }
    // The lines of the settings file that differ from the baseline, in file order.
    std::vector<std::string> ChangedLines() const {
        std::set<std::string> before;
        std::istringstream in(baseline);
        for (std::string line; std::getline(in, line);)
            before.insert(line);
        std::vector<std::string> changed;
        std::istringstream now(Stored());
        for (std::string line; std::getline(now, line);)
            if (!before.count(line))
                changed.push_back(line);
        return changed;
    }

    static std::string Text(TWin &dlg, int id) { return GetWindowText(dlg.GetItem(id)); }
    static void SetText(TWin &dlg, int id, const std::string &utf8) {
        dlg.SetItemText(id, utf8.c_str());
    }
    static int Check(TWin &dlg, int id) { return ButtonGetCheck(dlg.GetItem(id)); }
    static void Command(TWin &dlg, int id, UINT code = BN_CLICKED) {
        dlg.SendMsg(WM_COMMAND, MAKEWPARAM(unsigned(id), code), 0);
    }
    static std::vector<std::string> Lines(TWin &dlg, int id) {
        std::vector<std::string> lines;
        HWND list = dlg.GetItem(id);
        for (int i = 0; i < ListBoxGetCount(list); i++)
            lines.push_back(ListBoxGetText(list, i));
        return lines;
    }
    // The user picks line index of list id.
    static void Pick(TWin &dlg, int id, int index) {
        ListBoxSetCurSel(dlg.GetItem(id), index);
        Command(dlg, id, LBN_SELCHANGE);
    }

    static constexpr int PORT = 2425;
    TempDir dir{"quill-setup"};
    std::unique_ptr<Cfg> cfg;
    int boxAnswer = IDOK; // what every message box answers
    std::string baseline;
    FakeHost host;
    std::vector<Box> boxes;
    std::vector<FileDialogRequest> requests;
    std::string answer; // the file dialogs' choice; empty: cancelled
};
} // namespace setuptest
