/*
 * Flattens stored history messages into maps a D-Bus call can return. HistoryRow converts one
 * message with its files, and HistoryRows applies it to a list, keeping the order.
 */
#include "script/scripthistory.h"

#include <QString>

QVariantMap HistoryRow(const HistMessage &m) {
    QList<QVariantMap> files;
    for (const HistFile &f : m.files)
        files << QVariantMap{{"name", QString::fromStdString(f.name)},
                             {"size", qulonglong(f.size)},
                             {"kind", f.kind == HistFileKind::Folder ? "folder" : "file"},
                             {"gone", f.gone}};
    // Both stay empty when the message has no peers, since front() on an empty list is undefined.
    QString peer, nick;
    if (!m.peers.empty()) {
        const HistPeer &p = m.peers.front();
        peer = QString::fromStdString(p.user + "@" + p.host);
        nick = QString::fromStdString(p.nick);
    }
    // A withheld message still gets its row, only without the text. The bool casts make the masked
    // flags booleans on the bus and not numbers.
    return QVariantMap{
        {"id", qulonglong(m.id)},
        {"time", qlonglong(m.time)},
        {"direction", m.dir == HistDir::In ? "in" : "out"},
        {"peer", peer},
        {"nick", nick},
        {"text", m.withheld ? QString() : QString::fromStdString(m.text)},
        {"sealed", bool(m.flags & HIST_SEALED)},
        {"locked", bool(m.flags & HIST_LOCKED)},
        {"encrypted", bool(m.flags & HIST_ENCRYPTED)},
        {"state", QString::fromLatin1(HistStateName(m.state))},
        {"files", QVariant::fromValue(files)},
    };
}

QList<QVariantMap> HistoryRows(const std::vector<HistMessage> &rows) {
    QList<QVariantMap> list;
    for (const HistMessage &m : rows)
        list << HistoryRow(m);
    return list;
}
