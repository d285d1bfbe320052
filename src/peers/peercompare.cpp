#include "peers/peercompare.h"

#include <cstring>

#include "peers/peerlist.h"

namespace {

unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The address as an unsigned number of its stored bytes read least significant first,
// so the last octet weighs most.
uint32_t AddrWeight(const PeerAddr &a) {
    unsigned char b[4];
    std::memcpy(b, &a.addr, sizeof b);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int CompareAddr(const PeerAddr &a, const PeerAddr &b) {
    uint32_t wa = AddrWeight(a), wb = AddrWeight(b);
    if (wa != wb)
        return wa < wb ? -1 : 1;
    // Ports compare as the signed value of the stored network-order field.
    int32_t pa = static_cast<int32_t>(a.portNo), pb = static_cast<int32_t>(b.portNo);
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

int CompareNames(const PeerAddr &a, const PeerAddr &b) {
    if (int r = CompareName(a.userName, b.userName))
        return r;
    return CompareName(a.hostName, b.hostName);
}

} // namespace

int CompareName(const char *a, const char *b) {
    const auto *pa = reinterpret_cast<const unsigned char *>(a);
    const auto *pb = reinterpret_cast<const unsigned char *>(b);
    // Folded only where the bytes differ: every search of the views runs through here.
    for (;; ++pa, ++pb) {
        if (*pa == *pb) {
            if (*pa == 0)
                return 0;
            continue;
        }
        unsigned char ca = FoldAscii(*pa), cb = FoldAscii(*pb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

int ComparePeerAddr(int view, const PeerAddr &a, const PeerAddr &b) {
    switch (view) {
    case PEER_VIEW_NAME:
        return CompareNames(a, b);
    case PEER_VIEW_ADDR:
        return CompareAddr(a, b);
    default:
        if (int r = CompareNames(a, b))
            return r;
        return CompareAddr(a, b);
    }
}
