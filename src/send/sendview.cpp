// The send window's peer list: columns from the settings, rows placed by bisection and
// kept current by the main window, the list menu with priorities and group selection,
// the find, and the count label.
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/gui/icon.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/menu.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "res/sendres.h"
#include "send/senddlg.h"
#include "send/viewsettingsdlg.h"
#include "settings/cfglabel.h"
#include "util/textutil.h"

namespace {
constexpr int ROW_MARK_CHANGED_ICON = 167;
// The icons of row marks 1 to 6.
constexpr int ROW_MARK_ICONS[] = {156, 157, 163, 166, 155, ROW_MARK_CHANGED_ICON};
constexpr int MENU_ITEM_HEIGHT = 20; // pixels, for the columns of a long group menu
} // namespace

// Keeps one image list for all callers and rebuilds it in place when the height changes, so the
// returned pointer stays the same while its contents follow the last height asked for. A height of
// 18 gives marks 4 pixels wide; zero or less counts as 16.
const ImageList *RowMarkImages(int fontHeight) {
    static ImageList images{0, 0, {}};
    if (fontHeight <= 0)
        fontHeight = 16;
    if (images.height == fontHeight)
        return &images;
    // Marks are narrow bars as high as a row.
    images.width = std::max(fontHeight / 4, 1);
    images.height = fontHeight;
    images.images.clear();
    for (int id : ROW_MARK_ICONS) {
        HICON icon = LoadIconResource(id);
        // QIcon may return a smaller pixmap than asked for, so it is scaled to the exact size. An
        // icon that fails to load still takes a slot, which keeps the later marks at their index.
        images.images.push_back(icon ? icon->pixmap(QSize(images.width, images.height))
                                           .scaled(images.width, images.height)
                                     : QPixmap(images.width, images.height));
    }
    return &images;
}

// Takes the list's column index, which columnKind turns into a kind; the two differ as soon as a
// kind in between is hidden.
std::string SendDlg::CellTextU8(const Peer &p, int column) const {
    if (column < 0 || column >= columnCount)
        return {};
    return WireToUtf8(CellText(p, columnKind[column], cfg.PriorityMax));
}

void SendDlg::BuildColumns() {
    HWND list = GetItem(IDC_HOSTLIST);
    // Deleting from the last column down keeps the remaining indexes valid.
    for (int c = ReportGetColumnCount(list) - 1; c >= 0; c--)
        ReportDeleteColumn(list, c);
    // The absence kind never becomes a column here, whatever the settings hold. shownMask
    // remembers what was really built, as SaveColumnLayout needs it after cfg.ColumnItems has
    // changed.
    shownMask = unsigned(cfg.ColumnItems) & ~(1u << KIND_ABSENCE);
    static const int IDENTITY[MAX_KIND] = {0, 1, 2, 3, 4, 5, 6};
    // A saved order that fails the check is replaced by the plain order of the kinds.
    std::memcpy(order, IsValidSendOrder(cfg.SendOrder) ? cfg.SendOrder : IDENTITY, sizeof(order));

    columnCount = 0;
    // Columns are inserted in the order of their kinds, and the order on screen is set apart from
    // that. With kinds 0, 2 and 3 shown, columnKind is {0, 2, 3}; an order that begins 3, 0, 2
    // then gives the display list {2, 0, 1}.
    for (int kind = 0; kind < MAX_KIND; kind++) {
        if (!(shownMask & (1u << kind)))
            continue;
        ReportInsertColumn(list, columnCount, KindTitle(kind), cfg.SendWidth[kind], LVCFMT_LEFT);
        columnKind[columnCount++] = kind;
    }
    std::vector<int> display;
    for (int kind : order)
        for (int c = 0; c < columnCount; c++)
            if (columnKind[c] == kind)
                display.push_back(c);
    ReportSetColumnOrder(list, display);
    ReportSetExtendedStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP |
                                     (cfg.GlidLine ? LVS_EX_GRIDLINES : 0u));
}

// Merges the order the user dragged the headers into back into the full order of kinds. It must
// run while the columns of the last BuildColumns still stand, since it relies on columnKind and
// shownMask.
void SendDlg::SaveColumnLayout() {
    std::vector<int> display = ReportGetColumnOrder(GetItem(IDC_HOSTLIST));
    // Without one entry for each column the merge would assign wrong kinds, so the saved order is
    // left alone.
    if (int(display.size()) != columnCount) {
        ShowMessageBox("comctl32.dll 要求4.71或以上版本。\r\n 请参阅说明文件",
                       "Can't get column order（无法纵排）", MB_OK);
        return;
    }
    size_t next = 0;
    // Only the slots of shown kinds are refilled, so hidden kinds keep their places. With kinds 0,
    // 2 and 3 shown and {2, 0, 1} on screen, {0, 1, 2, 3, 4, 5, 6} becomes {3, 1, 0, 2, 4, 5, 6}.
    // Each slot is tested by its old kind before it is overwritten.
    for (int &kind : order) {
        if (!(shownMask & (1u << kind)) || next >= display.size())
            continue;
        int c = display[next++];
        if (c >= 0 && c < columnCount)
            kind = columnKind[c];
    }
    std::memcpy(cfg.SendOrder, order, sizeof(order));
}

// Places one peer by bisection, which needs rows to be sorted by the same keys. During sending the
// list is frozen, and a peer of priority 0 or less is left out unless hidden ones are shown.
void SendDlg::InsertPeer(Peer *p) {
    if (IsSending() || (p->priority <= 0 && !showHidden))
        return;
    // From here to the decrement the control and rows may disagree by one entry.
    busy++;
    keys.sort = std::uint32_t(cfg.Sort);
    keys.ownGroup = cfg.GroupNameStr;
    int pos = BisectPeer(rows, *p, keys);
    HWND list = GetItem(IDC_HOSTLIST);
    // The row's data is the Peer pointer itself, so a peer has to leave the list before it is
    // deleted. rows then takes the peer at the row the control reports, because entry i of rows
    // must stand for item i of the control; a negative result leaves rows as it was.
    int row = ReportInsertItem(list, pos, LPARAM(p), stateImageMode ? PeerRowMark(*p) : 0);
    if (row >= 0 && row <= int(rows.size())) {
        rows.insert(rows.begin() + row, p);
        listSub.RowInserted(row);
        if (!bulk)
            UpdateCountLabel();
    }
    busy--;
}

void SendDlg::RemovePeer(Peer *p) {
    if (IsSending())
        return;
    busy++;
    // The keys are not refreshed from the settings here: the search uses those last set. A peer
    // that isn't listed gives -1 and nothing changes.
    if (int row = FindPeerRow(rows, *p, keys); row >= 0) {
        ReportDeleteItem(GetItem(IDC_HOSTLIST), row);
        rows.erase(rows.begin() + row);
        listSub.RowDeleted(row);
        if (!bulk)
            UpdateCountLabel();
    }
    busy--;
}

// The label is set once for a whole change: setting a text costs more than a row.
void SendDlg::UpdatePeer(Peer *p) {
    // A changed peer may belong in another row, so it is taken out and placed anew. This also
    // drops a peer whose priority has fallen to hidden, and adds one that was not listed before.
    bulk++;
    RemovePeer(p);
    InsertPeer(p);
    bulk--;
    UpdateCountLabel();
}

void SendDlg::ClearPeers() {
    if (IsSending())
        return;
    ReportDeleteAllItems(GetItem(IDC_HOSTLIST));
    // Swapping with an empty vector also gives back the memory, which clear() would keep. The
    // peers themselves are not deleted.
    std::vector<Peer *>().swap(rows);
    listSub.AllDeleted();
    UpdateCountLabel();
}

// One sort for all, then the rows appended in order, in one change of the list: the order
// inserting them one by one would give.
void SendDlg::ReloadPeers() {
    ClearPeers();
    // ClearPeers does nothing during sending, so going on would append every peer a second time.
    if (IsSending())
        return;
    busy++;
    // Only the saved sort and the own group are refreshed; the clicked column and its direction
    // stay in keys and so survive a reload.
    keys.sort = std::uint32_t(cfg.Sort);
    keys.ownGroup = cfg.GroupNameStr;
    std::vector<Peer *> shown;
    shown.reserve(size_t(peers.Count()));
    for (int i = 0; i < peers.Count(); i++)
        if (Peer *p = peers.Item(PEER_VIEW_NAME, i); p->priority > 0 || showHidden)
            shown.push_back(p);
    SortPeers(&shown, keys);
    std::vector<ReportRow> listed;
    listed.reserve(shown.size());
    for (Peer *p : shown)
        listed.push_back({LPARAM(p), stateImageMode ? PeerRowMark(*p) : 0});
    // The peers enter rows only when the control took the items, in the same order, so that both
    // keep matching indexes.
    if (int at = ReportAppendItems(GetItem(IDC_HOSTLIST), listed); at >= 0) {
        rows.insert(rows.end(), shown.begin(), shown.end());
        for (size_t i = 0; i < shown.size(); i++)
            listSub.RowInserted(at + int(i));
    }
    busy--;
    UpdateCountLabel();
}

void SendDlg::UpdateCountLabel() {
    // Leaves the label alone when the count is the same as last shown, as after an update that put
    // a peer back.
    if (int(rows.size()) == shownCount)
        return;
    shownCount = int(rows.size());
    SetItemText(IDC_MEMBERCNT, (UiText("在线用户\r\n") + std::to_string(shownCount)).c_str());
}

void SendDlg::ApplyRowMarks() {
    HWND list = GetItem(IDC_HOSTLIST);
    // A negative lfHeight gives the character height as its magnitude, so the sign is dropped.
    int height = cfg.SendListFont.lfHeight;
    ReportSetStateImages(list, RowMarkImages(height < 0 ? -height : height));
    // InsertPeer and ReloadPeers work out a mark only when this is set; otherwise they pass 0.
    stateImageMode = ReportGetStateImages(list) != nullptr;
    // A peer that missed every resend is greyed until it is heard from again.
    ReportSetDimCallback(list,
                         [](LPARAM data) { return reinterpret_cast<const Peer *>(data)->silent; });
}

// With exclusive set, the whole list is walked and every other row loses selection and focus, even
// when no row matches. Without it, the walk ends at the first match and other selections stay.
void SendDlg::SelectPeerByAddr(std::uint32_t addr, std::uint32_t port, bool exclusive) {
    HWND list = GetItem(IDC_HOSTLIST);
    for (int row = 0; row < int(rows.size()); row++) {
        const Peer *p = rows[size_t(row)];
        if (p->addr == addr && p->portNo == port) {
            ReportSetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                               LVIS_SELECTED | LVIS_FOCUSED);
            ReportEnsureVisible(list, row);
            ReportSetSelectionMark(list, row);
            // FindNext starts after this row, so selecting a peer also moves the place where the
            // next search begins.
            listSub.remembered = row;
            if (!exclusive)
                return;
        } else if (exclusive) {
            ReportSetItemState(list, row, 0, LVIS_SELECTED | LVIS_FOCUSED);
        }
    }
}

bool SendDlg::FindNext(const char *text, bool searchAll) {
    if (!text || !*text || rows.empty())
        return false;
    std::string upper = UpperWire(text);
    int n = int(rows.size());
    for (int i = 0; i < n; i++) {
        // Starts below the remembered row and wraps round, trying that row last. With 5 rows and
        // row 3 remembered, the order is 4, 0, 1, 2, 3, so a sole match is found again on each
        // call.
        const Peer *p = rows[size_t((listSub.remembered + 1 + i) % n)];
        if (FindMatch(*p, upper, searchAll)) {
            SelectPeerByAddr(p->addr, p->portNo, true);
            return true;
        }
    }
    return false;
}

LRESULT SendDlg::OnNotify(WPARAM id, LPARAM record) {
    const auto *nm = reinterpret_cast<const NMLISTVIEW *>(record);
    if (int(id) != IDC_HOSTLIST || !nm || nm->hdr.code != LVN_COLUMNCLICK)
        return 0;
    // iSubItem is the column's index as inserted, not its place on screen, so it fits columnKind
    // even after headers were dragged.
    if (nm->iSubItem < 0 || nm->iSubItem >= columnCount)
        return 0;
    // The new sort column has to be in keys before the reload, which sorts by them.
    ClickHeader(&keys, columnKind[nm->iSubItem]);
    ReloadPeers();
    return 0;
}

LRESULT SendDlg::OnContextMenu(WPARAM, WORD x, WORD y) {
    // Both coordinates are 0xFFFF when the menu was called by keyboard, and the cursor's place is
    // used. The cast to short keeps positions left of or above the main screen negative: 0xFFF6
    // becomes -10.
    ShowListMenu(x == 0xFFFF && y == 0xFFFF ? GetCursorPos() : POINT{short(x), short(y)});
    return 1;
}

void SendDlg::ShowListMenu(POINT at) {
    HMENU menu = CreatePopupMenu();
    HMENU priority = CreatePopupMenu();
    UINT state = ReportGetSelectedCount(GetItem(IDC_HOSTLIST)) > 0 ? MF_STRING : MF_GRAYED;
    // Entry n stands for priority 10 * n, but the level shown counts the other way. With
    // PriorityMax 5, n = 5 is shown as 1 and n = 2 as 4, as PriorityLevel gives for 50 and 20.
    for (int n = cfg.PriorityMax; n >= 0; n--) {
        char text[128];
        if (n >= 2)
            snprintf(text, sizeof(text), UiText("设置 优先值为 %d  (用户 %2d / %2d)"),
                     cfg.PriorityMax - n + 1, peers.CountPriority(n * 10, 10),
                     cfg.priorityHosts.CountPriority(n * 10, 10));
        else if (n == 1)
            snprintf(text, sizeof(text), UiText("设置 默认显示  (用户 %2d)"),
                     peers.CountPriority(10, 10));
        else
            snprintf(text, sizeof(text), UiText("设置 隐藏  (用户 %2d / %2d)"),
                     peers.CountPriority(0, 10), cfg.priorityHosts.CountPriority(0, 10));
        // The offset in the command id is the priority itself: n = 3 gives the base plus 30.
        AppendMenu(priority, state, UINT(IDM_PRIORITY_BASE + 10 * n), text);
    }
    AppendMenu(priority, MF_SEPARATOR, 0, "");
    AppendMenu(priority, showHidden ? MF_CHECKED : MF_STRING, IDM_SHOW_HIDDEN, "显示隐藏的用户");
    AppendMenu(priority, MF_STRING, IDM_PRIORITY_RESET, "取消所有的优先值设置");
    AppendMenu(menu, MF_POPUP, std::uintptr_t(priority), "设置显示优先值");

    // Rebuilt from the listed rows each time the menu opens. The command ids carry the index into
    // this list, which SelectGroup looks up, so it must stay unchanged until the choice is
    // handled. The names stay in wire encoding to compare with those of the peers.
    groupNames.clear();
    for (const Peer *p : rows)
        if (p->groupName[0] &&
            std::find(groupNames.begin(), groupNames.end(), p->groupName) == groupNames.end())
            groupNames.emplace_back(p->groupName);
    HMENU groups = CreatePopupMenu();
    RECT area = GetWorkArea();
    // A work area 1040 pixels high gives 1040 / 20 - 1 = 51 entries, so entry 51 opens the second
    // column. The minimum of 1 keeps the remainder below from dividing by zero.
    int perColumn = std::max((area.bottom - area.top) / MENU_ITEM_HEIGHT - 1, 1);
    for (size_t k = 0; k < groupNames.size(); k++)
        AppendMenu(groups, (k && k % size_t(perColumn) == 0) ? MF_MENUBREAK : MF_STRING,
                   UINT(IDM_GROUP_BASE + k), WireToUtf8(groupNames[k]));
    AppendMenu(menu, MF_POPUP | (groupNames.empty() ? MF_GRAYED : 0u), std::uintptr_t(groups),
               "选择工作组");

    AppendFingerprints(menu);
    AppendSendWindowItems(menu, cfg.SendSavePos);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, hWnd);
    DestroyMenu(menu);
}

// The key fingerprints of the first selected peer and of the own keys, to compare by
// phone: lines of the menu that do nothing when chosen.
void SendDlg::AppendFingerprints(HMENU menu) {
    // This local menu hides the member keys, the sort keys, within the method.
    HMENU keys = CreatePopupMenu();
    auto addLines = [keys](const std::string &title, const std::string &fingerprint) {
        AppendMenu(keys, MF_GRAYED, 0, title);
        std::string lines = FormatFingerprint(fingerprint);
        for (size_t start = 0; start < lines.size();) {
            size_t end = lines.find('\n', start);
            // On the last line end is npos; the length is then far too large and substr cuts it at
            // the end of the text.
            AppendMenu(keys, MF_GRAYED, 0, "    " + lines.substr(start, end - start));
            start = end == std::string::npos ? lines.size() : end + 1;
        }
    };
    HWND list = GetItem(IDC_HOSTLIST);
    for (int row = 0; row < int(rows.size()); row++) {
        if (!(ReportGetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        const Peer &p = *rows[size_t(row)];
        KeyTrust *trust = crypt.Trust();
        // With a trust store, its fingerprint for the peer is shown; without one, it is computed
        // from the key the peer holds now.
        std::string fingerprint = trust ? trust->FingerprintOf(p) : KeyFingerprint(p.pubKey);
        char label[MAX_PEERLABEL];
        MakePeerLabel(cfg, p, label);
        std::string title =
            WireToUtf8(label) + (trust && trust->IsChanged(p) ? UiText(" (已改变)") : "");
        addLines(title, fingerprint.empty() ? std::string(UiText("(无)")) : fingerprint);
        break;
    }
    for (int side : {KEY_1024, KEY_512}) {
        const KeyRecord &own = cfg.crypt.pubKey[side];
        if (!own.HasKey())
            continue;
        char title[64];
        // KeyLen counts bytes and the title shows bits: 128 bytes appear as 1024.
        std::snprintf(title, sizeof(title), UiText("本机 %d 位"), own.KeyLen() * 8);
        addLines(title, KeyFingerprint(own));
    }
    AppendMenu(menu, MF_POPUP, std::uintptr_t(keys), UiText("密钥指纹"));
}

void SendDlg::SetPriority(int priority) {
    HWND list = GetItem(IDC_HOSTLIST);
    // The selection is collected first, as it is lost when ReloadPeers empties the list.
    std::vector<Peer *> chosen;
    for (int row = 0; row < int(rows.size()); row++)
        if (ReportGetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED)
            chosen.push_back(rows[size_t(row)]);
    for (Peer *p : chosen) {
        if (p->priority == priority)
            continue;
        // The store keeps exactly the peers whose priority is not the default.
        if (p->priority == DEFAULT_PRIORITY)
            cfg.priorityHosts.Add(p);
        else if (priority == DEFAULT_PRIORITY)
            cfg.priorityHosts.Remove(p);
        // Set last, because the store decision above depends on the old priority. A move between
        // two values that are both not the default neither adds nor removes an entry.
        p->priority = priority;
    }
    ReloadPeers();
    cfg.Save(SAVE_PEERS | SAVE_PEERS_WIPE | SAVE_PEERS_PRUNE);
}

void SendDlg::ResetPriorities() {
    // The message box runs a message loop in which this window can be destroyed. The token is a
    // local, so it can be asked before any member is touched.
    LifeWatch::Token alive = WatchLife();
    int answer = ShowMessageBox("确定要初始化优先值设置吗？", "提示", MB_OKCANCEL);
    if (alive.Gone() || answer != IDOK)
        return;
    // Remove shortens the store, so taking index 0 each time empties it.
    while (cfg.priorityHosts.Count()) {
        Peer *p = cfg.priorityHosts.Item(PEER_VIEW_NAME, 0);
        cfg.priorityHosts.Remove(p);
        // A count of zero after the removal means no list holds the peer any more, so it is
        // deleted here; the others are still in use.
        if (p->refCnt == 0)
            delete p;
    }
    // Done after the store is emptied, so that the peers still known also return to the default
    // before the reload sorts them.
    for (int i = 0; i < peers.Count(); i++)
        peers.Item(PEER_VIEW_NAME, i)->priority = DEFAULT_PRIORITY;
    ReloadPeers();
    cfg.Save(SAVE_PEERS | SAVE_PEERS_WIPE | SAVE_PEERS_PRUNE);
}

void SendDlg::SelectGroup(int index) {
    // Each group name comes from at least one row, so an index beyond the rows is refused as well.
    if (index < 0 || index >= int(rows.size()) || index >= int(groupNames.size()))
        return;
    char group[MAX_NAMEBUF];
    CopyBounded(group, groupNames[size_t(index)].c_str(), MAX_NAMEBUF);
    // GetKeyState is negative while the key is down. Holding Ctrl adds the group to the selection
    // instead of replacing it.
    bool keep = GetKeyState(VK_CONTROL) < 0;
    HWND list = GetItem(IDC_HOSTLIST);
    bool first = true;
    for (int row = 0; row < int(rows.size()); row++) {
        const Peer *p = rows[size_t(row)];
        // The own machine is never selected with its group; without Ctrl it even falls to the
        // other branch and is deselected.
        if (!std::strcmp(p->groupName, group) && !IsSamePeer(*p, msgMng.GetLocalHost())) {
            ReportSetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                               LVIS_SELECTED | LVIS_FOCUSED);
            if (first) {
                ReportEnsureVisible(list, row);
                ReportSetSelectionMark(list, row);
                first = false;
            }
        } else if (!keep) {
            ReportSetItemState(list, row, 0, LVIS_SELECTED);
        }
    }
}

void SendDlg::RunListViewSettings() {
    ListViewSettingsDlg dlg(cfg, this);
    // The modal dialog runs a message loop too, so the window may be gone when it returns.
    LifeWatch::Token alive = WatchLife();
    LRESULT result = dlg.Exec();
    if (alive.Gone() || result != 1)
        return;
    // The dragged order has to be read before BuildColumns deletes the columns. The dialog has by
    // now changed cfg.ColumnItems, but shownMask still describes the columns on screen.
    SaveColumnLayout();
    cfg.Save(SAVE_LAYOUT);
    ClearPeers();
    BuildColumns();
    ReloadPeers();
}
