#pragma once
// Where the core's accepted messages and the notices about them go: the receive windows
// and notice boxes of the tray window, or the messages a program without windows keeps.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/recvmessage.h"
#include "net/packet.h"

class RecvHost {
public:
    virtual ~RecvHost() = default;

    // Messages kept now (shown or waiting): all, and those whose packet matches.
    virtual int MessageCount() const = 0;
    virtual int MessagesWhere(const std::function<bool(const Packet &)> &match) const = 0;
    // A kept message is this packet: the same number from the same address and port.
    virtual bool IsKept(const Packet &packet) const = 0;
    // The sender started or left: its kept messages match no later packet as a repeat.
    virtual void ForgetPacketsOf(const PeerAddr &from) = 0;
    // An accepted message: the host keeps it (in a window, shown at once or later).
    virtual void TakeMessage(std::unique_ptr<RecvMessage> message) = 0;
    // Messages wait in the history for a window to free or the user to ask for them.
    virtual void MessagesWaiting() {}
    // The kept message with that script id, or none.
    virtual RecvMessage *FindMessage(std::uint64_t scriptId) const = 0;
    // A script opened the kept message: it shows as opened, and its opened notice is
    // repeated on the host's timer when repeat says so.
    virtual void Opened(RecvMessage &message, bool repeat) = 0;
    // The receipt of an opened notice, offered to the kept messages; true when one took it.
    virtual bool OfferOpenedAck(const Packet &packet, int number) = 0;
    // For the user, texts UTF-8: an opened envelope or a version reply (showMode 5 shown,
    // 6 minimised), and an absence reply.
    virtual void ShowNotice(std::uint32_t command, const std::string &text,
                            const std::string &caption, int showMode) = 0;
    virtual void ShowAwayReply(const std::string &text, const std::string &caption) = 0;
};
