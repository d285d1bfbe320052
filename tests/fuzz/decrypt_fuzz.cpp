// Encrypted message texts from strangers, decrypted in the receive window's buffer.
#include <cstring>
#include <memory>

#include "../support/cryptkeys.h"
#include "crypto/cryptmsg.h"
#include "net/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static FixtureKeys keys;
    static auto buf = std::make_unique<char[]>(MAX_UDPBUF);
    size = std::min(size, std::size_t(MAX_UDPBUF - 1));
    std::memcpy(buf.get(), data, size);
    buf[size] = 0;
    std::uint32_t capa = 0;
    if (DecryptMessage(keys.crypt, buf.get(), &capa) && std::strlen(buf.get()) >= MAX_UDPBUF)
        __builtin_trap(); // the plain text must end inside the buffer
    return 0;
}
