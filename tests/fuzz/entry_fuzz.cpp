// Any datagram through decoding and dispatch: entries, goodbyes, list packets, queries.
#include <cstring>

#include "fuzzpresence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static FuzzPresence fuzz;
    static auto buf = std::make_unique<RecvBuf>();
    static auto packet = std::make_unique<Packet>();
    buf->size = int(std::min(size, std::size_t(MAX_UDPBUF - 1)));
    std::memcpy(buf->msgBuf, data, std::size_t(buf->size));
    FuzzPresence::AddressFromLoopback(reinterpret_cast<PeerAddr *>(packet.get()));
    buf->addr = packet->addr;
    buf->port = packet->portNo;
    fuzz.presence.StartEntry(); // so that list replies are taken
    if (ResolvePacket(buf.get(), packet.get()))
        fuzz.presence.RoutePacket(*packet);
    fuzz.presence.OnTimer(TIMER_ANSWER);
    fuzz.presence.DropAllPeers();
    return 0;
}
