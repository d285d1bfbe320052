#pragma once
// The about box: product name and version, our icon and the maker's web page (a
// setting), opened with the desktop by a double click. One object for the program's
// life, modeless.
#include "framework/tdlg.h"
#include "settings/cfg.h"

class AboutDlg : public TDlg {
public:
    explicit AboutDlg(const Cfg &cfg, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    const Cfg &cfg;
};
