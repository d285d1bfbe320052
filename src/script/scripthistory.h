#pragma once
// The history as the scripting interface gives it: one a{sv} row per message.
#include <QList>
#include <QVariantMap>

#include <vector>

#include "history/histrecord.h"

// At most this many rows a call; older ones come with the next call's before.
constexpr int SCRIPT_HISTORY_MAX_ROWS = 5000;

// id, time, direction ("in"/"out"), peer (user@host), nick, text (empty while withheld),
// sealed, locked, encrypted, state, files (name, size, kind). A sent message's peer and
// nick are its first recipient's.
QVariantMap HistoryRow(const HistMessage &m);
QList<QVariantMap> HistoryRows(const std::vector<HistMessage> &rows);
