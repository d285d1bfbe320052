/*
 * Copies the known peers into plain rows and marshals those rows to and from D-Bus. MakePeerRows
 * does all the reading of Peer records and of the key store, so a finished PeerRows can be written
 * without either. absent and encrypt have no field of their own: the writer derives them from the
 * status bits, and the reader relies on status alone.
 */
#include "script/peerrows.h"

#include <QDBusVariant>

#include <arpa/inet.h>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"

// Pure ASCII takes the short way through Latin-1, which agrees with it below 0x80; other text is
// converted as a whole.
QString WireText(const char *wire) {
    // Most names are ASCII, which reads the same in every code page.
    const char *c = wire;
    while (*c && static_cast<unsigned char>(*c) < 0x80)
        c++;
    if (!*c)
        return QString::fromLatin1(wire, c - wire);
    return QString::fromStdString(WireToUtf8(wire));
}

namespace {
QString Dotted(std::uint32_t addr) {
    char text[INET_ADDRSTRLEN] = {};
    FormatDottedAddr(addr, text);
    return QString::fromLatin1(text);
}

// QVariant::fromValue keeps the exact type of T, so a quint16 goes out as q and a quint32 as u.
// The type passed in therefore decides the signature the caller sees.
template <typename T> void Entry(QDBusArgument &arg, const QString &key, const T &value) {
    arg.beginMapEntry();
    arg << key << QDBusVariant(QVariant::fromValue(value));
    arg.endMapEntry();
}
} // namespace

PeerRows MakePeerRows(const PeerList &peers, const KeyTrust *trust) {
    PeerRows out;
    out.rows.reserve(peers.Count());
    for (int i = 0; i < peers.Count(); i++) {
        const Peer &p = *peers.Item(PEER_VIEW_NAME, i);
        // The row is filled in place through this reference, which must not be used after the next
        // emplace_back.
        PeerInfo &row = out.rows.emplace_back();
        row.user = WireText(p.userName);
        row.host = WireText(p.hostName);
        row.nick = WireText(p.nickName);
        row.group = WireText(p.groupName);
        row.address = Dotted(p.addr);
        // portNo is in network byte order. Port 2426 is 0x097A, which a little-endian machine
        // holds as 0x7A09 (31241) until ntohs swaps it.
        row.port = quint16(ntohs(std::uint16_t(p.portNo)));
        row.status = quint32(p.status);
        row.keyFingerprint =
            QString::fromStdString(trust ? trust->FingerprintOf(p) : KeyFingerprint(p.pubKey));
        // Without a key store there is nothing to compare with, so no key counts as changed.
        row.keyChanged = trust && trust->IsChanged(p);
    }
    return out;
}

QDBusArgument &operator<<(QDBusArgument &arg, const PeerRows &rows) {
    static const QString user = QStringLiteral("user"), host = QStringLiteral("host"),
                         nick = QStringLiteral("nick"), group = QStringLiteral("group"),
                         address = QStringLiteral("address"), port = QStringLiteral("port"),
                         status = QStringLiteral("status"), absent = QStringLiteral("absent"),
                         encrypt = QStringLiteral("encrypt"),
                         fingerprint = QStringLiteral("keyFingerprint"),
                         changed = QStringLiteral("keyChanged");
    // The element type is stated up front, so an empty list still has the signature aa{sv}.
    arg.beginArray(QMetaType::fromType<QVariantMap>());
    for (const PeerInfo &r : rows.rows) {
        arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
        // In the order of the keys, as a map of them would give them.
        Entry(arg, absent, (r.status & OPT_ABSENT) != 0);
        Entry(arg, address, r.address);
        Entry(arg, encrypt, (r.status & OPT_CAN_ENCRYPT) != 0);
        Entry(arg, group, r.group);
        Entry(arg, host, r.host);
        // keyChanged comes before keyFingerprint because "C" sorts before "F".
        Entry(arg, changed, r.keyChanged);
        Entry(arg, fingerprint, r.keyFingerprint);
        Entry(arg, nick, r.nick);
        Entry(arg, port, r.port);
        Entry(arg, status, r.status);
        Entry(arg, user, r.user);
        arg.endMap();
    }
    arg.endArray();
    return arg;
}

// Reads through ordinary maps, so the order of the keys does not matter here. A missing key yields
// an invalid QVariant and thus empty text, 0 or false, and unknown keys are ignored.
const QDBusArgument &operator>>(const QDBusArgument &arg, PeerRows &rows) {
    QList<QVariantMap> maps;
    arg >> maps;
    // Rows left from an earlier use would otherwise stay in front of the new ones.
    rows.rows.clear();
    for (const QVariantMap &m : maps) {
        PeerInfo &row = rows.rows.emplace_back();
        row.user = m.value("user").toString();
        row.host = m.value("host").toString();
        row.nick = m.value("nick").toString();
        row.group = m.value("group").toString();
        row.address = m.value("address").toString();
        row.port = quint16(m.value("port").toUInt());
        row.status = m.value("status").toUInt();
        row.keyFingerprint = m.value("keyFingerprint").toString();
        row.keyChanged = m.value("keyChanged").toBool();
    }
    return arg;
}
