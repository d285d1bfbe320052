#include "script/peermaps.h"

#include <arpa/inet.h>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"

QString WireText(const char *wire) {
    // Most names are ASCII, which reads the same in every code page.
    const char *c = wire;
    while (*c && static_cast<unsigned char>(*c) < 0x80)
        c++;
    if (!*c)
        return QString::fromLatin1(wire, c - wire);
    return QString::fromStdString(WireToUtf8(wire));
}

QList<QVariantMap> PeerMaps(const PeerList &peers, const KeyTrust *trust) {
    QList<QVariantMap> list;
    list.reserve(peers.Count());
    for (int i = 0; i < peers.Count(); i++) {
        const Peer &p = *peers.Item(PEER_VIEW_NAME, i);
        char dotted[INET_ADDRSTRLEN] = {};
        FormatDottedAddr(p.addr, dotted);
        list << QVariantMap{
            {"user", WireText(p.userName)},
            {"host", WireText(p.hostName)},
            {"nick", WireText(p.nickName)},
            {"group", WireText(p.groupName)},
            {"address", QString::fromLatin1(dotted)},
            {"port", quint16(ntohs(std::uint16_t(p.portNo)))},
            {"status", quint32(p.status)},
            {"absent", (p.status & OPT_ABSENT) != 0},
            {"encrypt", (p.status & OPT_CAN_ENCRYPT) != 0},
            {"keyFingerprint",
             QString::fromStdString(trust ? trust->FingerprintOf(p) : KeyFingerprint(p.pubKey))},
            {"keyChanged", trust && trust->IsChanged(p)},
        };
    }
    return list;
}
