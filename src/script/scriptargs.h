#pragma once
// The arguments of a script's Send, read apart from the bus: the options as send flags
// and the named recipients as peers, all checked before anyone is sent anything.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <string>
#include <vector>

#include "peers/peerlist.h"

constexpr int SCRIPT_MAX_RECIPIENTS = 1024;

// Why a call is refused: the last part of the error's name
// (net.brennick.Quill1.Error.<name>) and the text for the caller.
struct ScriptError {
    const char *name = "";
    QString text;
};

struct SendOptions {
    std::uint32_t command = 0; // OPT_ bits the message's command gets
    bool log = true;
    bool insecure = false; // send to a recipient whose encryption changed
    bool cut = false;      // send a text that does not fit cut
    bool queue = false;    // recipients still silent after the resends wait for their return
    QStringList files;
};

// seal, lock (implies seal), log, insecure, cut and queue, booleans; files, a list of
// paths. queue with log false is refused: only a message the history keeps can wait.
bool ReadSendOptions(const QVariantMap &options, SendOptions *out, ScriptError *error);

// A recipient as a script names it (UTF-8): "a.b.c.d", "a.b.c.d:port", "user@host" or the
// nick of exactly one known peer. A known peer is taken from peers; an address nobody
// announced gets a record of its own (refCnt 0, given to the send logic). Null with
// *error when the entry names nobody (UnknownPeer) or a nick several peers have
// (AmbiguousPeer, naming them). port: the own port (host byte order), for addresses
// without one.
Peer *FindScriptTarget(const std::string &entry, const PeerList &peers, int port,
                       ScriptError *error);

// Every entry of to as a peer, each peer and each address once (the first naming counts),
// in *targets, the entries as named in *names. On an entry that names nobody, false with
// *error and nothing kept.
bool FindScriptTargets(const QStringList &to, const PeerList &peers, int port,
                       std::vector<Peer *> *targets, std::vector<std::string> *names,
                       ScriptError *error);
// Frees the records FindScriptTargets made, when they are not sent after all.
void DropScriptTargets(std::vector<Peer *> *targets);
