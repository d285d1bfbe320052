#pragma once
// The rows of the D-Bus Peers() call, one map of fields per known peer.
#include <QList>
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
