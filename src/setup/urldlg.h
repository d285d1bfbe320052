#pragma once
// The clickable-URL settings: per protocol the program that opens a double-clicked
// address, and the two switches. Edits go to a working list until OK or apply.
#include "framework/tdlg.h"
#include "settings/cfg.h"

class UrlDlg : public TDlg {
public:
    explicit UrlDlg(Cfg &cfg, TWin *parent = nullptr);
    ~UrlDlg() override;

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnNcDestroy() override;

private:
    // The working entry of the selected line, or nullptr.
    UrlEntry *SelectedEntry();
    void ShowSelected();
    // The edit's text into the working entry of the current protocol; false, with a
    // message, when it does not fit.
    bool KeepEdit();
    bool Store();
    void Browse();

    Cfg &cfg;
    TList working; // UrlEntry copies
    char current[CFG_NAMEBUF] = {};
};
