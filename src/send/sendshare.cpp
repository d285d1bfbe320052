/*
 * Fills the send window's attachment seam by passing each call on to one ShareAttach made for the
 * window's packet number. MakeSendShareFactory builds such objects on demand, asking for the owner
 * window at that moment.
 */
#include "send/sendshare.h"

#include "share/sharedlg.h"

// attach is built from the parameters, not from the members of the same names, which are not yet
// set when it is initialised.
SendShare::SendShare(ShareList &shareList, Cfg &cfg, int packetNo, HWND owner)
    : attach(shareList, packetNo), shareList(shareList), cfg(cfg), packetNo(packetNo),
      owner(owner) {}

bool SendShare::AddFile(const std::string &path) {
    return attach.AddFile(path, owner);
}

int SendShare::FileCount() const {
    return attach.FileCount();
}

std::string SendShare::Label() const {
    return attach.Label();
}

void SendShare::RunDialog(HWND over) {
    ShareDlg dlg(shareList, packetNo, cfg, over ? over : owner);
    dlg.Run();
}

std::string SendShare::ListText() const {
    return attach.ListText();
}

bool SendShare::Register(const std::vector<Peer *> &recipients, std::string *listText,
                         LogAttachList *names) {
    return attach.Register(recipients, listText, names);
}

void SendShare::Release() {
    attach.Release();
}

SendAttachFactory MakeSendShareFactory(ShareList &shareList, Cfg &cfg,
                                       std::function<HWND(int)> ownerOf) {
    // The list and the settings are held by reference, so both must outlive the returned factory.
    return [&shareList, &cfg,
            ownerOf = std::move(ownerOf)](int packetNo) -> std::unique_ptr<SendAttach> {
        return std::make_unique<SendShare>(shareList, cfg, packetNo,
                                           ownerOf ? ownerOf(packetNo) : nullptr);
    };
}
