#pragma once
// The attachments of one send window as the window sees them. The share list provides
// the real entry (made under the window's packet number on the first attached file);
// every way of attaching (menu, drop, paste) goes through AddFile.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/logmng.h"
#include "peers/peer.h"
#include "platform/winmsg.h"

class SendAttach {
public:
    virtual ~SendAttach() = default;
    // A file or folder (UTF-8 path); false when nothing was added.
    virtual bool AddFile(const std::string &path) = 0;
    virtual int FileCount() const = 0;
    // The attachment button's text (UTF-8).
    virtual std::string Label() const = 0;
    // The attachment dialog, modal over owner.
    virtual void RunDialog(HWND owner) = 0;
    // The encoded list as Register would give it, nobody registered (empty without files).
    virtual std::string ListText() const = 0;
    // At sending: the encoded list for the packets and the names for the log; the
    // recipients are registered as receivers.
    virtual bool Register(const std::vector<Peer *> &recipients, std::string *listText,
                          LogAttachList *names) = 0;
    // The entry leaves the share list (cancel, or a send without files).
    virtual void Release() = 0;
};

// Makes the entry of a window's packet number; empty while nothing can be attached.
using SendAttachFactory = std::function<std::unique_ptr<SendAttach>(int packetNo)>;
