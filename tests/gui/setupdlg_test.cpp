// The setup dialog driven by control ids: loading, OK, apply and cancel with what reaches
// the settings file, the broadcast target rules, the group offers, over-long names,
// placement and the three sub-dialogs.
#include "setup/setupdlg.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "res/setupres.h"
#include "setup/dlgutil.h"
#include "setupfixture.h"
#include "util/textutil.h"

using namespace setuptest;

namespace {
class SetupDlgTest : public SetupFixture {
protected:
    // Remove() takes a peer out of the list without freeing it, so the test deletes it. Item 0 is
    // taken each time, as the rest move up, until the count is 0.
    void TearDown() override {
        while (peers.Count()) {
            Peer *p = peers.Item(PEER_VIEW_NAME, 0);
            peers.Remove(p);
            delete p;
        }
        SetupFixture::TearDown();
    }
    // The dialog works on the fixture's own settings, peers and host, so it must not outlive them.
    // In "dlg = Open()" the new dialog is created before the old one is destroyed.
    std::unique_ptr<SetupDlg> Open() {
        auto dlg = std::make_unique<SetupDlg>(*cfg, peers, host);
        EXPECT_TRUE(dlg->CreateModeless());
        return dlg;
    }
    // Puts a target into the settings in memory and not into the file. The port is in network
    // order, as Targets() expects of the entries it reads.
    void AddTarget(const char *dotted) {
        auto *e = new AddrEntry;
        e->addr = ParseDottedAddr(dotted);
        e->portNo = PortToNet(PORT);
        cfg->broadcastList.Append(e);
    }
    // The group is converted to wire encoding and may be Chinese; the user name is copied as it
    // is, so the tests give plain ASCII there.
    void AddPeer(const char *user, const char *group) {
        auto *p = new Peer;
        CopyBounded(p->userName, user, sizeof(p->userName));
        CopyBounded(p->hostName, "pc", sizeof(p->hostName));
        CopyBounded(p->groupName, Utf8ToWire(group).c_str(), sizeof(p->groupName));
        peers.Add(p);
    }
    // The broadcast targets of the settings in memory, or of those read back from the file.
    std::vector<std::string> Targets() const { return Targets(*cfg); }
    // A fresh Cfg reads the file, as the next start would. It finds the test's folder through
    // XDG_CONFIG_HOME, which the fixture has set.
    static std::vector<std::string> StoredTargets() {
        Cfg stored(PORT);
        EXPECT_TRUE(stored.Load());
        return Targets(stored);
    }
    static std::vector<std::string> Targets(Cfg &from) {
        std::vector<std::string> out;
        TList &list = from.broadcastList;
        for (TListObj *o = list.First(); o; o = list.Next(o)) {
            char dotted[16];
            FormatDottedAddr(static_cast<AddrEntry *>(o)->addr, dotted);
            out.push_back(dotted);
            EXPECT_EQ(static_cast<AddrEntry *>(o)->portNo, PortToNet(PORT));
        }
        return out;
    }

    PeerList peers{PEER_VIEW_NAME};
};

using Strings = std::vector<std::string>;
} // namespace

TEST_F(SetupDlgTest, ControlsShowTheSettings) {
    // The settings hold names in wire encoding, while the control is expected to give UTF-8 back.
    CopyBounded(cfg->NickNameStr, Utf8ToWire("小李").c_str(), CFG_NAMEBUF);
    CopyBounded(cfg->GroupNameStr, "Sales", CFG_NAMEBUF);
    cfg->OpenCheck = 0;
    cfg->NoPopup = 1;
    cfg->NoBeep = 1;
    cfg->SecretCheck = 1;
    cfg->QuoteCheck = 0;
    cfg->DialUpCheck = 1;
    // Added in the order opposite to the expected one, so that the check of the list shows the
    // sorting.
    AddTarget("192.168.9.255");
    AddTarget("10.0.0.255");
    auto dlg = Open();
    EXPECT_EQ(GetWindowText(dlg->hWnd), "服务设置");
    EXPECT_EQ(Text(*dlg, SETUP_NICKNAME), "小李");
    EXPECT_EQ(Text(*dlg, SETUP_GROUPNAME), "Sales");
    const std::pair<int, int> checks[] = {{SETUP_OPENCHECK, 0}, {SETUP_NOPOPUP, 1},
                                          {SETUP_NOBEEP, 1},    {SETUP_SECRET, 1},
                                          {SETUP_QUOTE, 0},     {SETUP_DIALUP, 1}};
    for (auto [id, state] : checks)
        EXPECT_EQ(Check(*dlg, id), state) << id;
    EXPECT_EQ(Lines(*dlg, SETUP_TARGETLIST), (Strings{"10.0.0.255", "192.168.9.255"})); // sorted
}

TEST_F(SetupDlgTest, OkWritesOnlyWhatChangedClosesAndAnnouncesTheNewName) {
    auto dlg = Open();
    SetText(*dlg, SETUP_NICKNAME, "王五");
    // A click turns the box over, here from off to on, which gives the 1 in the file below.
    ButtonClick(dlg->GetItem(SETUP_NOBEEP));
    Command(*dlg, 1);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(WireToUtf8(cfg->NickNameStr), "王五");
    // ChangedLines() gives the lines not found in the baseline, so two lines mean that no other
    // value was altered. The name is UTF-8 in the file though it is in wire encoding in memory.
    EXPECT_EQ(ChangedLines(), (Strings{"\"NoBeep\"=dword:00000001", "\"NickNameStr\"=\"王五\""}));
    // One announcement, and false because the dial-up setting stayed as it was.
    EXPECT_EQ(host.announced, std::vector<bool>{false});
}

TEST_F(SetupDlgTest, ApplyStaysOpenAndAnnouncesOnlyChangesOfNamesOrDialUp) {
    auto dlg = Open();
    ButtonClick(dlg->GetItem(SETUP_QUOTE));
    Command(*dlg, SETUP_APPLY);
    EXPECT_TRUE(IsWindow(dlg->hWnd));
    EXPECT_EQ(cfg->QuoteCheck, 0);
    // The quote option is no concern of other hosts, so saving it announces nothing.
    EXPECT_TRUE(host.announced.empty());

    ButtonClick(dlg->GetItem(SETUP_DIALUP));
    Command(*dlg, SETUP_APPLY);
    EXPECT_EQ(host.announced, std::vector<bool>{true});
    SetText(*dlg, SETUP_GROUPNAME, "Sales");
    Command(*dlg, SETUP_APPLY);
    // The second value is false although dial-up was changed since the dialog opened: an Apply
    // compares with what the one before it saved.
    EXPECT_EQ(host.announced, (std::vector<bool>{true, false}));
    // The baseline dates from SetUp(), so the changes of all three Applies show up together, in
    // the order of the file and not of the clicks.
    EXPECT_EQ(ChangedLines(),
              (Strings{"\"QuoteCheck\"=dword:00000000", "\"DialUpCheck\"=dword:00000001",
                       "\"GroupNameStr\"=\"Sales\""}));
}

TEST_F(SetupDlgTest, CancelAfterEditsKeepsTheSettingsAndTheFile) {
    auto dlg = Open();
    SetText(*dlg, SETUP_NICKNAME, "x");
    // The added target goes into the list on the dialog; the settings take it over with OK or
    // Apply, so cancel leaves them empty.
    SetText(*dlg, SETUP_TARGETEDIT, "10.1.1.1");
    Command(*dlg, SETUP_TARGETADD);
    Command(*dlg, 2);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_STREQ(cfg->NickNameStr, "");
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(Stored(), baseline);
    EXPECT_TRUE(host.announced.empty());
}

TEST_F(SetupDlgTest, BroadcastTargetsTakeOnlyNewAddressesInDottedForm) {
    auto dlg = Open();
    // The cases run one after another on the same dialog, so each starts from the list the one
    // before has left.
    struct Case {
        const char *typed;
        Strings list;     // after "=>"
        const char *left; // what stays in the edit
        bool told;        // a box says it is no address
    } cases[] = {
        {"192.168.1.255", {"192.168.1.255"}, "", false},
        {"192.168.1.255", {"192.168.1.255"}, "192.168.1.255", false}, // already listed
        {"pc7", {"192.168.1.255"}, "pc7", true},                      // names are not looked up
        {"", {"192.168.1.255"}, "", false},
        {"300.1.1.1", {"192.168.1.255"}, "300.1.1.1", true},
        {"1.2.3.4.5", {"192.168.1.255"}, "1.2.3.4.5", true},
        {"255.255.255.255", {"192.168.1.255"}, "255.255.255.255", true}, // the parser's "none"
        {"10.1", {"10.0.0.1", "192.168.1.255"}, "", false},              // short forms, normalised
        {"0x0a.0.0.1", {"10.0.0.1", "192.168.1.255"}, "0x0a.0.0.1", false}, // the same address
        {"地址", {"10.0.0.1", "192.168.1.255"}, "地址", true},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so that the count below speaks of this one alone.
        boxes.clear();
        SetText(*dlg, SETUP_TARGETEDIT, c.typed);
        Command(*dlg, SETUP_TARGETADD);
        // In the short form 10.1 the last number fills the remaining three bytes, which gives
        // 10.0.0.1. The later 0x0a.0.0.1 is the same address with its first byte in hex, so it
        // counts as listed already: it stays in the edit and no box comes up.
        EXPECT_EQ(Lines(*dlg, SETUP_TARGETLIST), c.list) << c.typed;
        EXPECT_EQ(Text(*dlg, SETUP_TARGETEDIT), c.left) << c.typed;
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u) << c.typed;
        if (c.told) {
            EXPECT_NE(boxes[0].text.find(c.typed), std::string::npos);
        }
    }
    // The last case left its text in the field, and OK would keep the dialog open because of it.
    SetText(*dlg, SETUP_TARGETEDIT, "");
    Command(*dlg, 1);
    EXPECT_EQ(Targets(), (Strings{"10.0.0.1", "192.168.1.255"}));
    EXPECT_EQ(StoredTargets(), (Strings{"10.0.0.1", "192.168.1.255"})); // at the next start
}

// OK and Apply never drop what the target field holds without a word: no address, or
// one typed and not added, keeps the dialog open. What "<=" left there is not asked about.
TEST_F(SetupDlgTest, AnAddressLeftInTheTargetFieldIsToldNotDropped) {
    AddTarget("10.0.0.1");
    auto dlg = Open();
    // Four rounds on one dialog, two buttons with two texts. This works because a refused OK
    // leaves the dialog open, just as a refused Apply does.
    for (WORD button : {WORD(SETUP_APPLY), WORD(1)})
        for (const char *typed : {"10.0.0.2", "pc7"}) {
            boxes.clear();
            SetText(*dlg, SETUP_TARGETEDIT, typed);
            Command(*dlg, button);
            ASSERT_EQ(boxes.size(), 1u) << typed;
            EXPECT_NE(boxes[0].text.find(typed), std::string::npos);
            EXPECT_TRUE(IsWindow(dlg->hWnd));
            // The target added above is in memory only and not in the baseline, so even a save
            // without the typed text would show here.
            EXPECT_EQ(Stored(), baseline) << typed;
        }
    ListBoxSetSel(dlg->GetItem(SETUP_TARGETLIST), 0, true);
    Command(*dlg, SETUP_TARGETDEL);
    boxes.clear();
    Command(*dlg, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Targets().empty());
}

TEST_F(SetupDlgTest, TakingSelectedTargetsLeavesTheLastOneInTheEdit) {
    for (const char *a : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
        AddTarget(a);
    auto dlg = Open();
    HWND list = dlg->GetItem(SETUP_TARGETLIST);
    for (int i : {0, 1, 3})
        ListBoxSetSel(list, i, true);
    Command(*dlg, SETUP_TARGETDEL);
    EXPECT_EQ(Lines(*dlg, SETUP_TARGETLIST), Strings{"10.0.0.3"});
    EXPECT_EQ(Text(*dlg, SETUP_TARGETEDIT), "10.0.0.4");
    Command(*dlg, SETUP_TARGETDEL); // nothing selected: nothing happens
    EXPECT_EQ(Text(*dlg, SETUP_TARGETEDIT), "10.0.0.4");
    Command(*dlg, SETUP_APPLY);
    EXPECT_EQ(Targets(), Strings{"10.0.0.3"});
}

TEST_F(SetupDlgTest, GroupsOfKnownPeersAreOfferedOnceIgnoringCase) {
    AddPeer("a", "Sales");
    AddPeer("b", "sales");
    AddPeer("c", "Sal");
    AddPeer("d", "");
    AddPeer("e", "开发部");
    auto dlg = Open();
    HWND combo = dlg->GetItem(SETUP_GROUPNAME);
    Strings offered;
    for (int i = 0; i < ComboGetCount(combo); i++)
        offered.push_back(ComboGetText(combo, i));
    // Two of the five are offered. "sales" differs from "Sales" in case alone, "Sal" is the
    // beginning of a name already offered, and the empty group gives no line.
    EXPECT_EQ(offered, (Strings{"Sales", "开发部"}));
}

TEST_F(SetupDlgTest, OverLongNamesAreCutAtWholeCharacters) {
    auto dlg = Open();
    SetText(*dlg, SETUP_NICKNAME, std::string(60, 'n'));
    std::string chinese;
    for (int i = 0; i < 30; i++)
        chinese += "组";
    // The leading "a" makes the 49 bytes that fit come out even: 1 + 24 * 2 = 49.
    SetText(*dlg, SETUP_GROUPNAME, "a" + chinese); // 61 wire bytes
    Command(*dlg, 1);
    EXPECT_EQ(std::string(cfg->NickNameStr), std::string(49, 'n'));
    std::string group = WireToUtf8(cfg->GroupNameStr);
    EXPECT_EQ(strlen(cfg->GroupNameStr), 49u); // "a" and 24 characters of 2 bytes
    // substr() counts UTF-8 bytes, and this character has 3 of them against 2 on the wire, hence
    // 24 * 3.
    EXPECT_EQ(group, "a" + chinese.substr(0, 24 * 3));
}

// Typing stops where the settings' buffer ends (49 wire bytes: 24 Chinese characters),
// so that OK cuts nothing without a word.
TEST_F(SetupDlgTest, NameFieldsTakeNoMoreThanFits) {
    auto dlg = Open();
    std::string fits;
    for (int i = 0; i < 24; i++)
        fits += "组";
    for (int id : {SETUP_NICKNAME, SETUP_GROUPNAME}) {
        SetText(*dlg, id, "");
        // The group field is a combo box, where typing goes to the line edit inside it, so the
        // keys are sent to that.
        QWidget *field = HwndWidget(dlg->GetItem(id));
        if (auto *combo = qobject_cast<QComboBox *>(field))
            field = combo->lineEdit();
        // Six of the 30 keys must have no effect: 24 characters take 48 bytes, and one more would
        // need 50.
        for (int i = 0; i < 30; i++) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("组"));
            QApplication::sendEvent(field, &key);
        }
        EXPECT_EQ(Text(*dlg, id), fits) << id;
    }
    Command(*dlg, 1);
    EXPECT_EQ(WireToUtf8(cfg->NickNameStr), fits);
    EXPECT_EQ(WireToUtf8(cfg->GroupNameStr), fits);
}

// The check box writes the desktop's autostart entry and takes it away again; a folder
// that cannot be made is told, and the box shows what is.
TEST_F(SetupDlgTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    // The fixture points XDG_CONFIG_HOME at its own folder, so the desktop's real autostart
    // entries are not touched.
    std::filesystem::path entry = dir.Path() / "autostart" / "quill.desktop";
    auto dlg = Open();
    EXPECT_FALSE(GetItemCheck(*dlg, SETUP_AUTOSTART));
    SetItemCheck(*dlg, SETUP_AUTOSTART, true);
    Command(*dlg, SETUP_APPLY);
    std::string text = ReadFile(entry);
    // Searching backwards from position 0 finds the text at the very start or not at all.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    // The line breaks on both sides make this a match of the whole line.
    EXPECT_NE(text.find("\nExec=quill\n"), std::string::npos);
    dlg = Open();
    // A new dialog shows the box ticked after the Apply.
    EXPECT_TRUE(GetItemCheck(*dlg, SETUP_AUTOSTART));
    SetItemCheck(*dlg, SETUP_AUTOSTART, false);
    Command(*dlg, 1);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(boxes.empty());

    // remove() takes a folder only when it is empty, which it is now that the entry is gone. A
    // plain file of the same name then stands in the way of making the folder again.
    std::filesystem::remove(dir.Path() / "autostart");
    std::ofstream(dir.Path() / "autostart") << "not a folder";
    dlg = Open();
    SetItemCheck(*dlg, SETUP_AUTOSTART, true);
    Command(*dlg, SETUP_APPLY);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("autostart/quill.desktop"), std::string::npos);
    // The failed Apply has taken the tick back, as there is no autostart entry.
    EXPECT_FALSE(GetItemCheck(*dlg, SETUP_AUTOSTART));
}

TEST_F(SetupDlgTest, FirstOpeningIsCentredAndTheNextWhereItWasClosed) {
    auto dlg = Open();
    RECT rc, area = GetWorkArea();
    dlg->GetWinRect(&rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Half of the free space goes to each side: with a work area 1920 wide starting at 0 and a
    // window of 400, x is 760.
    int x = area.left + (area.right - area.left - w) / 2,
        y = area.top + (area.bottom - area.top - h) / 2;
    EXPECT_NEAR(rc.left, x, 4); // frame
    EXPECT_NEAR(rc.top, y, 4);
    // The size is kept, so the corner alone tells the new place from the centred one.
    dlg->MoveWin(area.left + 7, area.top + 9, w, h, false);
    Command(*dlg, 2);
    // The same dialog object makes its window a second time, now at the place where it was closed.
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->GetWinRect(&rc);
    EXPECT_EQ(rc.left, area.left + 7);
    EXPECT_EQ(rc.top, area.top + 9);
}

TEST_F(SetupDlgTest, SubDialogButtonsRunTheirDialogsModally) {
    auto dlg = Open();
    const std::pair<int, const char *> buttons[] = {
        {SETUP_LOGDLG, "详细/记录 设置"},
        {SETUP_URLDLG, "双击 URL 打开链接"},
        {SETUP_PASSWORDDLG, "密码设置"},
    };
    for (auto [id, title] : buttons) {
        std::string seen;
        // Queued before the command, which does not return until the sub-dialog has closed. The
        // timer runs inside the sub-dialog's event loop, waits until a modal window is there,
        // notes its title and cancels it with command 2.
        QTimer::singleShot(0, [&seen] {
            PumpUntil([] { return QApplication::activeModalWidget() != nullptr; });
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            seen = modal->windowTitle().toStdString();
            SendWinMessage(WidgetHwnd(modal), WM_COMMAND, 2, 0);
        });
        Command(*dlg, id);
        EXPECT_EQ(seen, title);
        EXPECT_TRUE(IsWindow(dlg->hWnd));
    }
    // The sub-dialogs were cancelled, so the file is still the baseline.
    EXPECT_EQ(Stored(), baseline);
}
