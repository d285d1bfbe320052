/*
 * Shows and edits the attachments that the share list holds under one packet number. The rows
 * carry no data of their own: the list asks CellText by row number, so row n must stand for
 * files[n], and adding and deleting keep both sides in step. The entry is looked up anew for each
 * action, because it may not exist before the first file is added. File names are held as wire
 * bytes and converted to UTF-8 for display.
 */
#include "share/sharedlg.h"

#include <algorithm>

#include "framework/filedlg.h"
#include "framework/winplace.h"
#include "platform/codepage.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/uitext.h"
#include "res/shareres.h"
#include "util/pathutil.h"
#include "util/textutil.h"

namespace {
struct Column {
    const char *title;
    int width;
    int fmt;
};
// The order here fixes the column numbers that CellText switches on.
constexpr Column COLUMNS[] = {
    {"文件名", 120, LVCFMT_LEFT},
    {"大小", 70, LVCFMT_RIGHT},
    {"位置", 180, LVCFMT_LEFT},
};
} // namespace

ShareDlg::ShareDlg(ShareList &shareList, int packetNo, Cfg &cfg, HWND owner)
    : TDlg(SHARE_DLG_TEMPLATE), shareList(shareList), packetNo(packetNo), cfg(cfg), owner(owner) {}

ShareEntry *ShareDlg::Entry() const {
    return shareList.FindEntry(packetNo);
}

LRESULT ShareDlg::Run() {
    // The send window is no TWin of ours here: the dialog is modal over its handle.
    SetPendingWin(this);
    modal = true;
    LRESULT r = DialogBoxModal(*dlgTemplate, owner, &GenericWndProc, 0);
    modal = false;
    // With -1 no dialog came up, so the object is taken out of the window bookkeeping here.
    if (r == -1)
        RemoveWin(this);
    return r;
}

bool ShareDlg::OnCreate(LPARAM) {
    HWND list = GetItem(IDC_SHARELIST);
    ReportSetExtendedStyle(list,
                           LVS_EX_FULLROWSELECT | (cfg.GlidLine ? unsigned(LVS_EX_GRIDLINES) : 0u));
    int i = 0;
    for (const Column &c : COLUMNS)
        ReportInsertColumn(list, i++, c.title, c.width, c.fmt);
    ReportSetTextCallback(list,
                          [this](int row, int column, LPARAM) { return CellText(row, column); });
    if (ShareEntry *entry = Entry())
        for (int row = 0; row < entry->FileCount(); row++)
            ReportInsertItem(list, row, 0);
    RECT rc;
    GetWinRect(&rc);
    rc = CentredOnWorkArea(rc);
    MoveWin(rc.left, rc.top, RectWidth(rc), RectHeight(rc), false);
    SetFocus(list);
    return false; // the focus is set
}

std::string ShareDlg::CellText(int row, int column) const {
    ShareEntry *entry = Entry();
    // A missing entry or a row past the files yields an empty cell instead of reading outside the
    // vector.
    if (!entry || row < 0 || row >= entry->FileCount())
        return {};
    const SharedFile &f = entry->files[size_t(row)];
    char buf[MAX_PATH];
    switch (column) {
    case 0:
        MakePathLabel(f.name.c_str(), buf);
        return WireToUtf8(buf);
    case 1:
        if (AttachKind(f.attr) == ATTACH_DIR)
            return UiText("(目录)");
        MakeSizeText(buf, std::int64_t(f.size), MST_SPACE);
        return buf;
    case 2:
        GetParentDir(f.name.c_str(), buf);
        return WireToUtf8(buf);
    default:
        return {};
    }
}

void ShareDlg::AddPath(const std::string &wirePath) {
    ShareEntry *entry = Entry();
    // The entry is made only when there is a file to put in it. A file that AttachFile turns down
    // gets no row, which keeps row and file numbers equal.
    if (!entry)
        entry = shareList.AddEntry(packetNo);
    if (entry && shareList.AttachFile(entry, wirePath.c_str(), hWnd))
        ReportInsertItem(GetItem(IDC_SHARELIST), entry->FileCount() - 1, 0);
}

void ShareDlg::AddFiles() {
    std::vector<std::string> paths = ChooseFilesToAttach(hWnd, cfg.lastOpen);
    if (paths.empty())
        return;
    cfg.Save(SAVE_MAIN);
    for (const std::string &path : paths)
        AddPath(Utf8ToWire(path));
}

void ShareDlg::AddFolder() {
    char folder[MAX_PATH];
    if (!PickFolder(this, Utf8ToWire("选择准备传送的文件夹").c_str(), cfg.lastOpen, folder))
        return;
    // Remembered before the attempt to attach, so the next dialog starts here even if the folder
    // is not taken. The folder is already in wire bytes and goes on unconverted.
    CopyBounded(cfg.lastOpen, folder, MAX_PATH);
    AddPath(folder);
    cfg.Save(SAVE_MAIN);
}

bool ShareDlg::OnDropFiles(WPARAM drop) {
    // Sent, not posted: the owner has dealt with the drop by the time this returns, so the new
    // files can be counted below. With 2 rows and 5 files, rows 2, 3 and 4 are added.
    if (owner)
        SendWinMessage(owner, WM_DROPFILES, drop, 0);
    HWND list = GetItem(IDC_SHARELIST);
    if (ShareEntry *entry = Entry())
        for (int row = ReportGetItemCount(list); row < entry->FileCount(); row++)
            ReportInsertItem(list, row, 0);
    return true;
}

void ShareDlg::DeleteSelected() {
    HWND list = GetItem(IDC_SHARELIST);
    ShareEntry *entry = Entry();
    // Runs from the bottom up so that a removal does not shift rows still to be checked: with 1
    // and 3 selected, removing 1 first would turn 3 into 2.
    for (int row = ReportGetItemCount(list) - 1; entry && row >= 0; row--)
        if (ReportGetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED) {
            // The row goes before its file, so the list never has a row without a file behind it.
            ReportDeleteItem(list, row);
            shareList.RemoveFile(entry, row);
        }
}

bool ShareDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDC_SHAREADDFILE:
        AddFiles();
        return true;
    case IDC_SHAREADDFOLDER:
        AddFolder();
        return true;
    case IDC_SHAREDELETE:
        DeleteSelected();
        return true;
    default:
        return false;
    }
}
