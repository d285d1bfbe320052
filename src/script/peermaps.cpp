/*
 * Gives D-Bus callers the known peers in two ways: PeerMaps builds a list of maps, and the stream
 * operator writes rows straight into a QDBusArgument. Both walk the peer list in its name view and
 * derive the same eleven fields, so a field added to one has to be added to the other. Names pass
 * through WireText on the way out. RegisterPeerRows has to run before a PeerRows can be sent.
 */
#include "script/peermaps.h"

#include <arpa/inet.h>

#include <QDBusMetaType>
#include <QDBusVariant>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"

QString WireText(const char *wire) {
    // Most names are ASCII, which reads the same in every code page.
    const char *c = wire;
    while (*c && static_cast<unsigned char>(*c) < 0x80)
        c++;
    // The scan reached the terminator, so c - wire is the length ("bob" gives 3) and no code page
    // conversion is needed.
    if (!*c)
        return QString::fromLatin1(wire, c - wire);
    // One byte of 0x80 or above sends the whole string through the conversion, from its start and
    // not from c.
    return QString::fromStdString(WireToUtf8(wire));
}

// Without a key store the fingerprint is computed from the peer's own public key and keyChanged is
// false.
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

namespace {
// The QDBusVariant wrapper gives the value the type v that a{sv} asks for.
void Put(QDBusArgument &arg, const QString &key, const QVariant &value) {
    arg.beginMapEntry();
    arg << key << QDBusVariant(value);
    arg.endMapEntry();
}
} // namespace

// rows holds bare pointers, so the list and the key store must still exist when this runs.
QDBusArgument &operator<<(QDBusArgument &arg, const PeerRows &rows) {
    static const QString absent("absent"), address("address"), encrypt("encrypt"), group("group"),
        host("host"), keyChanged("keyChanged"), keyFingerprint("keyFingerprint"), nick("nick"),
        port("port"), status("status"), user("user");
    const KeyTrust *trust = rows.trust;
    arg.beginArray(QMetaType::fromType<QVariantMap>());
    // QtDBus learns the type's signature by marshalling a default-constructed value, whose peers
    // is null; that has to give an empty array and not a crash.
    for (int i = 0; rows.peers && i < rows.peers->Count(); i++) {
        const Peer &p = *rows.peers->Item(PEER_VIEW_NAME, i);
        char dotted[INET_ADDRSTRLEN] = {};
        FormatDottedAddr(p.addr, dotted);
        arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
        Put(arg, absent, (p.status & OPT_ABSENT) != 0);
        Put(arg, address, QString::fromLatin1(dotted));
        Put(arg, encrypt, (p.status & OPT_CAN_ENCRYPT) != 0);
        Put(arg, group, WireText(p.groupName));
        Put(arg, host, WireText(p.hostName));
        Put(arg, keyChanged, trust && trust->IsChanged(p));
        Put(arg, keyFingerprint,
            QString::fromStdString(trust ? trust->FingerprintOf(p) : KeyFingerprint(p.pubKey)));
        Put(arg, nick, WireText(p.nickName));
        Put(arg, port, quint16(ntohs(std::uint16_t(p.portNo))));
        Put(arg, status, quint32(p.status));
        Put(arg, user, WireText(p.userName));
        arg.endMap();
    }
    arg.endArray();
    return arg;
}

void RegisterPeerRows() {
    // Registration wants a reader as well as a writer; this one leaves its arguments untouched.
    QDBusMetaType::registerMarshallOperators(
        QMetaType::fromType<PeerRows>(),
        [](QDBusArgument &arg, const void *rows) { arg << *static_cast<const PeerRows *>(rows); },
        [](const QDBusArgument &, void *) {});
}
