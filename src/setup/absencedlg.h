#pragma once
// The absence messages: per slot a head (tray menu, own name while absent) and the
// automatic reply. Edits go to working copies; applying stores them and turns absence
// mode on with the chosen slot. One object for the program's life, modeless.
#include <array>
#include <vector>

#include "framework/tdlg.h"
#include "settings/cfg.h"
#include "setup/setuphost.h"

class AbsenceDlg : public TDlg {
public:
    AbsenceDlg(Cfg &cfg, SetupHost &host, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnNcDestroy() override;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override;

    int SelectedSlot() const { return choice; }

private:
    void Place();
    void OnSelChange();
    // The list line of the slot shown follows its head as it is typed.
    void ShowEditedHead();
    // Edits into the selected slot's working copy, then every copy into the settings.
    void Store();
    void PostToHost(UINT msg, WPARAM w);

    Cfg &cfg;
    SetupHost &host;
    int choice = 0;
    std::vector<std::array<char, MAX_PATH>> texts;
    std::vector<std::array<char, CFG_NAMEBUF>> heads;
};
