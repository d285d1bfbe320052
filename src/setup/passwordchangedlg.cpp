/*
 * Checks the typed old password against the stored form, compares the two new texts and saves the
 * new one-way form, leaving cfg as it was when a step fails.
 */
#include "setup/passwordchangedlg.h"

#include <cstring>
#include <string>

#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/setupres.h"
#include "settings/passwordform.h"

PasswordChangeDlg::PasswordChangeDlg(Cfg &cfg, TWin *parent)
    : TDlg(PASSWORDCHANGE_DLG_TEMPLATE, parent), cfg(cfg) {}

bool PasswordChangeDlg::OnCreate(LPARAM l) {
    RECT rc;
    GetWinRect(&rc);
    MoveWin(rc.left + 50, rc.top + 100, rc.right - rc.left, rc.bottom - rc.top, false);
    // With no password set the old edit stays empty, which is what CheckPasswordForm accepts for
    // an empty stored form.
    if (!*cfg.PasswordStr)
        EnableWindow(GetItem(PASSWORD_OLD), false);
    return TDlg::OnCreate(l);
}

void PasswordChangeDlg::Change() {
    {
        // The inner block ends the life of the old password before the new ones are read.
        TypedPassword old(GetWindowText(GetItem(PASSWORD_OLD)));
        if (!CheckPasswordForm(cfg.PasswordStr, old.Text())) {
            SetItemText(PASSWORD_OLD, "");
            ShowMessageBox("密码验证失败！", "提示", MB_OK);
            return;
        }
    }
    TypedPassword typed(GetWindowText(GetItem(PASSWORD_NEW))),
        confirm(GetWindowText(GetItem(PASSWORD_CONFIRM)));
    // A mismatch asks for both new texts again.
    SetItemText(PASSWORD_NEW, "");
    SetItemText(PASSWORD_CONFIRM, "");
    if (strcmp(typed.Text(), confirm.Text()) != 0) {
        ShowMessageBox("新密码校验失败", "提示", MB_OK);
        return;
    }
    char form[PASSWORD_FORM];
    // Two empty new texts pass the comparison too and give an empty form, which removes the
    // password.
    if (!MakePasswordForm(typed.Text(), form)) {
        ShowMessageBox("密码设置失败", "提示", MB_OK);
        return;
    }
    memcpy(cfg.PasswordStr, form, sizeof(form));
    cfg.Save(SAVE_MAIN);
    CloseDlg(1);
}

bool PasswordChangeDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK:
        Change();
        return true;
    default:
        return false;
    }
}
