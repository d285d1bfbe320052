#pragma once
// The send window's attachment seam filled by the share list: every way of attaching
// (menu, drop) ends in the entry under the window's packet number.
#include "send/sendattach.h"
#include "transfer/shareattach.h"

class SendShare : public SendAttach {
public:
    // owner: the send window, over which a refused name is reported and the attachment
    // dialog runs.
    SendShare(ShareList &shareList, Cfg &cfg, int packetNo, HWND owner);

    bool AddFile(const std::string &path) override;
    int FileCount() const override;
    std::string Label() const override;
    void RunDialog(HWND owner) override;
    bool Register(const std::vector<Peer *> &recipients, std::string *listText,
                  LogAttachList *names) override;
    void Release() override;

private:
    ShareAttach attach;
    ShareList &shareList;
    Cfg &cfg;
    int packetNo;
    HWND owner;
};

// The factory a send window gets: ownerOf gives the window of a packet number.
SendAttachFactory MakeSendShareFactory(ShareList &shareList, Cfg &cfg,
                                       std::function<HWND(int)> ownerOf);
