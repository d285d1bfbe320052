/*
 * Lists the sent messages with attachments and follows their transfers. The share list calls
 * Refresh through the monitor set in the constructor, and Fill then rebuilds the rows. Each row
 * carries its packet number as item data, and CellText finds the entry by that number whenever a
 * cell is drawn, so no entry pointer is kept between calls. A timer repaints the list while
 * something is being transferred, since byte counts grow without a monitor call.
 */
#include "share/sharestatdlg.h"

#include <QAbstractScrollArea>
#include <algorithm>
#include <cstdio>

#include "framework/winplace.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/loop/msgwindow.h"
#include "platform/uitext.h"
#include "res/shareres.h"
#include "util/pathutil.h"
#include "util/textutil.h"

namespace {
constexpr int CELL_LIMIT = MAX_PATH - 1; // bytes of a list cell shown at most

struct Column {
    const char *title;
    int width;
    int fmt;
};
// Sizes in megabytes and the bytes sent beside the counts ("4.0 MB/1 folders",
// "6 / 2/ 1  (1023.9 MB)") need more room than kilobytes and counts alone.
constexpr Column COLUMNS[] = {
    {"No", 30, LVCFMT_RIGHT},    {"文件", 110, LVCFMT_LEFT},
    {"大小", 120, LVCFMT_RIGHT}, {"总数/完成/传送", 120, LVCFMT_RIGHT},
    {"用户", 100, LVCFMT_LEFT},
};

// Pieces appended while the text is shorter than a path, then cut to a cell (wire bytes).
std::string Bounded(std::string text) {
    // The cut is made in wire bytes, before the conversion, so the UTF-8 result can be longer than
    // CELL_LIMIT.
    if (text.size() > size_t(CELL_LIMIT))
        text.resize(size_t(CELL_LIMIT));
    return WireToUtf8(text);
}

} // namespace

ShareStatDlg::ShareStatDlg(ShareList &shareList, Cfg &cfg)
    : TDlg(SHARESTAT_DLG_TEMPLATE), shareList(shareList), cfg(cfg) {
    // The callback holds a bare pointer to this object, so the destructor has to take it back.
    shareList.SetMonitor([this] { Refresh(); });
}

ShareStatDlg::~ShareStatDlg() {
    // An empty function replaces the callback; otherwise the next change of the list would call
    // into a destroyed object.
    shareList.SetMonitor({});
}

void ShareStatDlg::Open() {
    if (IsWindow(hWnd)) {
        ShowWindow(hWnd, SW_RESTORE);
        SetForegroundWindow(hWnd);
        return;
    }
    CreateModeless();
}

void ShareStatDlg::Refresh() {
    // The monitor also reports while the window is closed; OnCreate fills the list anyway, so
    // nothing is lost.
    if (IsWindow(hWnd))
        Fill();
}

bool ShareStatDlg::OnCreate(LPARAM) {
    HWND list = GetItem(IDC_SHARESTATLIST);
    ReportSetExtendedStyle(list,
                           LVS_EX_FULLROWSELECT | (cfg.GlidLine ? unsigned(LVS_EX_GRIDLINES) : 0u));
    int i = 0;
    for (const Column &c : COLUMNS)
        ReportInsertColumn(list, i++, c.title, c.width, c.fmt);
    ReportSetTextCallback(list, [this](int row, int column, LPARAM data) {
        return CellText(row, column, int(data));
    });
    Fill();
    SetTimer(hWnd, TIMER_BYTES, 1000);
    ButtonSetCheck(GetItem(IDC_SHARESTATOPT), (cfg.FileTransOpt & 1) ? BST_CHECKED : BST_UNCHECKED);
    // The centred place is worked out on the first opening only; later windows of this object are
    // put at the same place.
    if (!placed) {
        GetWinRect(&placement);
        placement = CentredOnWorkArea(placement);
        placed = true;
    }
    MoveWin(placement.left, placement.top, placement.right - placement.left,
            placement.bottom - placement.top, false);
    return true;
}

void ShareStatDlg::Fill() {
    HWND list = GetItem(IDC_SHARESTATLIST);
    ReportDeleteAllItems(list);
    int row = 0;
    // Entries without recipients are passed over, so a row number is not a position in Entries: if
    // the first entry has none, the second becomes row 0. That is why the packet number goes along
    // as item data.
    for (const auto &entry : shareList.Entries())
        if (entry->RecipientCount() > 0)
            ReportInsertItem(list, row++, LPARAM(entry->packetNo));
}

std::string ShareStatDlg::CellText(int row, int column, int packetNo) const {
    const ShareEntry *entry = nullptr;
    for (const auto &e : shareList.Entries())
        if (e->packetNo == packetNo)
            entry = e.get();
    // The entry may have gone since the row was made; its cells are then blank.
    if (!entry)
        return {};
    ShareTotals totals;
    shareList.CountStatus(&totals, entry);
    char buf[MAX_PATH];
    std::string text;
    switch (column) {
    case 0:
        return std::to_string(row);
    case 1:
        for (const SharedFile &f : entry->files) {
            // The last piece may carry the text past the limit; Bounded cuts it. The check only
            // stops a long list from being built in full.
            if (text.size() >= size_t(MAX_PATH))
                break;
            MakePathLabel(f.name.c_str(), buf);
            text += std::string(buf) + " ";
        }
        return Bounded(text);
    case 2: {
        MakeSizeText(buf, std::int64_t(totals.bytes), MST_SPACE);
        text = buf;
        if (totals.folders) {
            // The text from UiText serves as the format, so it must keep exactly one %d.
            snprintf(buf, sizeof(buf), UiText("/%d目录"), totals.folders);
            return WireToUtf8(text) + buf;
        }
        return text;
    }
    case 3: {
        // The bytes sent to all recipients so far, the running transfers' included.
        std::uint64_t sent = 0;
        // Summed over all recipients, so the figure can exceed the size column: 10 MB fetched by
        // three people counts as 30 MB. A cell may have no counter yet.
        for (const ShareCell &cell : entry->cells)
            if (cell.sent)
                sent += cell.sent->load();
        char size[MAX_SIZETEXT];
        MakeSizeText(size, std::int64_t(sent), MST_SPACE);
        // The order follows the column title: "6 / 2/ 1" means six cells in all, two fetched and
        // one running.
        snprintf(buf, sizeof(buf), "%d / %d/ %d  (%s)", totals.cells, totals.fetched,
                 totals.transferring, size);
        return buf;
    }
    case 4:
        for (const Peer *p : entry->recipients) {
            if (text.size() >= size_t(MAX_PATH))
                break;
            // The precisions limit bytes, not characters, so one recipient takes at most 14 + 10 +
            // 3 = 27 bytes. The user name stands in for an empty nickname.
            snprintf(buf, sizeof(buf), "%.14s(%.10s) ", p->nickName[0] ? p->nickName : p->userName,
                     p->hostName);
            text += buf;
        }
        return Bounded(text);
    default:
        return {};
    }
}

void ShareStatDlg::DeleteSelected() {
    HWND list = GetItem(IDC_SHARESTATLIST);
    for (int row = ReportGetItemCount(list) - 1; row >= 0; row--) {
        if (!(ReportGetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        // Read before the row is deleted, as the number goes with it.
        int packetNo = int(ReportGetItemData(list, row));
        ReportDeleteItem(list, row);
        ShareEntry *entry = shareList.FindEntry(packetNo);
        if (!entry)
            continue;
        bool running = false;
        for (const ShareCell &c : entry->cells)
            running = running || c.status == CELL_TRANSFERRING;
        if (!running) // a transfer that runs keeps its offer
            shareList.RemoveEntry(entry);
    }
    // Brings back the rows of entries that were kept because a transfer runs.
    Fill();
}

// The byte counts of running transfers change without a change of the list: the cells
// are asked again, keeping the selection.
bool ShareStatDlg::OnTimer(WPARAM id, LPARAM) {
    if (id != TIMER_BYTES)
        return false;
    ShareTotals totals;
    shareList.CountStatus(&totals);
    // Without a running transfer the counts stand still and no repaint is needed. The update only
    // redraws the cells through CellText, so rows and selection stay.
    if (totals.transferring)
        if (auto *view =
                qobject_cast<QAbstractScrollArea *>(HwndWidget(GetItem(IDC_SHARESTATLIST))))
            view->viewport()->update();
    return true;
}

bool ShareStatDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDC_SHAREDELETE:
        DeleteSelected();
        return true;
    case IDC_SHARESTATOPT:
        // Takes effect and is saved at the click; there is no OK step in between.
        cfg.FileTransOpt = ButtonGetCheck(GetItem(IDC_SHARESTATOPT)) == BST_CHECKED ? 1 : 0;
        cfg.Save(SAVE_MAIN);
        return true;
    default:
        return false;
    }
}
