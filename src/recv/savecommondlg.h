#pragma once
// Where and under which names the attachments of a receive window are saved: the
// system's save chooser with a row of our own below its file list (the entry shown,
// previous, next and "all"). Marks the entries to fetch, may rename the one shown,
// remembers the folder in lastSave, asks before existing files are replaced and refuses a
// folder in the way.
#include <string>

#include "framework/tdlg.h"
#include "settings/cfg.h"
#include "transfer/sharefile.h"

class SaveCommonDlg : public TDlg {
public:
    SaveCommonDlg(ShareEntry &list, Cfg &cfg, TWin *owner);

    // 1 when confirmed (entries marked, lastSave the folder), 0 when cancelled.
    int Exec();
    // The user agreed that existing files are replaced.
    bool Overwrite() const { return overwrite; }

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    void CloseDlg(LRESULT) override {} // the chooser owns and closes the row

private:
    void RepairLastSave();
    void UpdateEntryLine();
    bool AskOverwrite();

    ShareEntry &list;
    Cfg &cfg;
    int current = 0;
    bool overwrite = false;
};
