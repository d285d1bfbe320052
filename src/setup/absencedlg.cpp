/*
 * Edits the absence slots on working copies (texts, heads) filled from cfg at each creation, with
 * choice as the slot whose contents the two edits show. Selecting another line first puts the
 * edits into the old slot, then a posted UM_INSERT_QUOTE loads the new one. Store alone copies the
 * slots back to cfg, so closing without OK or Apply drops the edits. After it, OK and, while
 * absent, Apply post the menu command that switches the mode.
 */
#include "setup/absencedlg.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/umsg.h"
#include "res/menus.h"
#include "res/recvres.h"
#include "res/setupres.h"
#include "setup/dlgutil.h"

AbsenceDlg::AbsenceDlg(Cfg &cfg, SetupHost &host, TWin *parent)
    : TDlg(ABSENCE_DLG_TEMPLATE, parent), cfg(cfg), host(host) {
    hAccel = LoadMainAccel();
}

bool AbsenceDlg::OnCreate(LPARAM l) {
    Place();
    texts = cfg.AbsenceStr;
    heads = cfg.AbsenceHead;
    HWND list = GetItem(ABSENCE_LIST);
    for (const auto &head : heads)
        ListBoxInsertString(list, -1, WireToUtf8(head.data()));
    int count = int(heads.size());
    // An index saved for a longer list is pulled into range: with 4 slots, 9 becomes 3 and -1
    // becomes 0. An empty list gives 0, which the checks against heads.size() then refuse.
    choice = count ? std::clamp(cfg.AbsenceChoice, 0, count - 1) : 0;
    PostMsg(UM_INSERT_QUOTE, 0, 0);
    ListBoxSetCurSel(list, choice);
    return TDlg::OnCreate(l);
}

// The first opening puts the dialog just above the click that opened the menu.
void AbsenceDlg::Place() {
    WinExtent size = WinSize(*this);
    POINT at{rect.left, rect.top};
    if (rect.left == CW_USEDEFAULT) {
        POINT click = GetCursorPos();
        // Centred over the click with the lower edge on it: a 300 by 200 window for a click at
        // (500, 400) goes to (350, 200), then into the work area.
        at = KeepInWorkArea({click.x - size.cx / 2, click.y - size.cy}, size);
    }
    MoveWin(at.x, at.y, size.cx, size.cy, false);
}

LRESULT AbsenceDlg::OnAppMessage(UINT msg, WPARAM, LPARAM) {
    if (msg != UM_INSERT_QUOTE || choice >= int(heads.size()))
        return 0;
    SetItemWire(*this, ABSENCE_HEAD, heads[size_t(choice)].data());
    SetItemWire(*this, ABSENCE_TEXT, texts[size_t(choice)].data());
    EditSetCaret(GetItem(ABSENCE_TEXT), -1);
    return 1;
}

void AbsenceDlg::OnSelChange() {
    HWND list = GetItem(ABSENCE_LIST);
    int n = ListBoxGetCurSel(list);
    if (n < 0 || choice >= int(heads.size()))
        return;
    auto &head = heads[size_t(choice)];
    auto old = head;
    GetItemWire(*this, ABSENCE_HEAD, head.data(), CFG_NAMEBUF);
    GetItemWire(*this, ABSENCE_TEXT, texts[size_t(choice)].data(), MAX_PATH);
    if (strcmp(old.data(), head.data()) != 0) {
        // Replaced at the same index, so n still names the line that was clicked.
        ListBoxDeleteString(list, choice);
        ListBoxInsertString(list, choice, WireToUtf8(head.data()));
    }
    if (n == choice) {
        // The line may just have been replaced, so it has to be selected again.
        ListBoxSetCurSel(list, choice);
        return;
    }
    choice = n;
    PostMsg(UM_INSERT_QUOTE, 0, 0);
}

void AbsenceDlg::Store() {
    if (choice < int(heads.size())) {
        GetItemWire(*this, ABSENCE_HEAD, heads[size_t(choice)].data(), CFG_NAMEBUF);
        GetItemWire(*this, ABSENCE_TEXT, texts[size_t(choice)].data(), MAX_PATH);
    }
    cfg.AbsenceHead = heads;
    cfg.AbsenceStr = texts;
    cfg.AbsenceChoice = choice;
}

void AbsenceDlg::PostToHost(UINT msg, WPARAM w) {
    if (TWin *main = host.HostWin())
        main->PostMsg(msg, w, 0);
}

bool AbsenceDlg::OnCommand(WORD notifyCode, WORD id, LPARAM) {
    switch (id) {
    case ABSENCE_LIST:
        if (notifyCode == LBN_SELCHANGE)
            OnSelChange();
        else if (notifyCode == LBN_DBLCLK)
            PostMsg(WM_COMMAND, IDOK, 0);
        return true;
    case IDOK: // on with this slot: off first, so that the toggle ends absent
        Store();
        cfg.Save(SAVE_AWAY);
        cfg.AbsenceCheck = 0;
        // Posted, not run here: Store has put the chosen slot into cfg by the time the command is
        // handled.
        PostToHost(WM_COMMAND, MENU_ABSENCE);
        CloseDlg(1);
        return true;
    case SETUP_APPLY:
        Store();
        cfg.Save(SAVE_AWAY);
        if (cfg.AbsenceCheck == 1) { // absent now: announce the new text
            cfg.AbsenceCheck = 0;
            PostToHost(WM_COMMAND, MENU_ABSENCE);
        }
        CloseDlg(0);
        return true;
    case ABSENCE_INITIAL: {
        UiLanguage language = ChosenUiLanguage(cfg.UILanguage);
        // Only the edits change; the defaults reach the slot's copy on a selection change or in
        // Store.
        SetItemWire(*this, ABSENCE_HEAD, DefaultAbsenceHead(choice, language).c_str());
        SetItemWire(*this, ABSENCE_TEXT, DefaultAbsenceStr(choice, language).c_str());
        return true;
    }
    case MENU_HIDE:
        PostToHost(UM_TOGGLE_HIDE, 0);
        return true;
    case IDM_SELECTALL: // the accelerators take Ctrl+A away from the edits
        if (HWND focus = GetFocus();
            focus == GetItem(ABSENCE_HEAD) || focus == GetItem(ABSENCE_TEXT))
            EditSelectAll(focus);
        return true;
    default:
        return false;
    }
}

bool AbsenceDlg::OnNcDestroy() {
    // choice is kept, so SelectedSlot still answers after the window has gone.
    texts.clear();
    heads.clear();
    return true;
}
