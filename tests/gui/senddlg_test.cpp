// The send window driven by control ids: columns and header clicks, priorities and
// hidden peers, group selection, find, the splitter and layout, the quote, attaching,
// and the send action up to the receipt that finishes it.
#include "send/senddlg.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <arpa/inet.h>

#include "../support/makepeer.h"
#include "../support/testfiles.h"
#include "platform/gui/controls.h"
#include "platform/gui/dropfiles.h"
#include "platform/gui/keys.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/umsg.h"
#include "recvfixture.h"
#include "res/menus.h"
#include "res/sendres.h"
#include "send/finddlg.h"
#include "send/viewsettingsdlg.h"

using namespace recvtest;

namespace {
// Attachments as a share list would keep them: every path counts as a file.
class FakeAttach : public SendAttach {
public:
    bool AddFile(const std::string &path) override {
        paths.push_back(path);
        return true;
    }
    int FileCount() const override { return int(paths.size()); }
    std::string Label() const override { return "files: " + std::to_string(paths.size()); }
    void RunDialog(HWND) override { paths.clear(); }
    std::string ListText() const override { return paths.empty() ? "" : list; }
    bool Register(const std::vector<Peer *> &, std::string *out, LogAttachList *names) override {
        *out = list;
        *names = paths;
        return true;
    }
    void Release() override { (*released)++; }
    std::vector<std::string> paths;
    std::string list = "0:a.txt:1:0:0:";
    int *released = nullptr;
};

// Encrypts nothing; with keys on it fails, after running what an error box's loop would.
class NoCrypt : public MessageCrypt {
public:
    bool HasKey1024() const override { return keys; }
    bool HasKey512() const override { return keys; }
    bool EncryptMessage(const Peer &, const char *, char *, int) override {
        if (during)
            during();
        return false;
    }
    void SendKeyRequest(MsgMng &, const Peer &) override {}
    KeyTrust *Trust() override { return trust; }
    bool keys = false;
    KeyTrust *trust = nullptr;
    std::function<void()> during;
};

// Opens real send windows against the fixture's settings, peer list and socket. The helpers act
// through window messages and control ids, as the user's clicks would, and read the results back
// from the controls.
class SendDlgTest : public RecvFixture {
protected:
    // Adds a peer that can be reached on this machine. A row with port 0 or 2425 gets the port of
    // the fixture's socket, so its messages arrive at peer.Next(); a row with another port, such
    // as 3001, keeps it, and nothing sent there reaches that socket. The placeholder address
    // becomes the loopback address in network byte order.
    Peer *AddPeer(const PeerRow &want) {
        auto *p = new Peer;
        FillPeer(p, want);
        if (!want.port || want.port == 2425)
            p->portNo = peer.port;
        p->addr = want.addr == std::string("10.0.0.1") ? htonl(INADDR_LOOPBACK) : p->addr;
        EXPECT_TRUE(peers.Add(p));
        return p;
    }
    // Creates and shows a window the way the program would. A packet in answered makes it a reply.
    // The queue is pumped before returning, so that a test does not read rows or geometry with
    // events still waiting.
    std::unique_ptr<SendDlg> Open(const Packet *answered = nullptr, HWND target = nullptr) {
        auto dlg = std::make_unique<SendDlg>(*msgMng, peers, *cfg, *logMng, crypt, attachFactory,
                                             &mainWin, target, answered);
        EXPECT_TRUE(dlg->CreateModeless());
        Pump();
        return dlg;
    }
    static HWND List(SendDlg &dlg) { return dlg.GetItem(IDC_HOSTLIST); }
    static QRect Geometry(SendDlg &dlg, int id) { return HwndWidget(dlg.GetItem(id))->geometry(); }
    // The id goes in the low word and the notification code stays 0, as for a menu choice. Here 1
    // is the send button and 2 is cancel.
    static void Command(SendDlg &dlg, int id) { dlg.SendMsg(WM_COMMAND, WPARAM(id), 0); }
    static std::vector<std::string> Column(SendDlg &dlg, int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < ReportGetItemCount(List(dlg)); row++)
            texts.push_back(ReportGetItemText(List(dlg), row, column));
        return texts;
    }
    static std::vector<int> Selected(SendDlg &dlg) {
        std::vector<int> rows;
        // Each search continues after the last hit, so the rows come out in ascending order and
        // the loop ends at -1.
        for (int r = ReportGetNextItem(List(dlg), -1, LVNI_SELECTED); r >= 0;
             r = ReportGetNextItem(List(dlg), r, LVNI_SELECTED))
            rows.push_back(r);
        return rows;
    }
    static void Select(SendDlg &dlg, std::initializer_list<int> rows) {
        // Clears all rows first, so the selection afterwards is exactly the rows given. An empty
        // list just deselects.
        ReportSetItemState(List(dlg), -1, 0, LVIS_SELECTED);
        for (int r : rows)
            ReportSetItemState(List(dlg), r, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Sends the notification a header click would produce. The structure can live on the stack
    // because SendMsg returns only after the handler has run.
    static void ClickHeader(SendDlg &dlg, int column) {
        NMLISTVIEW nm{};
        nm.hdr = {List(dlg), IDC_HOSTLIST, LVN_COLUMNCLICK};
        nm.iItem = -1;
        nm.iSubItem = column;
        dlg.SendMsg(WM_NOTIFY, IDC_HOSTLIST, LPARAM(&nm));
    }
    // Opens the list menu with the handler choosing an item.
    void ChooseFromMenu(SendDlg &dlg, std::function<UINT(HMENU)> choose) {
        // The handler has to be in place before the message, because the menu opens while it is
        // handled. Pumping then lets the chosen command arrive, and the handler is dropped because
        // it usually refers to the caller's locals.
        SetMenuTestHandler(std::move(choose));
        dlg.SendMsg(WM_CONTEXTMENU, WPARAM(dlg.hWnd), MAKELPARAM(10, 10));
        Pump();
        SetMenuTestHandler({});
    }
    // Four peers: two in Sales, one in Dev, one without a group.
    void FourPeers() {
        // All four share one address and differ by port; only li is on the fixture's socket. wang
        // and chen have no nickname, so the list shows their user names.
        AddPeer({"li", "pc1", "Li", "Sales", "10.0.0.1"});
        AddPeer({"wang", "pc2", "", "Dev", "10.0.0.1", 10, 0, 3001});
        AddPeer({"zhao", "pc3", "Zhao", "Sales", "10.0.0.1", 10, 0, 3002});
        AddPeer({"chen", "pc4", "", "", "10.0.0.1", 10, 0, 3003});
    }

    NoCrypt crypt;
    SendAttachFactory attachFactory;
};
} // namespace

TEST_F(SendDlgTest, ColumnsFromTheSettingsAndBack) {
    FourPeers();
    // The value is 0x0F, bits 0 to 3. Bit 1 is the absence column and is ignored, which leaves
    // kinds 0, 2 and 3, hence three columns.
    cfg->ColumnItems = 0x0D | 0x02; // the absence column is never shown
    auto dlg = Open();
    HWND list = List(*dlg);
    ASSERT_EQ(ReportGetColumnCount(list), 3);
    EXPECT_EQ(Column(*dlg, 0), (std::vector<std::string>{"Li", "Zhao", "chen", "wang"}));
    EXPECT_EQ(Column(*dlg, 1), (std::vector<std::string>{"Sales", "Sales", "", "Dev"}));
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_MEMBERCNT)), "在线用户\n4");

    // Host first, then the others; kinds not shown keep their places.
    cfg->ColumnItems = 0x7D;
    // The settings order kinds while the list orders column indexes. With kind 1 hidden, kinds 0,
    // 2, 3, 4, 5, 6 become columns 0 to 5. Leaving 1 out of this order gives 3, 6, 0, 5, 2, 4,
    // which is columns 2, 5, 0, 4, 1, 3.
    int order[] = {3, 6, 0, 1, 5, 2, 4};
    std::copy(std::begin(order), std::end(order), cfg->SendOrder);
    cfg->SendWidth[SW_HOST] = 77;
    dlg->BuildColumns();
    ASSERT_EQ(ReportGetColumnCount(list), 6); // kinds 0, 2, 3, 4, 5, 6
    EXPECT_EQ(ReportGetColumnOrder(list), (std::vector<int>{2, 5, 0, 4, 1, 3}));
    // The host is kind 3 and thus column 2, one lower than its kind because of the hidden column.
    EXPECT_EQ(ReportGetColumnWidth(list, 2), 77);
    // The user drags the IP column to the front, then saves the order and widths.
    ReportSetColumnOrder(list, {3, 2, 5, 0, 4, 1});
    ReportSetColumnWidth(list, 3, 120);
    Command(*dlg, IDM_SAVECOLUMNS);
    EXPECT_EQ(std::vector<int>(cfg->SendOrder, cfg->SendOrder + 7),
              (std::vector<int>{4, 3, 6, 1, 0, 5, 2}));
    EXPECT_EQ(cfg->SendWidth[SW_IPADDR], 120);
}

// The window menu's history item asks for the first selected peer's history, or for
// nobody's in particular without a selection.
TEST_F(SendDlgTest, TheHistoryItemAsksForTheSelectedPeersHistory) {
    FourPeers();
    auto dlg = Open();
    Select(*dlg, {});
    dlg->SendMsg(WM_SYSCOMMAND, IDM_HISTORY, 0);
    Select(*dlg, {2, 3});
    Command(*dlg, IDM_HISTORY);
    const Peer &p = *dlg->Rows()[2];
    EXPECT_EQ(mainWin.history,
              (std::vector<std::string>{"@", std::string(p.userName) + "@" + p.hostName}));
}

// The name column has three steps: ascending, descending, and back to the default order. The host
// column has only two and goes from descending straight to ascending.
TEST_F(SendDlgTest, HeaderClicksCycleTheOrder) {
    FourPeers();
    auto dlg = Open();
    std::vector<std::string> byDefault = Column(*dlg, 0);
    ClickHeader(*dlg, 0);
    EXPECT_EQ(Column(*dlg, 0), (std::vector<std::string>{"Li", "Zhao", "chen", "wang"}));
    ClickHeader(*dlg, 0);
    EXPECT_EQ(Column(*dlg, 0), (std::vector<std::string>{"wang", "chen", "Zhao", "Li"}));
    ClickHeader(*dlg, 0);
    // A sort item of -1 means that no column is chosen and the default order applies again.
    EXPECT_EQ(dlg->Keys().sortItem, -1);
    EXPECT_EQ(Column(*dlg, 0), byDefault);
    ClickHeader(*dlg, 2); // host column: ascending, descending, ascending
    ClickHeader(*dlg, 2);
    EXPECT_EQ(Column(*dlg, 2), (std::vector<std::string>{"pc4", "pc3", "pc2", "pc1"}));
    ClickHeader(*dlg, 2);
    EXPECT_EQ(Column(*dlg, 2), (std::vector<std::string>{"pc1", "pc2", "pc3", "pc4"}));
}

TEST_F(SendDlgTest, PrioritiesMenuAndHiddenPeers) {
    FourPeers();
    // Adds the priority column, which comes after name, group and host and is therefore column 3
    // in the checks below.
    cfg->ColumnItems |= 1 << SW_PRIORITY;
    auto dlg = Open();
    int wang = 3; // default order: Li, Zhao, chen, wang
    ASSERT_EQ(Column(*dlg, 0)[size_t(wang)], "wang");

    std::vector<std::string> texts;
    Select(*dlg, {wang});
    ChooseFromMenu(*dlg, [&](HMENU menu) {
        HMENU sub = GetSubMenu(menu, 0);
        for (int i = 0; i < GetMenuItemCount(sub); i++)
            texts.push_back(GetMenuString(sub, UINT(i), MF_BYPOSITION));
        // The command id is the base plus the level. 50, the highest, is shown as "1" and 30 as
        // "3"; 10 is the default, shown as "-", and 0 hides the peer, shown as "X".
        return UINT(IDM_PRIORITY_BASE + 50); // the highest level
    });
    // Fatal, because the entries up to index 5 are read next.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0], "设置 优先值为 1  (用户  0 /  0)");
    // The texts were collected while the menu was open, before the choice took effect, so all four
    // users still count as default.
    EXPECT_EQ(texts[4], "设置 默认显示  (用户  4)");
    EXPECT_EQ(texts[5], "设置 隐藏  (用户  0 /  0)");
    // The raised priority takes wang from the last row to the first.
    EXPECT_EQ(Column(*dlg, 0)[0], "wang");
    EXPECT_EQ(Column(*dlg, 3)[0], "1");
    EXPECT_TRUE(cfg->priorityHosts.Find(PEER_VIEW_NAME, *dlg->Rows()[0]));

    // Between two raised levels the store keeps it; back to default it leaves the store.
    Select(*dlg, {0});
    Command(*dlg, IDM_PRIORITY_BASE + 30);
    EXPECT_EQ(Column(*dlg, 3)[0], "3");
    // Still one entry: the new level replaces the old one for the same peer.
    EXPECT_EQ(cfg->priorityHosts.Count(), 1);
    Select(*dlg, {0});
    Command(*dlg, IDM_PRIORITY_BASE + 10);
    EXPECT_EQ(cfg->priorityHosts.Count(), 0);

    // Hidden: gone from the list until "显示隐藏的用户".
    Select(*dlg, {0, 1});
    // Level 0 for two selected peers: both go into the store and the list shrinks from four rows
    // to two.
    Command(*dlg, IDM_PRIORITY_BASE);
    EXPECT_EQ(ReportGetItemCount(List(*dlg)), 2);
    Command(*dlg, IDM_SHOW_HIDDEN);
    EXPECT_EQ(ReportGetItemCount(List(*dlg)), 4);
    // Hidden peers are listed after the others once they are shown, so the last row carries the
    // mark.
    EXPECT_EQ(Column(*dlg, 3)[3], "X");

    // Resetting asks first; Cancel keeps everything.
    boxAnswer = IDCANCEL;
    // The box opens inside the command, so its answer has to be set beforehand. The two entries of
    // the hidden peers must survive a Cancel.
    Command(*dlg, IDM_PRIORITY_RESET);
    EXPECT_EQ(cfg->priorityHosts.Count(), 2);
    boxAnswer = IDOK;
    Command(*dlg, IDM_PRIORITY_RESET);
    EXPECT_EQ(boxes.back().text, "确定要初始化优先值设置吗？");
    EXPECT_EQ(cfg->priorityHosts.Count(), 0);
    Command(*dlg, IDM_SHOW_HIDDEN);
    // After the reset nobody is hidden, so all four rows are listed and all show the default
    // level.
    EXPECT_EQ(Column(*dlg, 3), (std::vector<std::string>(4, "-")));
}

TEST_F(SendDlgTest, AnsweringAHiddenPeerListsIt) {
    // The last value is the priority; 0 makes this peer hidden.
    Peer *li = AddPeer({"li", "PC7", "", "", "10.0.0.1", 0});
    ASSERT_TRUE(cfg->priorityHosts.Add(li));
    auto plain = Open();
    // A window opened without a packet leaves the hidden peer out, which shows that the listing
    // below is due to the reply.
    EXPECT_EQ(ReportGetItemCount(List(*plain)), 0);
    auto answered = Message(CMD_MESSAGE, "hi");
    auto dlg = Open(answered.get());
    // The sender must be visible to be answered, so the window switches to showing hidden peers by
    // itself and selects the sender's row.
    EXPECT_TRUE(dlg->ShowsHidden());
    EXPECT_EQ(Selected(*dlg), std::vector<int>{0});
    cfg->priorityHosts.Remove(li);
}

TEST_F(SendDlgTest, GroupSelection) {
    FourPeers();
    // The local user is listed too and never selected with its group.
    const PeerAddr &self = msgMng->GetLocalHost();
    AddPeer({self.userName, self.hostName, "", "Sales", "10.0.0.1", 10, 0, 3004});
    auto dlg = Open();
    std::vector<std::string> groups;
    Select(*dlg, {2});
    ChooseFromMenu(*dlg, [&](HMENU menu) {
        HMENU sub = GetSubMenu(menu, 1);
        for (int i = 0; i < GetMenuItemCount(sub); i++)
            groups.push_back(GetMenuString(sub, UINT(i), MF_BYPOSITION));
        return UINT(IDM_GROUP_BASE);
    });
    // Each group appears once although Sales has several members, and the peer without a group
    // adds no entry.
    EXPECT_EQ(groups, (std::vector<std::string>{"Sales", "Dev"}));
    // The expected rows are worked out from the list, because the local user's name decides where
    // its row sorts.
    std::vector<int> sales;
    for (int row = 0; row < int(dlg->Rows().size()); row++)
        if (!strcmp(dlg->Rows()[size_t(row)]->groupName, "Sales") &&
            !IsSamePeer(*dlg->Rows()[size_t(row)], self))
            sales.push_back(row);
    EXPECT_EQ(Selected(*dlg), sales);
    {
        ModifierScope ctrl(Qt::ControlModifier); // Ctrl keeps the selection
        // The second group is Dev with one member: two rows from Sales plus one make three.
        Command(*dlg, IDM_GROUP_BASE + 1);
    }
    EXPECT_EQ(Selected(*dlg).size(), 3u);
    Command(*dlg, IDM_GROUP_BASE + 7); // beyond the groups: nothing
    EXPECT_EQ(Selected(*dlg).size(), 3u);
}

TEST_F(SendDlgTest, FindCyclesAndKeepsItsHistory) {
    FourPeers();
    auto dlg = Open();
    // An empty text finds nothing, although it would be contained in every name.
    EXPECT_FALSE(dlg->FindNext("", false));
    // The match ignores case and may lie inside the name. Two names contain an h, so the third
    // search comes back round to the first hit.
    EXPECT_TRUE(dlg->FindNext("h", false)); // zHao, cHen
    int first = Selected(*dlg)[0];
    EXPECT_TRUE(dlg->FindNext("h", false));
    int second = Selected(*dlg)[0];
    EXPECT_NE(first, second);
    EXPECT_TRUE(dlg->FindNext("h", false));
    EXPECT_EQ(Selected(*dlg)[0], first);
    // "dev" occurs only as a group name. It is found when the second argument extends the search
    // beyond names.
    EXPECT_FALSE(dlg->FindNext("dev", false));
    EXPECT_TRUE(dlg->FindNext("dev", true));

    cfg->FindStr.assign(4, {});
    Command(*dlg, IDM_FIND);
    Pump();
    ASSERT_NE(dlg->Finder(), nullptr);
    HWND find = dlg->Finder()->hWnd;
    ASSERT_TRUE(IsWindow(find));
    // Fills the text field and presses the dialog's button 1; the search has finished when the
    // call returns.
    auto search = [&](const char *text) {
        SetWindowText(GetDlgItem(find, IDC_FIND_TEXT), text);
        SendWinMessage(find, WM_COMMAND, 1, 0);
    };
    // Slot 0 holds the current text and the rest the history. After two hits the history is li,
    // ZHAO; the miss changes slot 0 only. The last search replaces ZHAO with zhao, ignoring case,
    // and puts it first: zhao, li.
    search("ZHAO");
    search("li");
    search("nobody"); // not found: history unchanged, current text saved
    search("zhao");
    EXPECT_STREQ(cfg->FindStr[0].data(), "zhao");
    EXPECT_STREQ(cfg->FindStr[1].data(), "zhao");
    EXPECT_STREQ(cfg->FindStr[2].data(), "li");
    EXPECT_STREQ(cfg->FindStr[3].data(), "");
    EXPECT_EQ(ComboGetCount(GetDlgItem(find, IDC_FIND_TEXT)), 2);
    // Sending while the find dialog is open brings it forward instead.
    Select(*dlg, {0});
    Command(*dlg, 1);
    EXPECT_FALSE(dlg->IsSending());
    Command(*dlg, 2); // the first cancel closes the find dialog only
    EXPECT_FALSE(IsWindow(find));
    EXPECT_EQ(mainWin.CountOf(UM_SEND_DONE), 0);
}

// The offset is how far the bar has moved from its place in the window, positive when downward.
// The list, the label and the refresh button all follow from it.
TEST_F(SendDlgTest, SplitterStopsAtItsLimit) {
    auto dlg = Open();
    QRect list = Geometry(*dlg, IDC_HOSTLIST), label = Geometry(*dlg, IDC_MEMBERCNT),
          refresh = Geometry(*dlg, IDC_REFRESH), split = Geometry(*dlg, IDC_SEPARATE);
    // One pixel inside the bar, as a real press would be. Moves are measured from this point, so
    // 30 pixels further down gives an offset of 30.
    int startY = split.y() + 1;
    dlg->SendMsg(UM_SPLIT_DRAG, 0, MAKELPARAM(10, unsigned(startY)));
    dlg->SendMsg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, unsigned(startY + 30)));
    EXPECT_EQ(dlg->SplitOffset(), 30);
    EXPECT_EQ(Geometry(*dlg, IDC_HOSTLIST).height(), list.height() + 30);
    EXPECT_EQ(Geometry(*dlg, IDC_SEPARATE).y(), split.y() + 30);
    // Far up: the bar stops where the refresh button needs room.
    dlg->SendMsg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 0));
    // The mouse position at which the bar stops. For example, with the refresh button ending at 60
    // and the bar at 70, this is (300 - 210) / 2 = 45. The drag began at 71, so the offset is -26
    // and the bar rests at 44; the button moves by -17 and ends at 43, just above it.
    int limit = ((refresh.y() + refresh.height()) * 5 - split.y() * 3) / 2;
    // The earlier drag left an offset of 30 with the mouse at startY + 30, so both enter into the
    // sum.
    int m = 30 + limit - (startY + 30);
    EXPECT_EQ(dlg->SplitOffset(), m);
    // The label moves by half the offset and the button by two thirds, each rounded toward zero as
    // in the window's own integer arithmetic.
    EXPECT_EQ(Geometry(*dlg, IDC_MEMBERCNT).y(), label.y() + m / 2);
    EXPECT_EQ(Geometry(*dlg, IDC_REFRESH).y(), refresh.y() + 2 * m / 3);
    dlg->SendMsg(WM_LBUTTONUP, 0, 0);
    // Once the button has been released, a move no longer drags, even if it reports the button as
    // held.
    dlg->SendMsg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 300)); // no longer dragging
    EXPECT_EQ(dlg->SplitOffset(), m);

    Command(*dlg, IDM_STORESIZE);
    EXPECT_EQ(cfg->SendMidYdiff, m);
    Command(*dlg, IDM_DEFAULTSIZE);
    // The default is restored in this window only; the stored value stays for the next one.
    EXPECT_EQ(dlg->SplitOffset(), 0);
    EXPECT_EQ(cfg->SendMidYdiff, m); // only for now
}

TEST_F(SendDlgTest, LayoutFollowsTheWindowSize) {
    auto dlg = Open();
    QRect list = Geometry(*dlg, IDC_HOSTLIST), edit = Geometry(*dlg, IDC_SENDEDIT),
          attach = Geometry(*dlg, IDC_ATTACHBUTTON), send = Geometry(*dlg, 1),
          seal = Geometry(*dlg, IDC_SECRET), label = Geometry(*dlg, IDC_MEMBERCNT);
    QWidget *w = HwndWidget(dlg->hWnd);
    w->resize(w->width() + 60, w->height() + 40);
    Pump();
    // The list takes the extra width but none of the extra height, which goes to the text field.
    EXPECT_EQ(Geometry(*dlg, IDC_HOSTLIST),
              QRect(list.x(), list.y(), list.width() + 60, list.height()));
    EXPECT_EQ(Geometry(*dlg, IDC_MEMBERCNT).x(), label.x() + 60);
    // When the window grows, the send button and the seal box move by half the added width, 60 / 2
    // = 30, and by all of the added height.
    EXPECT_EQ(Geometry(*dlg, 1).topLeft(), QPoint(send.x() + 30, send.y() + 40));
    EXPECT_EQ(Geometry(*dlg, IDC_SECRET).topLeft(), QPoint(seal.x() + 30, seal.y() + 40));
    EXPECT_EQ(Geometry(*dlg, IDC_SENDEDIT).y(), attach.y()); // no files: the button's place
    // The top edge moves up to the attach button's place and the bottom edge down by 40, so the
    // field gains both distances.
    EXPECT_EQ(Geometry(*dlg, IDC_SENDEDIT).height(), edit.height() + edit.y() - attach.y() + 40);
    // Takes back the growth and another 35 pixels of width, while the height returns to its first
    // value.
    w->resize(w->width() - 60 - 35, w->height() - 40);
    Pump();
    // Shrinking uses another rule: the send button gives way by six sevenths, 35 * 6 / 7 = 30, and
    // the seal box by the full 35, so the gap between them closes by 5.
    EXPECT_EQ(Geometry(*dlg, 1).x(), send.x() - 35 * 6 / 7);
    EXPECT_EQ(Geometry(*dlg, IDC_SECRET).x(), seal.x() - 35);
    // At the smallest width the send button still starts where the list does.
    w->resize(w->minimumWidth(), w->height());
    Pump();
    EXPECT_GE(Geometry(*dlg, 1).x(), list.x());
    EXPECT_LE(Geometry(*dlg, 1).right(), Geometry(*dlg, IDC_SECRET).left());
}

TEST_F(SendDlgTest, AttachingShowsTheButtonAndMovesTheText) {
    int released = 0;
    FakeAttach *made = nullptr;
    // Set before Open, which hands it to the window. The window owns the entry; the test keeps a
    // plain pointer, to be used only while the window still holds it.
    attachFactory = [&](int) {
        auto a = std::make_unique<FakeAttach>();
        a->released = &released;
        made = a.get();
        return a;
    };
    AddPeer({"li", "pc1"});
    auto dlg = Open();
    QRect attach = Geometry(*dlg, IDC_ATTACHBUTTON);
    SetFileDialogTestHandler([](const FileDialogRequest &request) {
        EXPECT_EQ(request.title, "添加文件");
        FileDialogAnswer answer;
        answer.ok = true;
        answer.paths = {"/tmp/a.txt", "/tmp/b.txt"};
        return answer;
    });
    Command(*dlg, IDM_ADDFILES);
    // The entry is made by the time files have been added; the checks below read it through this
    // pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->paths.size(), 2u);
    // The folder of the chosen files is remembered, without a file name, for the next chooser.
    EXPECT_STREQ(cfg->lastOpen, "/tmp");
    EXPECT_FALSE(HwndWidget(dlg->GetItem(IDC_ATTACHBUTTON))->isHidden());
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_ATTACHBUTTON)), "files: 2");
    EXPECT_GE(Geometry(*dlg, IDC_SENDEDIT).y(), attach.y() + attach.height());
    // The attachment dialog removes every file: the button goes, the text takes its place.
    Command(*dlg, IDC_ATTACHBUTTON);
    EXPECT_TRUE(HwndWidget(dlg->GetItem(IDC_ATTACHBUTTON))->isHidden());
    EXPECT_EQ(Geometry(*dlg, IDC_SENDEDIT).y(), attach.y());
    // Cancel releases the entry.
    Command(*dlg, 2);
    // Exactly once. Reading the counter instead of the entry works even if the window has already
    // deleted it.
    EXPECT_EQ(released, 1);
    SetFileDialogTestHandler({});
}

TEST_F(SendDlgTest, QuoteOfTheAnsweredText) {
    AddPeer({"li", "pc1"});
    auto answered = Message(CMD_MESSAGE, "line one\r\nline two\r\n");
    cfg->QuoteStr[0] = '|';
    // The characters are written singly, so the terminator has to be set as well, or the rest of
    // an earlier mark would follow.
    cfg->QuoteStr[1] = 0;
    auto dlg = Open(answered.get());
    // Each line gets the mark. The final line break does not start another line, so no lone mark
    // follows it, and an empty message yields no mark at all.
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), "|line one\r\n|line two\r\n");
    auto empty = Message(CMD_MESSAGE, "");
    auto dlg2 = Open(empty.get());
    EXPECT_EQ(GetWindowText(dlg2->GetItem(IDC_SENDEDIT)), "");
}

// A reply is typed at once after the quote; a new message starts in the peer list.
TEST_F(SendDlgTest, ReplyFocusIsInTheTextAfterTheQuote) {
    AddPeer({"li", "pc1"});
    auto answered = Message(CMD_MESSAGE, "hello");
    auto reply = Open(answered.get());
    HWND edit = reply->GetItem(IDC_SENDEDIT);
    EXPECT_EQ(HwndWidget(reply->hWnd)->focusWidget(), HwndWidget(edit));
    int start = -1, end = -1;
    EditGetSel(edit, &start, &end);
    int length = int(GetWindowText(edit).size());
    EXPECT_GT(length, 0);
    EXPECT_EQ(start, length);
    EXPECT_EQ(end, length);
    auto fresh = Open();
    EXPECT_EQ(HwndWidget(fresh->hWnd)->focusWidget(), HwndWidget(List(*fresh)));
}

// The lock depends on the seal: it can be used only while the seal is checked, and clearing the
// seal also clears the lock, so a lock without a seal can never be sent.
TEST_F(SendDlgTest, SealAndLock) {
    auto dlg = Open();
    HWND seal = dlg->GetItem(IDC_SECRET), lock = dlg->GetItem(IDC_LOCK);
    EXPECT_FALSE(IsWindowEnabled(lock));
    ButtonClick(seal);
    EXPECT_TRUE(IsWindowEnabled(lock));
    // The lock is checked first, so that clearing the seal has something to undo.
    ButtonClick(lock);
    ButtonClick(seal);
    EXPECT_FALSE(IsWindowEnabled(lock));
    EXPECT_EQ(ButtonGetCheck(lock), BST_UNCHECKED);
    // With this setting a new window starts sealed, and its lock must be available without a
    // click.
    cfg->SecretCheck = 1;
    auto sealed = Open();
    EXPECT_EQ(ButtonGetCheck(sealed->GetItem(IDC_SECRET)), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(sealed->GetItem(IDC_LOCK)));
}

TEST_F(SendDlgTest, SendToTheSelectionUntilTheReceipt) {
    cfg->RetryMSec2 = 10000; // no resend meanwhile
    Peer *li = AddPeer({"li", "pc1"});
    // A second peer on another port, so that the packet seen below must have come from the
    // selected row.
    AddPeer({"wang", "pc2", "", "", "10.0.0.1", 10, 0, 3001});
    auto dlg = Open();
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), "你好");
    ButtonClick(dlg->GetItem(IDC_SECRET));
    Command(*dlg, 1); // nothing selected: nothing happens
    EXPECT_FALSE(dlg->IsSending());
    Select(*dlg, {0});
    // Ctrl or Shift alone blocks the send; only both together have a meaning of their own, the
    // absence query. Each scope ends with its round, so the modifiers do not add up.
    for (auto mods : {Qt::ControlModifier, Qt::ShiftModifier}) {
        ModifierScope scope(mods);
        Command(*dlg, 1);
        EXPECT_FALSE(dlg->IsSending());
    }
    // The key set outlives this call, so the key has to be taken out again or later cancels would
    // be ignored too.
    PressedKeys().insert(VK_ESCAPE);
    Command(*dlg, 2); // Escape never closes
    PressedKeys().erase(VK_ESCAPE);
    EXPECT_EQ(mainWin.CountOf(UM_SEND_DONE), 0);

    Command(*dlg, 1);
    EXPECT_TRUE(dlg->IsSending());
    // The window hides but lives on, because it still has to wait for the receipt.
    EXPECT_FALSE(IsWindowVisible(dlg->hWnd));
    EXPECT_EQ(mainWin.CountOf(UM_SEND_SENT), 1);
    auto p = std::make_unique<Packet>();
    ASSERT_TRUE(peer.Next(p.get()));
    // The whole command word is compared, so an option too many would fail as well. The seal box
    // clicked above accounts for the sealed option.
    EXPECT_EQ(p->command, CMD_MESSAGE | OPT_RECEIPT | OPT_SEALED | OPT_OPEN_ACK);
    EXPECT_EQ(p->packetNo, dlg->PacketNo());
    EXPECT_EQ(WireToUtf8(p->msgBuf), "你好");
    // Frozen: peer changes and show requests leave it as it is.
    dlg->RemovePeer(li);
    EXPECT_EQ(ReportGetItemCount(List(*dlg)), 2);
    dlg->ShowWin(SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(dlg->hWnd));
    Command(*dlg, 1); // a second press sends nothing more
    // Waits a short while for a packet that must not come.
    EXPECT_FALSE(peer.Next(p.get(), 50));

    // The receipt has to name the peer and the number of the packet sent. It only marks the
    // recipient as done; the timer tick notices that nobody is left and reports the end to the
    // main window.
    EXPECT_TRUE(dlg->OnReceipt(*li, dlg->PacketNo()));
    dlg->SendMsg(WM_TIMER, SendDlg::TIMER_RETRY, 0); // the next tick finishes the window
    EXPECT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_SEND_DONE) == 1; }));
}

// The failure question, as the real box shows it: "稍后发送" beside Retry and Cancel only
// when the history keeps the send; chosen, the window finishes as a finished send does and
// the silent recipient is left for later.
TEST_F(SendDlgTest, TheFailureQuestionOffersToSendLater) {
    struct Watch : SendWatch {
        void SendStarted(const SendRetry &) override {}
        bool CanQueue(const SendRetry &) const override { return true; }
        void RecipientDelivered(const SendRetry &, int) override {}
        void SendEnded(const SendRetry &s) override { later.push_back(s.LeftForLater()); }
        std::vector<bool> later;
    };
    struct Case {
        bool kept;  // the history keeps the send
        bool later; // presses "稍后发送", else Cancel
        std::vector<bool> ended;
    };
    const Case cases[] = {
        {true, true, {true}},
        {true, false, {false}},
        {false, false, {}},
    };
    cfg->RetryMSec2 = 10000; // ticks only by hand
    cfg->RetryMax = 0;
    AddPeer({"li", "pc1"});
    SetMessageBoxTestHandler({}); // the real box
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kept " << c.kept << ", later " << c.later);
        mainWin.msgs.clear();
        Watch watch;
        auto dlg = Open();
        if (c.kept)
            dlg->WatchSends(&watch);
        Select(*dlg, {0});
        SetWindowText(dlg->GetItem(IDC_SENDEDIT), "are you there?");
        Command(*dlg, 1);
        ASSERT_TRUE(dlg->IsSending());
        dlg->SendMsg(WM_TIMER, SendDlg::TIMER_RETRY, 0); // the one resend
        std::vector<std::string> buttons;
        QObject context;
        QTimer::singleShot(50, &context, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                QAbstractButton *chosen = box->button(QMessageBox::Cancel);
                for (QAbstractButton *b : box->buttons()) {
                    std::string text = b->text().remove('&').toStdString();
                    buttons.push_back(text);
                    if (text == "稍后发送" && c.later)
                        chosen = b;
                }
                ASSERT_NE(chosen, nullptr);
                chosen->click();
            }
        });
        dlg->SendMsg(WM_TIMER, SendDlg::TIMER_RETRY, 0); // used up: the question
        bool offered = std::find(buttons.begin(), buttons.end(), "稍后发送") != buttons.end();
        EXPECT_EQ(offered, c.kept);
        EXPECT_EQ(buttons.size(), c.kept ? 3u : 2u);
        EXPECT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_SEND_DONE) == 1; }));
        EXPECT_EQ(watch.later, c.ended);
        auto p = std::make_unique<Packet>();
        int got = 0;
        while (peer.Next(p.get(), 50))
            got++;
        EXPECT_EQ(got, 2); // the first and the one resend, none after the answer
    }
}

// Encrypted beside a long attachment list, the text would be cut: asked first; No goes
// back to editing with nothing sent, Yes sends. A plain recipient is not asked.
TEST_F(SendDlgTest, AnEncryptedTextThatWouldBeCutIsAskedAbout) {
    crypt.keys = true;
    FakeAttach *made = nullptr;
    attachFactory = [&](int) {
        auto a = std::make_unique<FakeAttach>();
        for (int i = 0; a->list.size() < 3072; i++)
            a->list += std::to_string(i) + ":" + std::string(90, 'f') + ":1:0:0:\a";
        made = a.get();
        return a;
    };
    AddPeer({"li", "pc1", "", "", "10.0.0.1", 10, OPT_CAN_ENCRYPT});
    DropFilesData drop{{"/tmp/a.txt"}};
    auto dlg = Open();
    dlg->SendMsg(WM_DROPFILES, WPARAM(&drop), 0);
    ASSERT_NE(made, nullptr);
    Select(*dlg, {0});
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), std::string(7680, 'x'));
    boxAnswer = IDNO;
    Command(*dlg, 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("消息太长"), std::string::npos) << boxes.back().text;
    EXPECT_EQ(boxes.back().type & MB_BUTTONMASK, unsigned(MB_YESNO));
    EXPECT_FALSE(dlg->IsSending());
    EXPECT_TRUE(IsWindowVisible(dlg->hWnd));
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)).size(), 7680u) << "the text is kept";
    boxAnswer = IDYES;
    Command(*dlg, 1);
    EXPECT_TRUE(dlg->IsSending());
    EXPECT_LT(std::strlen(dlg->Sending().Text()), size_t(7000));

    size_t asked = boxes.size();
    crypt.keys = false; // in clear: nothing is cut for the list
    auto plain = Open();
    plain->SendMsg(WM_DROPFILES, WPARAM(&drop), 0);
    Select(*plain, {0});
    SetWindowText(plain->GetItem(IDC_SENDEDIT), std::string(7000, 'x'));
    Command(*plain, 1);
    EXPECT_TRUE(plain->IsSending());
    EXPECT_EQ(boxes.size(), asked);
}

// A recipient that missed every resend is greyed in the send windows (the host is told,
// so that open ones redraw it) until it is heard from again; who answered stays as it was.
TEST_F(SendDlgTest, APeerThatMissedEveryResendIsGreyedUntilHeardFrom) {
    Peer *li = AddPeer({"li", "pc1"});
    Peer *wang = AddPeer({"wang", "pc2", "", "", "10.0.0.1", 10, 0, 3001});
    auto greyed = [](SendDlg &dlg, const Peer *p) {
        const std::vector<Peer *> &rows = dlg.Rows();
        auto it = std::find(rows.begin(), rows.end(), p);
        EXPECT_NE(it, rows.end());
        auto *view = static_cast<QAbstractItemView *>(HwndWidget(List(dlg)));
        QVariant fg = view->model()->data(view->model()->index(int(it - rows.begin()), 0),
                                          Qt::ForegroundRole);
        return fg.isValid() && fg.value<QBrush>() == QApplication::palette().brush(
                                                         QPalette::Disabled, QPalette::Text);
    };
    auto dlg = Open();
    EXPECT_FALSE(greyed(*dlg, li));
    EXPECT_FALSE(greyed(*dlg, wang));
    Select(*dlg, {0, 1});
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), "hi");
    Command(*dlg, 1);
    ASSERT_TRUE(dlg->IsSending());
    EXPECT_TRUE(dlg->OnReceipt(*li, dlg->PacketNo()));
    boxAnswer = IDCANCEL; // the failure question: give up
    for (int i = 0; i < 20 && boxes.empty(); i++) {
        EXPECT_FALSE(wang->silent) << "resends remain";
        dlg->SendMsg(WM_TIMER, SendDlg::TIMER_RETRY, 0);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(mainWin.silenced, std::vector<Peer *>{wang});

    auto other = Open();
    EXPECT_TRUE(greyed(*other, wang));
    EXPECT_FALSE(greyed(*other, li));
    wang->silent = false; // a packet of it arrived: the main window updates the windows
    other->UpdatePeer(wang);
    EXPECT_FALSE(greyed(*other, wang));
}

// A plain text longer than a message carries is asked about before anything goes out:
// No keeps it for editing, Yes sends what fits, cut at a character's start.
TEST_F(SendDlgTest, APlainTextLongerThanTheMessageCarriesIsAskedAbout) {
    AddPeer({"li", "pc1"});
    const std::string han = "长"; // two bytes on the wire
    struct Case {
        std::string text;
        bool asked;
        size_t sent; // wire bytes of the text sent after Yes
    } cases[] = {
        {std::string(7680, 'x'), false, 7680},
        {std::string(7681, 'x'), true, 7680},
        {std::string(9993, 'x'), true, 7680},
        {[&] {
             std::string t = "x";
             for (int i = 0; i < 3840; i++)
                 t += han;
             return t;
         }(),
         true, 7679},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        auto dlg = Open();
        Select(*dlg, {0});
        SetWindowText(dlg->GetItem(IDC_SENDEDIT), c.text);
        boxes.clear();
        boxAnswer = IDNO;
        Command(*dlg, 1);
        EXPECT_EQ(boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(boxes[0].text.find("消息太长"), std::string::npos) << boxes[0].text;
            EXPECT_FALSE(dlg->IsSending());
            EXPECT_TRUE(IsWindowVisible(dlg->hWnd));
            EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), c.text) << "kept for editing";
            boxAnswer = IDYES;
            Command(*dlg, 1);
        }
        ASSERT_TRUE(dlg->IsSending());
        EXPECT_EQ(std::strlen(dlg->Sending().Text()), c.sent);
    }
}

// A recorded peer that announces no encryption now: its row carries the mark, and a
// message to it is asked about (No: nothing sent, the window finishes).
TEST_F(SendDlgTest, AChangedPeerIsMarkedAndAskedAbout) {
    TempDir dir;
    KeyTrust trust((dir.Path() / "keys").string());
    crypt.trust = &trust;
    crypt.keys = true;
    Peer *li = AddPeer({"li", "pc1"});
    AddPeer({"wang", "pc2", "", "", "10.0.0.1", 10, 0, 3001});
    KeyRecord key;
    key.key.assign(64, 0xC5);
    key.exponent = 3;
    ASSERT_EQ(trust.Check(*li, key), KeyCheck::First);
    auto dlg = Open();
    std::map<std::string, unsigned> marks;
    for (int row = 0; row < 2; row++)
        marks[dlg->Rows()[size_t(row)]->userName] =
            STATEIMAGEMASKTOINDEX(ReportGetItemState(List(*dlg), row, LVIS_STATEIMAGEMASK));
    EXPECT_EQ(marks["li"], ROW_MARK_CHANGED);
    EXPECT_EQ(marks["wang"], RowMark(0));

    for (int row = 0; row < 2; row++)
        if (dlg->Rows()[size_t(row)] == li)
            Select(*dlg, {row});
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), "secret");
    boxAnswer = IDNO;
    Command(*dlg, 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("的加密状态已改变。是否仍然发送？"), std::string::npos)
        << boxes.back().text;
    EXPECT_NE(boxes.back().text.find("li"), std::string::npos);
    EXPECT_EQ(dlg->Sending().Recipients()[0].state, RCPT_REFUSED);
    auto p = std::make_unique<Packet>();
    EXPECT_FALSE(peer.Next(p.get(), 100));
    dlg->SendMsg(WM_TIMER, SendDlg::TIMER_RETRY, 0);
    EXPECT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_SEND_DONE) == 1; }));
}

TEST_F(SendDlgTest, CtrlShiftSendsTheAbsenceQuery) {
    AddPeer({"li", "pc1"});
    auto dlg = Open();
    Select(*dlg, {0});
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), "q");
    {
        ModifierScope scope(Qt::ControlModifier | Qt::ShiftModifier);
        Command(*dlg, 1);
    }
    auto p = std::make_unique<Packet>();
    ASSERT_TRUE(peer.Next(p.get()));
    // The plain command without any option, while the typed text still goes along.
    EXPECT_EQ(p->command, CMD_AWAY_QUERY);
    EXPECT_STREQ(p->msgBuf, "q");
}

TEST_F(SendDlgTest, AbsenceModeAsksFirst) {
    AddPeer({"li", "pc1"});
    cfg->AbsenceCheck = 1;
    auto dlg = Open();
    Select(*dlg, {0});
    // Declining must leave the window open and unsent, so that the same window can be tried again
    // below.
    boxAnswer = IDCANCEL;
    Command(*dlg, 1);
    EXPECT_FALSE(dlg->IsSending());
    EXPECT_EQ(boxes.back().text, "用户现在处于离开模式，是否继续发送？");
    boxAnswer = IDOK;
    Command(*dlg, 1);
    EXPECT_TRUE(dlg->IsSending());
    // One command in all: the cancelled attempt sent none, and the confirmed one asks the main
    // window to switch the absence mode.
    EXPECT_EQ(mainWin.commands, std::vector<WORD>{WORD(MENU_ABSENCE)});
}

TEST_F(SendDlgTest, ListDisplaySettingsRebuildTheColumnsAndTheOrder) {
    FourPeers();
    cfg->Sort = int(SORT_INVERT_ALL | SORT_BY_HOST); // a hand-edited inversion is dropped
    auto dlg = Open();
    bool ran = false;
    // The settings dialog runs its own loop inside the command below, so the steps are queued
    // first and carried out from within that loop.
    QTimer::singleShot(0, [&] {
        PumpUntil([] { return QApplication::activeModalWidget() != nullptr; });
        HWND h = WidgetHwnd(QApplication::activeModalWidget());
        // A fatal check leaves only this lambda, not the test, which is why ran is checked
        // afterwards.
        ASSERT_NE(h, nullptr);
        auto box = [h](int id) { return GetDlgItem(h, id); };
        EXPECT_EQ(ButtonGetCheck(box(IDC_LVS_GROUP)), BST_CHECKED);
        EXPECT_EQ(ButtonGetCheck(box(IDC_LVS_BYHOST)), BST_CHECKED);
        EXPECT_EQ(ButtonGetCheck(box(IDC_LVS_GROUPKEY)), BST_CHECKED);
        // A second request meanwhile counts as cancelled.
        ListViewSettingsDlg other(*cfg, dlg.get());
        EXPECT_EQ(other.Exec(), 0);
        ButtonSetCheck(box(IDC_LVS_GROUP), BST_UNCHECKED);
        ButtonSetCheck(box(IDC_LVS_IPADDR), BST_CHECKED);
        ButtonSetCheck(box(IDC_LVS_GLIDLINE), BST_UNCHECKED);
        ButtonSetCheck(box(IDC_LVS_GROUPKEY), BST_UNCHECKED);
        ButtonSetCheck(box(IDC_LVS_BYHOST), BST_UNCHECKED);
        ButtonSetCheck(box(IDC_LVS_BYADDR), BST_CHECKED);
        ButtonSetCheck(box(IDC_LVS_INVSECOND), BST_CHECKED);
        ran = true;
        // Presses the dialog's button 1, which ends its loop and lets the command below return.
        SendWinMessage(h, WM_COMMAND, 1, 0);
    });
    Command(*dlg, IDM_LVSETTINGS);
    ASSERT_TRUE(ran);
    // 0x19 is 1 + 8 + 16, bits 0, 3 and 4. The group, bit 2, has been cleared and the IP address,
    // bit 4, added.
    EXPECT_EQ(cfg->ColumnItems, 0x19); // name, host, IP address
    EXPECT_EQ(cfg->GlidLine, 0);
    // SORT_INVERT_ALL from the start is no longer there. Clearing the group key gives SORT_FLAT,
    // and the other flags come from the boxes checked above.
    EXPECT_EQ(std::uint32_t(cfg->Sort),
              SORT_SAVED_MARK | SORT_FLAT | SORT_BY_ADDRESS | SORT_INVERT_SECOND);
    ASSERT_EQ(ReportGetColumnCount(List(*dlg)), 3);
    EXPECT_EQ(ReportGetItemText(List(*dlg), 0, 2), "127.0.0.1");
    EXPECT_EQ(ReportGetItemCount(List(*dlg)), 4);
}

// Accelerator table 124 from the text field, and the window items in the system menu,
// whose commands reach the command handler.
TEST_F(SendDlgTest, AcceleratorsAndTheSystemMenu) {
    auto dlg = Open();
    HWND edit = dlg->GetItem(IDC_SENDEDIT);
    // Qt takes the modifiers from the last key press: a bare one lets them go, so that
    // later sends do not see them held.
    auto key = [edit](int k, Qt::KeyboardModifiers mods) {
        QWidget *w = HwndWidget(edit);
        QKeyEvent press(QEvent::KeyPress, k, mods), release(QEvent::KeyRelease, k, mods);
        QKeyEvent letGo(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        for (QKeyEvent *e : {&press, &release, &letGo})
            QApplication::sendEvent(w, e);
        Pump();
    };
    SetWindowText(edit, "some");
    EditSetCaret(edit, 4);
    key(Qt::Key_Return, Qt::ControlModifier); // a new line, not a send
    EditReplaceSel(edit, "text");
    EXPECT_EQ(GetWindowText(edit), "some\r\ntext");
    EXPECT_FALSE(dlg->IsSending());
    SetWindowText(edit, "some text");
    key(Qt::Key_A, Qt::ControlModifier);
    int s = -1, e = -1;
    EditGetSel(edit, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 9);
    key(Qt::Key_D, Qt::ControlModifier);
    key(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return mainWin.commands.size() == 2; }));
    EXPECT_EQ(mainWin.commands, (std::vector<WORD>{MENU_HIDE, MENU_DELALLNOTICE_KEY}));
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(dlg->Finder());
    EXPECT_TRUE(IsWindow(dlg->Finder()->hWnd));
    Command(*dlg, 2); // closes the find dialog, not the window
    EXPECT_FALSE(IsWindow(dlg->Finder()->hWnd));

    HMENU sys = GetSystemMenu(dlg->hWnd, false);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(sys); i++)
        ids.push_back(GetMenuItemID(sys, i));
    const UINT SUB = 0xFFFFFFFFu, SEP = 0;
    std::vector<UINT> items = {SEP,           IDM_HISTORY, IDM_FIND,        IDM_ADDFILES,
                               IDM_ADDFOLDER, SEP,         IDM_SAVECOLUMNS, SUB,
                               SUB,           IDM_SAVEPOS, IDM_LVSETTINGS};
    ASSERT_GE(ids.size(), items.size());
    EXPECT_EQ(std::vector<UINT>(ids.end() - long(items.size()), ids.end()), items);
    int fonts = int(ids.size()) - 4, sizes = int(ids.size()) - 3;
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(sys, fonts)), 3);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(sys, fonts), 0), UINT(IDM_LISTFONT));
    EXPECT_EQ(GetMenuItemID(GetSubMenu(sys, sizes), 0), UINT(IDM_STORESIZE));

    // The check mark of "固定窗口位置" follows the setting whenever a menu opens.
    cfg->SendSavePos = 1;
    dlg->SendMsg(WM_INITMENUPOPUP, WPARAM(sys), 0);
    EXPECT_EQ(CheckMenuItem(sys, IDM_SAVEPOS, MF_BYCOMMAND | MF_UNCHECKED), int(MF_CHECKED));
    cfg->SendSavePos = 0;
    dlg->SendMsg(WM_INITMENUPOPUP, WPARAM(sys), 0);
    EXPECT_EQ(CheckMenuItem(sys, IDM_SAVEPOS, MF_BYCOMMAND | MF_CHECKED), int(MF_UNCHECKED));

    dlg->SendMsg(WM_SYSCOMMAND, IDM_FIND, 0);
    EXPECT_TRUE(IsWindow(dlg->Finder()->hWnd));
    dlg->SendMsg(WM_SYSCOMMAND, IDM_SAVEPOS, 0); // fix the position: saved at once
    EXPECT_EQ(cfg->SendSavePos, 1);
}

// Names that are empty, 49 bytes long, not GBK or the same as another peer's: listed,
// found in turn, and a message goes only to the row chosen.
TEST_F(SendDlgTest, OddNamesAreListedFoundAndSentToTheRightPeer) {
    cfg->RetryMSec2 = 10000; // no resend meanwhile
    std::string n49(49, 'n');
    AddPeer({"", "pc0", "", "", "10.0.0.1", 10, 0, 3000});
    AddPeer({n49.c_str(), "pc1", n49.c_str(), n49.c_str(), "10.0.0.1", 10, 0, 3001});
    AddPeer({"bad", "pc2", "\xFF\xFE\x81", "\x81", "10.0.0.1", 10, 0, 3002});
    AddPeer({"li1", "pc3", "Li", "", "10.0.0.1", 10, 0, 3003});
    Peer *li2 = AddPeer({"li2", "pc4", "Li"}); // the one on the fixture's socket
    auto dlg = Open();
    ASSERT_EQ(ReportGetItemCount(List(*dlg)), 5);
    for (int row = 0; row < 5; row++)
        for (int column = 0; column < 3; column++)
            ReportGetItemText(List(*dlg), row, column); // every text converts
    EXPECT_NE(std::find(Column(*dlg, 0).begin(), Column(*dlg, 0).end(), n49),
              Column(*dlg, 0).end());

    ASSERT_TRUE(dlg->FindNext("li", false));
    std::vector<int> first = Selected(*dlg);
    ASSERT_TRUE(dlg->FindNext("li", false));
    std::vector<int> second = Selected(*dlg);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first, second);
    for (int row : {first[0], second[0]})
        EXPECT_STREQ(dlg->Rows()[size_t(row)]->nickName, "Li");

    int row = int(std::find(dlg->Rows().begin(), dlg->Rows().end(), li2) - dlg->Rows().begin());
    Select(*dlg, {row});
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), "x");
    Command(*dlg, 1);
    ASSERT_TRUE(dlg->IsSending());
    ASSERT_EQ(dlg->Sending().Recipients().size(), 1u);
    EXPECT_EQ(dlg->Sending().Recipients()[0].peer, li2);
    auto p = std::make_unique<Packet>();
    ASSERT_TRUE(peer.Next(p.get()));
    EXPECT_STREQ(p->msgBuf, "x");
    EXPECT_FALSE(peer.Next(p.get(), 50)); // once
}

// Where windows open: a random place about the centre, the saved corner, inside the
// screen; the size kept by "存储为默认值" and left alone by "恢复默认值（临时）".
TEST_F(SendDlgTest, PlacementAndTheSizeCommands) {
    RECT area = GetWorkArea();
    int W = area.right - area.left, H = area.bottom - area.top;
    auto corner = [](SendDlg &dlg) {
        RECT rc{};
        dlg.GetWinRect(&rc);
        return std::pair(rc.left, rc.top);
    };
    auto a = Open(), b = Open();
    EXPECT_NE(corner(*a), corner(*b));
    for (SendDlg *dlg : {a.get(), b.get()}) {
        RECT rc{};
        dlg->GetWinRect(&rc);
        int cx = (rc.left + rc.right) / 2 - area.left, cy = (rc.top + rc.bottom) / 2 - area.top;
        // The centre of the window may lie up to an eighth of the work area from the middle; the 1
        // allows for the rounding of the halves.
        EXPECT_LE(std::abs(cx - W / 2), W / 8 + 1);
        EXPECT_LE(std::abs(cy - H / 2), H / 8 + 1);
    }

    cfg->SendSavePos = 1;
    cfg->SendXpos = area.left + 30;
    cfg->SendYpos = area.top + 40;
    // The temporary window lives until the end of the statement, long enough to read its corner.
    EXPECT_EQ(corner(*Open()), std::pair(area.left + 30, area.top + 40));
    cfg->SendSavePos = 0;
    cfg->SendXdiff = W; // wider than the screen
    // A window too wide for the screen starts at the left edge of the work area instead of hanging
    // over it on both sides.
    EXPECT_EQ(corner(*Open()).first, area.left);
    cfg->SendXdiff = 0;

    RECT before{};
    a->GetWinRect(&before);
    QWidget *w = HwndWidget(a->hWnd);
    w->resize(w->width() + 40, w->height() + 30);
    Pump();
    Command(*a, IDM_STORESIZE);
    // What is stored is the difference from the default size, not the size itself.
    EXPECT_EQ(cfg->SendXdiff, 40);
    EXPECT_EQ(cfg->SendYdiff, 30);
    // Cleared so that the last check can tell whether the next command saves anything.
    cfg->SendXdiff = cfg->SendYdiff = 0;
    w->resize(w->width() + 10, w->height() + 10);
    Pump();
    // The window is now 50 by 40 larger than at first; both enlargements have to go.
    Command(*a, IDM_DEFAULTSIZE);
    RECT after{};
    a->GetWinRect(&after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(cfg->SendXdiff, 0); // nothing saved
}

// The program shuts down while an encryption's error box waits: the window goes and the
// send action touches nothing of it afterwards.
TEST_F(SendDlgTest, AWindowDestroyedUnderTheEncryptionErrorBox) {
    crypt.keys = true;
    Peer *p = AddPeer({"li", "pc1", "", "", "10.0.0.1", 10, OPT_CAN_ENCRYPT});
    // The send reaches the encryption only for a peer that announces the ability and has a key, so
    // both are set.
    p->pubKey.key = {1, 2, 3};
    auto dlg = Open();
    Select(*dlg, {0});
    // Destroys the window from inside EncryptMessage, while its own command handler is still on
    // the call stack.
    crypt.during = [&] { dlg.reset(); };
    SendDlg *raw = dlg.get();
    raw->SendMsg(WM_COMMAND, 1, 0);
    // Proves that the hook ran, and so that the encryption was really reached.
    EXPECT_EQ(dlg, nullptr);
    crypt.during = nullptr;
    // After the failed encryption the handler must return without reporting a send, since its
    // window no longer exists.
    EXPECT_EQ(mainWin.CountOf(UM_SEND_SENT), 0);
}
