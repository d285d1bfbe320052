#pragma once
// Sets, changes or removes the password that locks received messages. Only its stored
// one-way form is kept; what was typed is wiped as soon as it has been used.
#include "framework/tdlg.h"
#include "settings/cfg.h"

class PasswordChangeDlg : public TDlg {
public:
    explicit PasswordChangeDlg(Cfg &cfg, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    void Change();

    Cfg &cfg;
};
