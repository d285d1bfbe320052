#pragma once
// The rows of the D-Bus Peers() call, one map of fields per known peer.
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include "crypto/keytrust.h"
#include "peers/peerlist.h"

// Wire text (a name, a file name) as text.
QString WireText(const char *wire);

// Every known peer in the list's name order: user, host, nick, group, address (dotted),
// port (q), status (u), absent, encrypt (b), keyFingerprint (s), keyChanged (b). trust may
// be null (no key store).
QList<QVariantMap> PeerMaps(const PeerList &peers, const KeyTrust *trust);

// The same rows streamed as QtDBus writes PeerMaps(), byte for byte (every map's entries
// in key order), without a map per row: a third less time over 10,000 peers. QtDBus
// writes a reply as it is sent, so the peers are read then, on the sending thread.
struct PeerRows {
    const PeerList *peers = nullptr;
    const KeyTrust *trust = nullptr;
};
Q_DECLARE_METATYPE(PeerRows)
QDBusArgument &operator<<(QDBusArgument &arg, const PeerRows &rows);
// Makes PeerRows a bus type of signature aa{sv}; it is only ever sent, never read.
void RegisterPeerRows();
