/*
 * Hands a received message to the notifier under a key made from its packet's address and port, so
 * that messages of one sender share a notification.
 */
#include "notify/msgnotice.h"

#include "notify/notifytext.h"
#include "platform/codepage.h"

Notifier::SenderKey SenderOf(const Packet &packet) {
    return Notifier::KeyOf(packet.addr, std::uint16_t(packet.portNo));
}

void AnnounceMessage(Notifier &notifier, const RecvMessage &message) {
    const Packet &packet = message.GetPacket();
    notifier.Add(SenderOf(packet), message.Head(),
                 MessageBody(packet.command, message.IsUndecryptable(), WireToUtf8(packet.msgBuf)));
}
