#pragma once
// What a receive window tells the main window that owns it, in typed calls.
#include <string>

class RecvDlg;
class TWin;

class RecvWinHost {
public:
    virtual ~RecvWinHost() = default;
    // The window that takes the forwarded commands (Ctrl+D, Ctrl+Alt+D).
    virtual TWin *CommandWin() = 0;
    // The reply button: a send window answers dlg's message, whose text is now the quote.
    virtual void ReplyTo(RecvDlg &dlg) = 0;
    // The window is finished; the host deletes it later, never inside this call.
    virtual void RecvDone(RecvDlg &dlg) = 0;
    // The window menu's history item: the history window at user@host (UTF-8).
    virtual void OpenHistory(const std::string & /*user*/, const std::string & /*host*/) {}
    // A download batch of dlg ended, ok or failed (not when the user stopped it), before
    // its result is shown: its download state holds the result.
    virtual void TransferEnded(RecvDlg &dlg, bool ok) = 0;
};
