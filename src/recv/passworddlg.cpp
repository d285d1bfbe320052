/*
 * Asks for the password of a locked message and closes with 1 once the message accepts it; a wrong
 * one empties the field and leaves the prompt open for another try.
 */
#include "recv/passworddlg.h"

#include <string>

#include "framework/winplace.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/recvres.h"
#include "settings/passwordform.h"

PasswordDlg::PasswordDlg(const RecvMessage &message, TWin *parent)
    : TDlg(PASSWORD_DLG_TEMPLATE, parent), message(message) {}

bool PasswordDlg::OnCreate(LPARAM l) {
    RECT rc;
    GetWinRect(&rc);
    if (parent)
        rc = {rc.left + 100, rc.top + 100, rc.right + 100, rc.bottom + 100};
    else
        rc = CentredOnWorkArea(rc);
    MoveWin(rc.left, rc.top, RectWidth(rc), RectHeight(rc), false);
    return TDlg::OnCreate(l);
}

bool PasswordDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK: {
        bool ok = message.CheckPassword(TypedPassword(GetWindowText(GetItem(IDC_PASSWORD))).Text());
        // Cleared after the check and before the message box, so neither outcome leaves the typed
        // text in the control.
        SetItemText(IDC_PASSWORD, "");
        if (ok)
            CloseDlg(1);
        else
            ShowMessageBox("密码验证失败！", "提示", MB_OK);
        return true;
    }
    default:
        return false;
    }
}
