#pragma once
// The settings dialogs that live as long as the main window: setup, absence messages and
// about. Each opening brings an open one to the front or creates its window anew.
#include <array>
#include <memory>

#include "peers/peerlist.h"
#include "settings/cfg.h"
#include "setup/setuphost.h"

class AboutDlg;
class AbsenceDlg;
class SetupDlg;
class TDlg;

class SettingsDlgs {
public:
    SettingsDlgs(Cfg &cfg, PeerList &peers, SetupHost &host);
    ~SettingsDlgs();
    SettingsDlgs(const SettingsDlgs &) = delete;
    SettingsDlgs &operator=(const SettingsDlgs &) = delete;

    void OpenSetup();
    void OpenAbsence();
    void OpenAbout();
    // Shows (brought forward) or hides every one that has a window.
    void ShowAll(bool show);
    // The one on dialog template templateId while it has a window, else nullptr.
    TDlg *Shown(int templateId);

    SetupDlg &Setup() { return *setup; }
    AbsenceDlg &Absence() { return *absence; }
    AboutDlg &About() { return *about; }

private:
    std::array<TDlg *, 3> All() const;

    std::unique_ptr<SetupDlg> setup;
    std::unique_ptr<AboutDlg> about;
    std::unique_ptr<AbsenceDlg> absence;
};
