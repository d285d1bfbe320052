#pragma once
// The rows of Peers(): plain fields per peer, marshalled straight as aa{sv}, so that no
// map is built for each row.
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

#include "crypto/keytrust.h"
#include "peers/peerlist.h"

struct PeerInfo {
    QString user, host, nick, group, address, keyFingerprint;
    quint16 port = 0;
    quint32 status = 0;
    bool keyChanged = false;
};

struct PeerRows {
    QList<PeerInfo> rows;
};
Q_DECLARE_METATYPE(PeerRows)

// Wire text (a name, a file name) as text.
QString WireText(const char *wire);

// Every known peer in the list's name order; trust may be null (no key store).
PeerRows MakePeerRows(const PeerList &peers, const KeyTrust *trust);

// aa{sv}, the keys of a row in order: absent, address, encrypt (b), group, host,
// keyChanged (b), keyFingerprint, nick, port (q), status (u), user.
QDBusArgument &operator<<(QDBusArgument &arg, const PeerRows &rows);
const QDBusArgument &operator>>(const QDBusArgument &arg, PeerRows &rows);
