// Any request text through the share list's check of file requests, against one offer of
// a file and a folder to one peer.
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/packet.h"
#include "transfer/sharelist.h"

namespace {
struct Offer {
    Cfg cfg{2425};
    ShareList list{cfg};
    Peer to;
    Offer() {
        strcpy(to.userName, "li");
        strcpy(to.hostName, "pc7");
        to.addr = htonl(INADDR_LOOPBACK);
        to.portNo = htons(2425);
        ShareEntry *e = list.AddEntry(0x1234);
        e->files.resize(2);
        e->files[0].name = "/tmp/a";
        e->files[0].attr = ATTACH_FILE;
        e->files[0].size = 3;
        e->files[1].fileId = 1;
        e->files[1].name = "/tmp";
        e->files[1].attr = ATTACH_DIR;
        const Peer *records[] = {&to};
        list.RegisterRecipients(e, records, 1);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Offer offer;
    std::string text(reinterpret_cast<const char *>(data), size < 1024 ? size : 1024);
    TransferGrant grant;
    if (offer.list.LookupRequest(offer.to.addr, text.c_str(), &grant)) {
        if (grant.packetNo != 0x1234 || !(grant.file.fileId == 0 || grant.file.fileId == 1) ||
            (GET_MODE(grant.command) == CMD_FILE_REQUEST && grant.file.fileId == 1))
            __builtin_trap(); // only what was offered, and never a folder as a file
        offer.list.ReleaseRecipient(grant.packetNo, offer.to, grant.file.fileId, false);
    }
    return 0;
}
