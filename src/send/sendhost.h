#pragma once
// What a send window tells the main window that owns it, in typed calls.
#include <string>

class SendDlg;
struct Peer;
class TWin;

class SendHost {
public:
    virtual ~SendHost() = default;
    // The window that takes the forwarded commands (Ctrl+D, the absence switch) and
    // UM_REFRESH.
    virtual TWin *CommandWin() = 0;
    // The message went out: the receive window it answers may be closed now.
    virtual void SendSent(SendDlg &dlg) = 0;
    // The window is finished; the host deletes it later, never inside this call.
    virtual void SendDone(SendDlg &dlg) = 0;
    // A recipient missed every resend: every send window shows it greyed.
    virtual void PeerSilent(Peer &) {}
    // The window menu's history item: the history window at user@host (UTF-8; both
    // empty when no peer is selected).
    virtual void OpenHistory(const std::string & /*user*/, const std::string & /*host*/) {}
};
