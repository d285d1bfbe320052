/*
 * Passes a send window's attachment calls on to one ShareAttach made for the window's packet
 * number; the owner window goes along when a file is added.
 */
#include "send/sendshare.h"

SendShare::SendShare(ShareList &shareList, int packetNo, HWND owner)
    : attach(shareList, packetNo), owner(owner) {}

bool SendShare::AddFile(const std::string &path) {
    return attach.AddFile(path, owner);
}

int SendShare::FileCount() const {
    return attach.FileCount();
}

std::string SendShare::Label() const {
    return attach.Label();
}

// The attachment dialog comes with the download side; until then the button shows the
// list and opens nothing.
void SendShare::RunDialog(HWND) {}

bool SendShare::Register(const std::vector<Peer *> &recipients, std::string *listText,
                         LogAttachList *names) {
    return attach.Register(recipients, listText, names);
}

void SendShare::Release() {
    attach.Release();
}

// The factory holds shareList by reference, so the list must outlive it. An empty ownerOf is
// allowed and gives a null owner.
SendAttachFactory MakeSendShareFactory(ShareList &shareList, std::function<HWND(int)> ownerOf) {
    return [&shareList, ownerOf = std::move(ownerOf)](int packetNo) -> std::unique_ptr<SendAttach> {
        return std::make_unique<SendShare>(shareList, packetNo,
                                           ownerOf ? ownerOf(packetNo) : nullptr);
    };
}
