/*
 * Shows how a download batch ended and reports the user's choice as the dialog's close code. The
 * success flag picks one of two templates and thus the buttons offered; OnCreate fills in the text
 * and shifts the window, and OnCommand closes with the id it got.
 */
#include "recv/transferresultdlg.h"

#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/recvres.h"

namespace {
constexpr int SHIFT = 30; // off the centre, so that the receive window shows beside it
}

TransferResultDlg::TransferResultDlg(const DownloadState &state, bool success, TWin *owner)
    : TDlg(success ? TRANSFER_DONE_TEMPLATE : TRANSFER_FAILED_TEMPLATE, owner), state(state),
      success(success) {}

bool TransferResultDlg::OnCreate(LPARAM) {
    SetItemText(IDC_RESULTTEXT, WireToUtf8(state.ResultText()).c_str());
    // One completed file is not enough: if the last entry is a folder, the open-file button is
    // disabled too.
    bool oneFile = state.CompletedFiles() <= 1 && AttachKind(state.LastEntry().attr) != ATTACH_DIR;
    if (success && !oneFile)
        EnableWindow(GetItem(IDC_OPENFILE), false);
    RECT rc;
    GetWinRect(&rc);
    MoveWin(rc.left + SHIFT, rc.top + SHIFT, rc.right - rc.left, rc.bottom - rc.top, false);
    return true;
}

bool TransferResultDlg::OnCommand(WORD, WORD id, LPARAM) {
    if (success && id == IDCANCEL)
        id = IDOK; // after success, Esc and the close box close
    switch (id) {
    case IDOK:
    case IDCANCEL:
    case IDC_RETRY:
    case IDC_OPENFOLDER:
    case IDC_OPENFILE:
        CloseDlg(id);
        return true;
    default:
        return false;
    }
}
