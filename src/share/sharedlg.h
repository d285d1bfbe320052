#pragma once
// The attachments of one send window before sending: files and folders with size and
// place; more can be added and some removed. Modal over the send window.
#include <string>

#include "framework/tdlg.h"
#include "settings/cfg.h"
#include "transfer/sharelist.h"

class ShareDlg : public TDlg {
public:
    // packetNo: the send window's entry, made on the first file added here. owner: the
    // send window (may be none).
    ShareDlg(ShareList &shareList, int packetNo, Cfg &cfg, HWND owner);

    // 1 after "关闭", 0 after Escape or the close box.
    LRESULT Run();

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    // Dropped files go to the send window, which attaches them; their rows follow.
    bool OnDropFiles(WPARAM drop) override;

    // The text of one cell (UTF-8): name, size or "(目录)", folder.
    std::string CellText(int row, int column) const;

private:
    ShareEntry *Entry() const;
    void AddPath(const std::string &wirePath);
    void AddFiles();
    void AddFolder();
    void DeleteSelected();

    ShareList &shareList;
    int packetNo;
    Cfg &cfg;
    HWND owner;
};
