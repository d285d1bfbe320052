#pragma once
// The find dialog of a send window (dialog 158): a search text with its history, and
// whether group, host and user names are searched too. Modeless; the window keeps one.
#include "framework/tdlg.h"

class Cfg;
class SendDlg;

class FindDlg : public TDlg {
public:
    FindDlg(Cfg &cfg, SendDlg *sendDlg);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    void FillHistory();
    void PushHistory();

    Cfg &cfg;
    SendDlg *sendDlg;
    bool placed = false; // moved aside once; afterwards it reopens where it was
};
