// The report list, menus, dropped files, choosers and the tray wrapper.
#include "platform/gui/reportlist.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <cstdlib>

#include "framework/tdlg.h"
#include "guitest.h"
#include "platform/gui/dropfiles.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/menu.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/tray.h"
#include "platform/gui/window.h"
#include "res/demodlg.h"

namespace {
// Keeps what reaches its handlers in vectors, in arrival order, so a test can act on the dialog
// first and check the messages afterwards, often through back().
class ListDlg : public TDlg {
public:
    ListDlg() : TDlg(DEMO_DLG_TEMPLATE) {}
    std::vector<NMLISTVIEW> notes;
    std::vector<WORD> commands;
    std::vector<std::string> dropped;
    std::vector<WPARAM> sysCommands;
    LRESULT OnNotify(WPARAM, LPARAM l) override {
        // The structure is copied because lParam points at memory of the sender, which need not
        // outlive the notification.
        notes.push_back(*reinterpret_cast<const NMLISTVIEW *>(l));
        return 0;
    }
    bool OnCommand(WORD code, WORD id, LPARAM l) override {
        // Recorded before the base class acts on it, so the id is kept whatever TDlg then does
        // with the command.
        commands.push_back(id);
        return TDlg::OnCommand(code, id, l);
    }
    bool OnSysCommand(WPARAM cmd, WORD, WORD) override {
        sysCommands.push_back(cmd);
        // The base handler is not called: system commands are only recorded here and have no
        // further effect through TDlg.
        return true;
    }
    bool OnDropFiles(WPARAM drop) override {
        auto h = HDROP(drop);
        char buf[260];
        // Index 0xFFFFFFFF asks DragQueryFile for the number of files instead of a name; the names
        // then follow as 0 to count - 1.
        for (UINT i = 0; i < DragQueryFile(h, 0xFFFFFFFF, nullptr, 0); ++i)
            if (DragQueryFile(h, i, buf, sizeof buf))
                dropped.emplace_back(buf);
        return true;
    }
};

// Gives each test a fresh modeless dialog whose report list has a text callback but no columns or
// rows yet.
class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // list; TearDown is still called.
        ASSERT_TRUE(dlg.CreateModeless());
        list = dlg.GetItem(IDC_DEMO_REPORT);
        // The text is built from the item data and the column, so it shows which row was really
        // asked for: data 30 in column 1 gives "r30c1". A negative row would add "?" and fail the
        // comparison. The lambda uses the fixture through this, which outlives the window
        // destroyed in TearDown.
        ReportSetTextCallback(list, [this](int row, int col, LPARAM data) {
            ++calls;
            return "r" + std::to_string(data) + "c" + std::to_string(col) + (row < 0 ? "?" : "");
        });
    }
    void TearDown() override { dlg.DestroyWin(); }
    ListDlg dlg;
    HWND list = nullptr;
    int calls = 0;
};
} // namespace

TEST_F(ReportListTest, RowsKeepItemDataAndTextsComeFromTheCallback) {
    EXPECT_EQ(ReportInsertColumn(list, 0, "用户名", 97, LVCFMT_LEFT), 0);
    EXPECT_EQ(ReportInsertColumn(list, 1, "工作组", 88, LVCFMT_LEFT), 1);
    EXPECT_EQ(ReportInsertColumn(list, 2, "主机名", 58, LVCFMT_RIGHT), 2);
    EXPECT_EQ(ReportGetColumnWidth(list, 1), 88);
    EXPECT_EQ(ReportInsertItem(list, 0, 10), 0);
    // A second insert at 0 pushes the first row down. With the append that follows, the item data
    // reads 20, 10, 30 from the top.
    EXPECT_EQ(ReportInsertItem(list, 0, 20), 0);
    EXPECT_EQ(ReportInsertItem(list, 99, 30), 2); // past the end: appended
    EXPECT_EQ(ReportGetItemCount(list), 3);
    EXPECT_EQ(ReportGetItemData(list, 0), 20);
    EXPECT_EQ(ReportGetItemData(list, 1), 10);
    // The view may ask for texts on its own, so the test compares the counter before and after
    // instead of expecting an exact number.
    int before = calls;
    EXPECT_EQ(ReportGetItemText(list, 2, 1), "r30c1");
    EXPECT_GT(calls, before);
    EXPECT_TRUE(ReportDeleteItem(list, 0));
    EXPECT_FALSE(ReportDeleteItem(list, 5));
    // With row 0 (data 20) gone, the data 10 moves up from row 1: item data travels with its row,
    // not with the index.
    EXPECT_EQ(ReportGetItemData(list, 0), 10);
    ReportDeleteAllItems(list);
    EXPECT_EQ(ReportGetItemCount(list), 0);
}

// A reload's rows go in with one change: after those already there, in order, each with
// its mark, the selection mark untouched.
TEST_F(ReportListTest, RowsAppendedTogetherFollowTheRowsThereInOrder) {
    ReportInsertColumn(list, 0, "a", 50, LVCFMT_LEFT);
    ReportInsertItem(list, 0, 7, 1);
    ReportSetSelectionMark(list, 0);
    // The result is the index where the new rows begin, which equals the count before the call. An
    // empty append changes nothing, so this call and the next both give 1.
    EXPECT_EQ(ReportAppendItems(list, {}), 1);
    EXPECT_EQ(ReportAppendItems(list, {{30, 2}, {10, 0}, {20, 5}}), 1);
    ASSERT_EQ(ReportGetItemCount(list), 4);
    // The appended rows keep the order they were given in, 30, 10, 20, and are not sorted by their
    // data.
    const LPARAM data[] = {7, 30, 10, 20};
    const unsigned marks[] = {1, 2, 0, 5};
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(ReportGetItemData(list, row), data[row]) << row;
        // The mark is an index stored in shifted bits of the item state; the macro turns the
        // masked bits back into the plain number.
        EXPECT_EQ(STATEIMAGEMASKTOINDEX(ReportGetItemState(list, row, LVIS_STATEIMAGEMASK)),
                  marks[row])
            << row;
    }
    EXPECT_EQ(ReportGetItemText(list, 3, 0), "r20c0");
    EXPECT_EQ(ReportGetSelectionMark(list), 0);
    EXPECT_EQ(ReportAppendItems(nullptr, {{1, 0}}), -1);
}

TEST_F(ReportListTest, SelectedFocusedAndStateImages) {
    ReportInsertColumn(list, 0, "a", 50, LVCFMT_LEFT);
    // The marks cycle through 0, 1, 2, so row 2 has mark 2, row 3 has none and row 4 has mark 1.
    for (int i = 0; i < 5; ++i)
        ReportInsertItem(list, i, i, unsigned(i % 3));
    EXPECT_EQ(ReportGetItemState(list, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    // The third argument holds the new values and the fourth says which bits may change; state
    // bits outside the mask stay as they are.
    ReportSetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ReportSetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(ReportGetSelectedCount(list), 2);
    // The search starts after the given row, with -1 meaning from the top. Feeding each result
    // back in visits 1, then 3, then ends with -1.
    EXPECT_EQ(ReportGetNextItem(list, -1, LVNI_SELECTED), 1);
    EXPECT_EQ(ReportGetNextItem(list, 1, LVNI_SELECTED), 3);
    EXPECT_EQ(ReportGetNextItem(list, 3, LVNI_SELECTED), -1);
    EXPECT_EQ(ReportGetNextItem(list, -1, LVNI_FOCUSED), 1);
    EXPECT_EQ(ReportGetItemState(list, 1, LVIS_FOCUSED | LVIS_SELECTED),
              UINT(LVIS_FOCUSED | LVIS_SELECTED));
    // Selection changes are reported to the dialog.
    bool sawSelect = false;
    for (const NMLISTVIEW &n : dlg.notes)
        sawSelect |= n.hdr.code == LVN_ITEMCHANGED && n.iItem == 3 && n.uNewState == LVIS_SELECTED;
    EXPECT_TRUE(sawSelect);
    // Row -1 addresses every row at once; a zero state under the LVIS_SELECTED mask clears the
    // whole selection.
    ReportSetItemState(list, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(ReportGetSelectedCount(list), 0);
    ReportSetItemState(list, 4, INDEXTOSTATEIMAGEMASK(5), LVIS_STATEIMAGEMASK);
    EXPECT_EQ(STATEIMAGEMASKTOINDEX(ReportGetItemState(list, 4, LVIS_STATEIMAGEMASK)), 5u);
    ImageList marks;
    marks.images.assign(5, QPixmap(4, 16));
    ReportSetStateImages(list, &marks);
    // The same address comes back: the list refers to the caller's ImageList and does not hold a
    // copy.
    EXPECT_EQ(ReportGetStateImages(list), &marks);
    EXPECT_TRUE(ReportEnsureVisible(list, 4));
    EXPECT_FALSE(ReportEnsureVisible(list, 5));
}

// The mark belongs to a row, not to a position. Set on row 2, it becomes 3 after an insert at 1
// and 2 again after row 0 is deleted; deleting the marked row itself leaves -1.
TEST_F(ReportListTest, SelectionMarkFollowsInsertsAndDeletes) {
    ReportInsertColumn(list, 0, "a", 50, LVCFMT_LEFT);
    for (int i = 0; i < 4; ++i)
        ReportInsertItem(list, i, i);
    ReportSetSelectionMark(list, 2);
    ReportInsertItem(list, 1, 9);
    EXPECT_EQ(ReportGetSelectionMark(list), 3);
    ReportDeleteItem(list, 0);
    EXPECT_EQ(ReportGetSelectionMark(list), 2);
    ReportDeleteItem(list, 2);
    EXPECT_EQ(ReportGetSelectionMark(list), -1);
}

TEST_F(ReportListTest, ColumnOrderStylesAndHeaderClicks) {
    for (int c = 0; c < 3; ++c)
        ReportInsertColumn(list, c, "c" + std::to_string(c), 40, LVCFMT_LEFT);
    EXPECT_EQ(ReportGetColumnOrder(list), (std::vector<int>{0, 1, 2}));
    // The vector lists column indices from left to right, so column 2 is now shown first and
    // column 1 last.
    EXPECT_TRUE(ReportSetColumnOrder(list, {2, 0, 1}));
    EXPECT_EQ(ReportGetColumnOrder(list), (std::vector<int>{2, 0, 1}));
    // An order must name all the columns; two entries for three columns are refused.
    EXPECT_FALSE(ReportSetColumnOrder(list, {0, 1}));
    ReportSetExtendedStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    EXPECT_EQ(ReportGetExtendedStyle(list),
              unsigned(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP));
    auto *view = static_cast<QTableView *>(HwndWidget(list));
    // Emitting the header's signal stands in for a mouse click. It carries the logical index, so
    // iSubItem is expected to be 1 although that column is now displayed last.
    emit view->horizontalHeader()->sectionClicked(1);
    ASSERT_FALSE(dlg.notes.empty());
    EXPECT_EQ(dlg.notes.back().hdr.code, LVN_COLUMNCLICK);
    EXPECT_EQ(dlg.notes.back().iSubItem, 1);
    EXPECT_EQ(dlg.notes.back().hdr.idFrom, std::uintptr_t(IDC_DEMO_REPORT));
    // Deleting all columns, last first, leaves none.
    for (int c = ReportGetColumnCount(list) - 1; c >= 0; --c)
        EXPECT_TRUE(ReportDeleteColumn(list, c));
    EXPECT_EQ(ReportGetColumnCount(list), 0);
}

TEST_F(ReportListTest, DroppedFilesArriveAsWmDropFiles) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/文件.doc")});
    QWidget *w = HwndWidget(dlg.hWnd);
    // Qt gives a widget the drop only after it has accepted the drag enter, so that event goes
    // first. Both events point to data, which has to outlive them.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    // The URLs arrive as plain local paths: the space is not percent-encoded and the Chinese name
    // is UTF-8.
    EXPECT_EQ(dlg.dropped, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/文件.doc"}));
}

TEST(MenuTest, ItemsFlagsSubmenusAndTheChosenCommand) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 11000, "会议中");
    AppendMenu(sub, MF_STRING | MF_MENUBREAK, 11001, "外出");
    AppendMenu(menu, MF_STRING, 10031, "文件传送监视器");
    AppendMenu(menu, MF_SEPARATOR, 0, "");
    // With MF_POPUP the id argument carries the submenu's handle instead of a command id.
    AppendMenu(menu, MF_POPUP, std::uintptr_t(sub), "离开");
    AppendMenu(menu, MF_STRING | MF_GRAYED, 10003, "退出Tessaly");
    // Inserting at position 0 shifts the rest down: 10034, 10031, the separator, the submenu at 3
    // and 10003 at 4.
    InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 10034, "删除所有提示窗口");
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemID(menu, 0), 10034u);
    // An item that opens a submenu has no command id, which is reported as 0xFFFFFFFF.
    EXPECT_EQ(GetMenuItemID(menu, 3), 0xFFFFFFFFu);
    EXPECT_EQ(GetSubMenu(menu, 3), sub);
    EXPECT_EQ(CheckMenuItem(menu, 11001, MF_CHECKED), 0); // found inside the submenu
    // The return value is the state before the call, so this also proves that the previous call
    // set the check mark. An id found nowhere gives -1.
    EXPECT_EQ(CheckMenuItem(menu, 11001, MF_UNCHECKED), int(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(menu, 10003, MF_ENABLED), int(MF_GRAYED));
    EXPECT_EQ(CheckMenuItem(menu, 4242, MF_CHECKED), -1);
    EXPECT_EQ(GetMenuString(menu, 11000, MF_BYCOMMAND), "会议中");

    ListDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    HMENU shown = nullptr;
    // The handler takes the place of the user: it receives the menu to be shown and returns the id
    // of the chosen item. It holds references to locals of this test.
    SetMenuTestHandler([&](HMENU m) {
        shown = m;
        return UINT(11001);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, dlg.hWnd), 11001);
    EXPECT_EQ(shown, menu);
    // Without TPM_RETURNCMD the choice arrives as WM_COMMAND.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 10, 10, dlg.hWnd), 1);
    // The choice is expected through the event queue, so the queue is run before the recorded
    // commands are read.
    QCoreApplication::processEvents();
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back(), 11001);
    // The system menu of a window: its items arrive as WM_SYSCOMMAND.
    HMENU sys = GetSystemMenu(dlg.hWnd, false);
    AppendMenu(sys, MF_STRING, 10037, "搜索用户  Ctrl+F");
    // Asking again yields the same handle, so items added to a window's system menu stay there.
    EXPECT_EQ(GetSystemMenu(dlg.hWnd, false), sys);
    SetMenuTestHandler([](HMENU) { return UINT(10037); });
    EXPECT_TRUE(TrackSystemMenu(dlg.hWnd, 0, 0));
    QCoreApplication::processEvents();
    ASSERT_FALSE(dlg.sysCommands.empty());
    EXPECT_EQ(dlg.sysCommands.back(), 10037u);
    // The handler is shared state outside the test, so it is cleared to keep it from answering
    // menus in later tests.
    SetMenuTestHandler({});
    DestroyMenu(menu);
    dlg.DestroyWin();
}

TEST(FileDialogTest, TheTestAnswererTakesEveryRequest) {
    std::vector<FileDialogKind> asked;
    SetFileDialogTestHandler([&](const FileDialogRequest &r) {
        asked.push_back(r.kind);
        FileDialogAnswer a;
        // Save requests are answered as if cancelled and others with two paths under the requested
        // folder, so one handler covers both outcomes.
        a.ok = r.kind != FileDialogKind::Save;
        if (a.ok)
            a.paths = {r.folder + "/x", r.folder + "/y"};
        return a;
    });
    FileDialogRequest open;
    open.kind = FileDialogKind::OpenMulti;
    open.title = "添加文件";
    open.filters = {{"所有文件(*.*)", "*.*"}};
    open.folder = "/tmp";
    FileDialogAnswer a = RunFileDialog(nullptr, open);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.paths, (std::vector<std::string>{"/tmp/x", "/tmp/y"}));
    FileDialogRequest save;
    save.kind = FileDialogKind::Save;
    save.file = "a.txt";
    EXPECT_FALSE(RunFileDialog(nullptr, save).ok);
    // Cleared because the handler refers to the local vector asked, which ends with this test.
    SetFileDialogTestHandler({});
    EXPECT_EQ(asked,
              (std::vector<FileDialogKind>{FileDialogKind::OpenMulti, FileDialogKind::Save}));
}

TEST(TrayIconTest, AvailabilityIsObservableAndAddNeverWaits) {
    ListDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    TrayIcon tray(dlg.hWnd, 1125, 2425);
    bool added = tray.Add(QIcon(), "Tessaly");
    // Offscreen, a notification area can only come through a session bus; the suite runs
    // without one, so Add must give up at once.
    if (QGuiApplication::platformName() == "offscreen" && !getenv("DBUS_SESSION_BUS_ADDRESS")) {
        EXPECT_FALSE(TrayIcon::Available());
        EXPECT_FALSE(added);
        // A tip cannot be set on an icon that was never added, so this fails too.
        EXPECT_FALSE(tray.SetTip("Tessaly (2)"));
    }
    // Holds with or without a notification area: the shown state has to agree with what Add
    // returned.
    EXPECT_EQ(tray.IsShown(), added);
    // Remove is also called when Add failed, and must leave the icon not shown in both cases.
    tray.Remove();
    EXPECT_FALSE(tray.IsShown());
    dlg.DestroyWin();
}
