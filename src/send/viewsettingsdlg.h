#pragma once
// The list display settings (dialog 144): the columns shown, grid lines and the default
// sort order. Modal; one at a time in the whole program.
#include "framework/tdlg.h"

class Cfg;

class ListViewSettingsDlg : public TDlg {
public:
    ListViewSettingsDlg(Cfg &cfg, TWin *parent);
    ~ListViewSettingsDlg() override;

    // Runs the dialog: 1 when the settings were stored. While another one is open, that
    // one comes forward and this counts as cancelled.
    LRESULT Exec();

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    Cfg &cfg;
};
