#pragma once
// The setup dialog: the own nick and group names, the send and receive options, the
// dial-up switch and the broadcast targets beyond the local network; it opens the
// detail and log, URL and password dialogs. One object for the program's life, a new
// modeless window at each opening.
#include <string>

#include "framework/tdlg.h"
#include "peers/peerlist.h"
#include "settings/cfg.h"
#include "setup/setuphost.h"

class SetupDlg : public TDlg {
public:
    SetupDlg(Cfg &cfg, PeerList &peers, SetupHost &host, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    void SetData();
    void AddGroupNames();
    // Reads the controls into the settings; true when the names or the dial-up switch
    // changed (dialUpChanged tells which).
    bool GetData(bool *dialUpChanged);
    void AddTarget();
    void TakeTargets();
    // False, after saying why, while the target field holds an address that OK would
    // drop: one that is no address, or one typed and never added.
    bool TargetFieldDone();
    void StoreAutostart();
    void Store(WORD id);

    Cfg &cfg;
    PeerList &peers;
    SetupHost &host;
    std::string takenOut; // the address "<=" left in the field (UTF-8)
};
