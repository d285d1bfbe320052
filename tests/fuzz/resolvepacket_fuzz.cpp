// Any datagram through the decoder, and its text through the list-slice reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static RecvBuf buf;
    static Packet packet;
    // The receiver reads at most MAX_UDPBUF - 1 bytes; the decoder must cope with a size
    // claiming more, so pass the real size and let it clamp.
    std::size_t n = size < sizeof(buf.msgBuf) ? size : sizeof(buf.msgBuf);
    memcpy(buf.msgBuf, data, n);
    buf.size = int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    if (ResolvePacket(&buf, &packet)) {
        int next = 0, announced = 0;
        (void)ResolveListSlice(packet.msgBuf, &next, &announced, [](const ListRow &) {});
        // The extension is always a terminated string inside the buffer.
        if (packet.exOffset < 0 || packet.exOffset >= MAX_UDPBUF ||
            !memchr(packet.msgBuf + packet.exOffset, 0, size_t(MAX_UDPBUF - packet.exOffset)))
            __builtin_trap();
    }
    return 0;
}
