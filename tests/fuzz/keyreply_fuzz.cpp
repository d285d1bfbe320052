// Key replies from strangers: read and handed to a waiting recipient's peer record.
#include <cstring>
#include <memory>

#include "../support/cryptkeys.h"
#include "crypto/keyexchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static FixtureKeys keys;
    static auto reply = std::make_unique<Packet>();
    size = std::min(size, std::size_t(MAX_UDPBUF - 1));
    std::memcpy(reply->msgBuf, data, size);
    reply->msgBuf[size] = 0;
    Peer waiting;
    TakeKeyReply(keys.crypt, *reply, [&waiting](const PeerAddr &, const KeyRecord &key) {
        waiting.pubKey = key;
        return true;
    });
    return 0;
}
