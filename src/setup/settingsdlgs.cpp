/*
 * Keeps three modeless dialogs as lasting objects whose windows come and go. A null hWnd marks a
 * dialog without a window: Open then creates one, while Shown and ShowAll pass it over. All sets
 * the order in which they are walked.
 */
#include "setup/settingsdlgs.h"

#include "platform/gui/window.h"
#include "setup/aboutdlg.h"
#include "setup/absencedlg.h"
#include "setup/setupdlg.h"

namespace {
void Open(TDlg &dlg) {
    if (!dlg.hWnd && !dlg.CreateModeless())
        return;
    dlg.ShowWin(SW_SHOWDEFAULT);
    SetForegroundWindow(dlg.hWnd);
}
} // namespace

SettingsDlgs::SettingsDlgs(Cfg &cfg, PeerList &peers, SetupHost &host)
    : setup(std::make_unique<SetupDlg>(cfg, peers, host)), about(std::make_unique<AboutDlg>(cfg)),
      absence(std::make_unique<AbsenceDlg>(cfg, host)) {}

// Defined here because unique_ptr needs the complete dialog classes to delete them, and the header
// only declares them.
SettingsDlgs::~SettingsDlgs() = default;

void SettingsDlgs::OpenSetup() {
    Open(*setup);
}

void SettingsDlgs::OpenAbsence() {
    Open(*absence);
}

void SettingsDlgs::OpenAbout() {
    Open(*about);
}

std::array<TDlg *, 3> SettingsDlgs::All() const {
    return {about.get(), setup.get(), absence.get()};
}

TDlg *SettingsDlgs::Shown(int templateId) {
    for (TDlg *dlg : All())
        if (dlg->hWnd && dlg->TemplateId() == templateId)
            return dlg;
    return nullptr;
}

void SettingsDlgs::ShowAll(bool show) {
    for (TDlg *dlg : All()) {
        if (!dlg->hWnd)
            continue;
        dlg->ShowWin(show ? SW_SHOWDEFAULT : SW_HIDE);
        // Each takes the foreground in turn, so the last one in All that has a window ends in
        // front.
        if (show)
            SetForegroundWindow(dlg->hWnd);
    }
}
