#pragma once
// The attachments of one send window: the share list's entry under the window's packet
// number, made on the first file attached, encoded and given its recipients at sending.
// The send window's attachment seam forwards to this.
#include <string>
#include <vector>

#include "log/logmng.h"
#include "transfer/sharelist.h"

class ShareAttach {
public:
    ShareAttach(ShareList &shareList, int packetNo) : shareList(shareList), packetNo(packetNo) {}

    // A file or folder (UTF-8 path); false when nothing was added. A name the list cannot
    // carry is refused with a message box over owner.
    bool AddFile(const std::string &path, HWND owner = nullptr);
    int FileCount() const;
    // The attachment button's text (UTF-8).
    std::string Label() const;
    // At sending: the encoded list and the paths it names (for the log, wire text); the
    // recipients become the entry's receivers. False when there is nothing to offer.
    bool Register(const std::vector<Peer *> &recipients, std::string *listText,
                  LogAttachList *names);
    // The window gives up its attachments: an entry not sent yet leaves the share list;
    // once sent it stays for its recipients.
    void Release();

private:
    ShareEntry *Entry() const;

    ShareList &shareList;
    int packetNo;
};
