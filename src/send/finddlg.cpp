/*
 * Asks for a search text, has the send window look for it and remembers the texts that were found.
 * cfg.FindStr is the shared state: slot 0 holds the current text, the slots from 1 on the history,
 * newest first and ended by an empty one. After a hit PushHistory updates the slots and
 * FillHistory rebuilds the combo from them.
 */
#include "send/finddlg.h"

#include "peers/peercompare.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/sendres.h"
#include "send/senddlg.h"
#include "settings/cfg.h"
#include "util/textutil.h"

namespace {
constexpr int FIRST_OFFSET_X = 140;
constexpr int FIRST_OFFSET_Y = -20;
} // namespace

FindDlg::FindDlg(Cfg &cfg, SendDlg *sendDlg)
    : TDlg(FIND_DLG_TEMPLATE, sendDlg), cfg(cfg), sendDlg(sendDlg) {}

bool FindDlg::OnCreate(LPARAM) {
    ButtonSetCheck(GetItem(IDC_FIND_ALL), cfg.FindAll ? BST_CHECKED : BST_UNCHECKED);
    FillHistory();
    if (!cfg.FindStr.empty() && cfg.FindStr[0][0])
        SetItemText(IDC_FIND_TEXT, WireToUtf8(cfg.FindStr[0].data()).c_str());
    RECT rc;
    GetWinRect(&rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // The first opening shifts the dialog 140 right and 20 up: 300,200 becomes 440,180. Later ones
    // take their place from rect.
    if (!placed) {
        placed = true;
        MoveWin(rc.left + FIRST_OFFSET_X, rc.top + FIRST_OFFSET_Y, w, h, false);
    } else {
        MoveWin(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, false);
    }
    return true;
}

void FindDlg::FillHistory() {
    HWND combo = GetItem(IDC_FIND_TEXT);
    ComboResetContent(combo);
    for (size_t i = 1; i < cfg.FindStr.size() && cfg.FindStr[i][0]; i++)
        ComboAddString(combo, WireToUtf8(cfg.FindStr[i].data()));
}

// The found text becomes the newest entry; an equal older one (ignoring case) moves up.
void FindDlg::PushHistory() {
    auto &h = cfg.FindStr;
    if (h.size() < 2)
        return; // no room for a history beside the current text
    // Without a match the last slot is overwritten, so the oldest text drops out. Slots c, a, b,
    // c, d match at 3 and become c, c, a, b, d.
    size_t at = h.size() - 1;
    for (size_t i = 1; i < h.size(); i++) {
        if (!CompareName(h[i].data(), h[0].data())) {
            at = i;
            break;
        }
    }
    for (size_t j = at; j > 1; j--)
        h[j] = h[j - 1];
    h[1] = h[0];
}

bool FindDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK: {
        if (cfg.FindStr.empty())
            cfg.FindStr.resize(1);
        HWND combo = GetItem(IDC_FIND_TEXT);
        std::string text = Utf8ToWire(GetWindowText(combo));
        CopyBounded(cfg.FindStr[0].data(), text.c_str(), CFG_NAMEBUF);
        cfg.FindAll = ButtonGetCheck(GetItem(IDC_FIND_ALL)) == BST_CHECKED;
        if (sendDlg->FindNext(cfg.FindStr[0].data(), cfg.FindAll)) {
            int start = 0, end = 0;
            ComboGetEditSel(combo, &start, &end);
            PushHistory();
            // Refilling resets the combo, so its text and selection are read beforehand and put
            // back afterwards.
            std::string edit = GetWindowText(combo);
            FillHistory();
            SetWindowText(combo, edit);
            ComboSetEditSel(combo, start, end);
        }
        cfg.Save(SAVE_SEARCH);
        return true;
    }
    case IDC_FIND_CANCEL:
        DestroyWin();
        return true;
    default:
        return false;
    }
}
