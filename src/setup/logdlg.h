#pragma once
// The detail and log settings: notices and popups, hotkeys, button texts, the quote
// mark, the sound and the two tray icons, and the message log. Run modally from the
// setup dialog; applying it saves the general settings and makes the main window reload
// its icons and hotkeys.
#include "framework/tdlg.h"
#include "settings/cfg.h"
#include "setup/setuphost.h"

// The three-state box 1071 for NickNameCheck (0 user name, 1 nick name, 2 both) and back.
int NickNameCheckToBox(int nickNameCheck);
int BoxToNickNameCheck(int boxState);

class LogDlg : public TDlg {
public:
    LogDlg(Cfg &cfg, SetupHost &host, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    void SetData();
    // False, with a message and nothing stored, when a chosen file cannot serve.
    bool CheckFiles();
    void GetData();
    bool Apply();
    void ChooseSound();
    void ClearHistory();

    Cfg &cfg;
    SetupHost &host;
};
