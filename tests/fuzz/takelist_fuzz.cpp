// List slices from a hostile holder: TakeList enters the rows and asks for more.
#include <cstring>

#include "fuzzpresence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static FuzzPresence fuzz;
    static auto reply = std::make_unique<Packet>();
    size = std::min(size, std::size_t(MAX_UDPBUF - 1));
    std::memcpy(reply->msgBuf, data, size);
    reply->msgBuf[size] = 0;
    reply->exOffset = int(std::strlen(reply->msgBuf));
    FuzzPresence::AddressFromLoopback(reply.get());
    fuzz.presence.TakeList(*reply);
    fuzz.presence.DropAllPeers(); // memory stays bounded across runs
    return 0;
}
