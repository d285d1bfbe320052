#include "core/msgrouter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/uitext.h"
#include "settings/cfglabel.h"
#include "util/timetext.h"

namespace {
constexpr int SHOW_NORMAL = 5; // the notice box's show modes
constexpr int SHOW_MINIMIZED = 6;

bool Answers(const Packet &packet) {
    return !(packet.command & (OPT_BROADCAST | OPT_AUTO_REPLY));
}

// "Jan 05 14:07" of the current time: without the weekday, cut at the last ':'.
std::string ShortTimeText() {
    std::string t = MakeTimeText();
    size_t space = t.find(' ');
    if (space != std::string::npos)
        t.erase(0, space + 1);
    size_t colon = t.rfind(':');
    if (colon != std::string::npos)
        t.erase(colon);
    return t;
}
} // namespace

MsgRouter::MsgRouter(MsgMng &msgMng, Cfg &cfg, PeerList &peers, LogMng &logMng,
                     const Absence &absence, RecvHost &host, Hooks hooks)
    : msgMng(msgMng), cfg(cfg), peers(peers), logMng(logMng), absence(absence), host(host),
      hooks(std::move(hooks)) {}

int RecvMaxOf(const Cfg &cfg) {
    return std::max(cfg.RecvMax, 1);
}

bool MsgRouter::IsKnown(const PeerAddr &addr) const {
    return peers.HasView(PEER_VIEW_ADDR) && peers.Find(PEER_VIEW_ADDR, addr);
}

// One sender cannot take every window and leave everyone else unanswered, nor can
// senders nobody knows together. Over its own share a known sender's message may still
// wait in the history.
MsgRouter::Room MsgRouter::RoomFor(const Packet &packet) const {
    int max = RecvMaxOf(cfg);
    if (host.MessageCount() >= max)
        return Room::None;
    auto stranger = [this](const Packet &p) { return !IsKnown(p); };
    if (!IsKnown(packet) && host.MessagesWhere(stranger) >= std::max(max / RECV_SHARE_STRANGERS, 1))
        return Room::None;
    auto from = [&packet](const Packet &p) { return p.addr == packet.addr; };
    if (host.MessagesWhere(from) >= std::max(max / RECV_SHARE_PER_ADDR, 1))
        return Room::OverShare;
    return Room::Some;
}

void MsgRouter::OnMessage(Packet &packet) {
    bool kept = host.IsKept(packet);
    bool repeat = kept || (hooks.isDuplicate(packet) && !notTaken.Holds(packet));
    Room room = kept ? Room::Some : RoomFor(packet);
    // With the history on, a known sender's message over its share waits there instead, up
    // to a budget per sender; a stranger's address is forged at will, so it gets no budget.
    bool deferred = room == Room::OverShare && !repeat && IsKnown(packet) && hooks.mayKeepUnread &&
                    hooks.mayKeepUnread(packet);
    // Over the limits, neither the message nor its repeats get a receipt: its sender
    // reports it as not delivered, and a repeat that finds room is taken then.
    if (room != Room::Some && !deferred) {
        notTaken.Note(packet);
        return;
    }
    if (repeat) {
        // The sender repeats because our receipt was lost.
        if ((packet.command & OPT_RECEIPT) && Answers(packet))
            msgMng.SendNumber(packet, CMD_MESSAGE_ACK, packet.packetNo);
        return;
    }
    // Decrypted and logged before anything is answered: a readable message is accepted
    // (and can be stored) before its receipt tells the sender it arrived, and a message
    // nobody can read gets no receipt.
    auto message = std::make_unique<RecvMessage>(msgMng, packet, peers, cfg, logMng);
    if (!message->IsUsable()) {
        // A stranger learns nothing from it, and a flood of such packets gets few answers.
        if (message->IsUndecryptable() && IsKnown(packet) &&
            explainLimit.Allow(packet.addr, packet.portNo, 0, NowSeconds()))
            message->TellUndecryptable();
        notTaken.Note(packet);
        return;
    }
    notTaken.Forget(packet);
    hooks.accepted(*message);
    if (Answers(packet)) {
        if (packet.command & OPT_RECEIPT)
            msgMng.SendNumber(packet, CMD_MESSAGE_ACK, packet.packetNo);
        if (const char *reply = absence.ReplyText())
            msgMng.SendCommandTo(packet, CMD_MESSAGE | OPT_AUTO_REPLY, reply);
        if (!(packet.command & OPT_NO_REPLY) && peers.HasView(PEER_VIEW_ADDR) && !IsKnown(packet) &&
            entryLimit.Allow(packet.addr, packet.portNo, 0, NowSeconds()))
            hooks.sendEntry(packet.addr, packet.portNo, CMD_HELLO);
    }
    if (deferred)
        hooks.deferred(std::move(message));
    else
        host.TakeMessage(std::move(message));
}

void MsgRouter::NotTaken::Note(const Packet &packet) {
    if (Holds(packet))
        return;
    ring[next] = {packet.packetNo, packet.addr, packet.portNo};
    next = (next + 1) % ring.size();
}

bool MsgRouter::NotTaken::Holds(const Packet &packet) const {
    for (const Slot &s : ring)
        if (s.packetNo == packet.packetNo && s.addr == packet.addr && s.port == packet.portNo)
            return true;
    return false;
}

void MsgRouter::NotTaken::Forget(const Packet &packet) {
    for (Slot &s : ring)
        if (s.packetNo == packet.packetNo && s.addr == packet.addr && s.port == packet.portNo)
            s = {};
}

void MsgRouter::OnNotice(Packet &packet) {
    std::uint32_t cmd = GET_MODE(packet.command);
    if (cmd == CMD_OPENED) {
        if (packet.command & OPT_OPEN_ACK)
            msgMng.SendNumber(packet, CMD_OPENED_ACK, packet.packetNo);
    } else {
        int n =
            (cmd == CMD_MESSAGE_ACK || cmd == CMD_OPENED_ACK) ? ParseWireNumber(packet.msgBuf) : 0;
        if (cmd == CMD_OPENED_ACK) {
            host.OfferOpenedAck(packet, n);
            return;
        }
        if (!hooks.offerReceipt(packet, n))
            return;
    }
    if (hooks.isDuplicate(packet))
        return;

    int showMode = cfg.MsgMinimize ? SHOW_MINIMIZED : SHOW_NORMAL;
    char label[MAX_PEERLABEL];
    MakePeerLabelByAddr(cfg, packet, peers, label);
    if (char *paren = strchr(label, '('))
        *paren = 0;
    std::string caption = WireToUtf8(label);
    switch (cmd) {
    case CMD_OPENED:
        // Only for a sealed message sent from here to that address.
        if (!cfg.OpenCheck || !sealedSent.Take(packet.addr, ParseWireNumber(packet.msgBuf)))
            return;
        host.ShowNotice(cmd, UiText("信封已经被打开\r\n(") + ShortTimeText() + ")", caption,
                        showMode);
        return;
    case CMD_VERSION_REPLY:
        host.ShowNotice(cmd, WireToUtf8(packet.msgBuf), caption, SHOW_NORMAL);
        return;
    case CMD_AWAY_REPLY:
        host.ShowAwayReply(WireToUtf8(packet.msgBuf), caption);
        return;
    default: // CMD_MESSAGE_ACK: the claiming send has done the work
        return;
    }
}

void MsgRouter::OnFilesRelease(Packet &packet) {
    hooks.releaseFiles(ParseWireNumber(packet.msgBuf), packet);
}
