#pragma once
// The transfer monitor: every sent message whose attachments are still offered, with its
// files, size, how far its recipients have fetched and who they are; offers can be
// withdrawn there, and the option that refuses files changed after the offer is set.
// Modeless; the object lives with the main window, its window comes and goes.
#include <string>

#include "framework/tdlg.h"
#include "settings/cfg.h"
#include "transfer/sharelist.h"

class ShareStatDlg : public TDlg {
public:
    // Registers itself as the share list's monitor for as long as it lives.
    ShareStatDlg(ShareList &shareList, Cfg &cfg);
    ~ShareStatDlg() override;

    // Creates the window, or brings it forward when it is open.
    void Open();
    // After every change of the share list: the list is filled again while open.
    void Refresh();

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

    // The text of one cell (UTF-8), as the list asks for it.
    std::string CellText(int row, int column, int packetNo) const;

private:
    void Fill();
    void DeleteSelected();

    ShareList &shareList;
    Cfg &cfg;
    RECT placement{};
    bool placed = false;
};
