/*
 * Shows the web address from cfg as a link, read anew each time the window is created, and has the
 * desktop open it on a double click unless it is empty.
 */
#include "setup/aboutdlg.h"

#include "platform/codepage.h"
#include "platform/gui/shellexec.h"
#include "res/setupres.h"
#include "setup/dlgutil.h"

AboutDlg::AboutDlg(const Cfg &cfg, TWin *parent) : TDlg(ABOUT_DLG_TEMPLATE, parent), cfg(cfg) {}

bool AboutDlg::OnCreate(LPARAM l) {
    SetItemWire(*this, ABOUT_WEBLINK, cfg.WebUrl);
    PlaceCentredOrSaved(*this);
    return TDlg::OnCreate(l);
}

bool AboutDlg::OnCommand(WORD notifyCode, WORD id, LPARAM) {
    switch (id) {
    case ABOUT_WEBLINK:
        if (notifyCode == STN_DBLCLK && *cfg.WebUrl)
            ShellOpen(WireToUtf8(cfg.WebUrl));
        return true;
    default:
        return false;
    }
}
