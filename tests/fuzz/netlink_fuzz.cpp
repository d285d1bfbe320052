// Any datagram as a netlink change report, and its events through the change logic.
#include <cstddef>
#include <cstdint>

#include "fuzzpresence.h"
#include "platform/netlink.h"
#include "presence/netchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static FuzzPresence fuzz;
    static NetChange change(fuzz.presence, fuzz.host);
    int len = size > 65536 ? 65536 : int(size);
    change.OnEvents(ParseNetEvents(reinterpret_cast<const char *>(data), len));
    if (size && (data[0] & 1))
        change.OnTimer(TIMER_NET_SETTLE);
    return 0;
}
