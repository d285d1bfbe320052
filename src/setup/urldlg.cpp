/*
 * Lets the user choose a program for each URL protocol and touches the settings only on OK or
 * apply. OnCreate copies the configured entries into a working list, and one program field shows a
 * single entry at a time. The protocol that field belongs to is remembered in current, so its text
 * has to be kept before another entry is shown or the list is stored. Store merges the working
 * list into the settings, and OnNcDestroy empties it for the next opening.
 */
#include "setup/urldlg.h"

#include <cstdio>

#include "framework/filedlg.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "res/setupres.h"
#include "setup/dlgutil.h"
#include "util/textutil.h"

UrlDlg::UrlDlg(Cfg &cfg, TWin *parent) : TDlg(URL_DLG_TEMPLATE, parent), cfg(cfg) {}

UrlDlg::~UrlDlg() {
    FreeAll<UrlEntry>(working);
}

bool UrlDlg::OnCreate(LPARAM l) {
    RECT rc;
    GetWinRect(&rc);
    RECT area = GetWorkArea();
    // Moves 10 right and 50 down, or only up to the edge of the work area: with a right edge at
    // 1915 of 1920 the window moves by 5.
    int x = rc.right + 10 > area.right ? rc.left + (area.right - rc.right) : rc.left + 10;
    int y = rc.bottom + 50 > area.bottom ? rc.top + (area.bottom - rc.bottom) : rc.top + 50;
    MoveWin(x, y, rc.right - rc.left, rc.bottom - rc.top, false);

    HWND list = GetItem(URL_LIST);
    for (TListObj *obj = cfg.urlList.First(); obj; obj = cfg.urlList.Next(obj)) {
        auto *copy = new UrlEntry(*static_cast<UrlEntry *>(obj));
        // The copy also took the links of the settings' list; they are cleared before it joins
        // another list.
        copy->prior = copy->next = nullptr;
        working.Append(copy);
        ListBoxInsertString(list, -1, WireToUtf8(copy->protocol));
    }
    SetItemCheck(*this, URL_DEFAULT, cfg.DefaultUrl);
    SetItemCheck(*this, URL_SHELLEXEC, cfg.ShellExec);
    ListBoxSetCurSel(list, 0);
    ShowSelected();
    return TDlg::OnCreate(l);
}

UrlEntry *UrlDlg::SelectedEntry() {
    HWND list = GetItem(URL_LIST);
    int sel = ListBoxGetCurSel(list);
    if (sel < 0)
        return nullptr;
    return FindUrlEntry(working, Utf8ToWire(ListBoxGetText(list, sel)).c_str());
}

bool UrlDlg::KeepEdit() {
    // Before the first entry is shown current is empty, so there is nothing to keep and the answer
    // is true.
    UrlEntry *entry = *current ? FindUrlEntry(working, current) : nullptr;
    if (!entry || GetItemPath(*this, URL_PROGRAM, entry->program))
        return true;
    // A cut path would start another program: the line stays on the protocol.
    ShowMessageBox((UiText("路径太长：\r\n") + GetWindowText(GetItem(URL_PROGRAM))).c_str(), "提示",
                   MB_OK);
    HWND list = GetItem(URL_LIST);
    for (int i = 0; i < ListBoxGetCount(list); i++)
        if (Utf8ToWire(ListBoxGetText(list, i)) == current)
            ListBoxSetCurSel(list, i);
    return false;
}

void UrlDlg::ShowSelected() {
    UrlEntry *entry = SelectedEntry();
    // KeepEdit stores the field under the former protocol, not the newly selected one, so it must
    // run before the field is overwritten.
    if (!entry || !KeepEdit())
        return;
    SetItemWire(*this, URL_PROGRAM, entry->program);
    CopyWireBounded(current, entry->protocol, sizeof(current));
}

bool UrlDlg::Store() {
    if (!KeepEdit())
        return false;
    for (TListObj *obj = working.First(); obj; obj = working.Next(obj)) {
        auto *entry = static_cast<UrlEntry *>(obj);
        // Entries are matched by protocol and updated in place or appended; none is taken out of
        // the settings.
        UrlEntry *target = FindUrlEntry(cfg.urlList, entry->protocol);
        if (!target) {
            target = new UrlEntry;
            CopyBounded(target->protocol, entry->protocol, sizeof(target->protocol));
            cfg.urlList.Append(target);
        }
        CopyBounded(target->program, entry->program, sizeof(target->program));
    }
    cfg.DefaultUrl = GetItemCheck(*this, URL_DEFAULT);
    cfg.ShellExec = GetItemCheck(*this, URL_SHELLEXEC);
    cfg.Save(SAVE_URLS);
    return true;
}

void UrlDlg::Browse() {
    UrlEntry *entry = SelectedEntry();
    if (!entry)
        return;
    std::string title = WireToUtf8(entry->protocol) + UiText(" 打开程序");
    FileDialog(this, OFD_OPEN)
        .RunForItem(URL_PROGRAM, Utf8ToWire(title).c_str(),
                    // Programs here carry no .exe suffix: every file is offered.
                    MakeFilter({"所有文件(*.*)", "*.*"}).c_str());
}

bool UrlDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case URL_LIST:
        ShowSelected();
        return true;
    case URL_BROWSE:
        Browse();
        return true;
    case IDOK:
    case SETUP_APPLY:
        if (Store() && id == IDOK)
            CloseDlg(1);
        return true;
    default:
        return false;
    }
}

bool UrlDlg::OnNcDestroy() {
    // If current stayed set, the next OnCreate would read the new window's field into that
    // protocol's entry before showing anything.
    FreeAll<UrlEntry>(working);
    *current = '\0';
    return true;
}
