#pragma once
// The end of a download batch: totals and speed, then close, open the folder or the file
// after success (162), retry or cancel after a failure (160).
#include "framework/tdlg.h"
#include "transfer/download.h"

class TransferResultDlg : public TDlg {
public:
    TransferResultDlg(const DownloadState &state, bool success, TWin *owner);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    const DownloadState &state;
    bool success;
};
