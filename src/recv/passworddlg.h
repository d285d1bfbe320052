#pragma once
// The password prompt of locked messages: ends with 1 once the typed password matches
// the stored form.
#include "framework/tdlg.h"

class Cfg;

class PasswordDlg : public TDlg {
public:
    PasswordDlg(const Cfg &cfg, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    const Cfg &cfg;
};
