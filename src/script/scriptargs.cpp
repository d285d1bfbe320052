/*
 * Checks what a script passed to a send call and turns it into flags and peers. ReadSendOptions
 * handles the options; FindScriptTargets resolves each recipient through FindScriptTarget and
 * drops repeats. A Peer with refCnt 0 is a record made here for an unannounced address, while the
 * others belong to the peer list. That count decides what DropScriptTargets may delete, so it must
 * not be raised on a record that is still to be dropped.
 */
#include "script/scriptargs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <set>
#include <utility>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "util/textutil.h"

namespace {
constexpr int MAX_PORT = 65535;

// "2426" as a whole port number 1-65535; 0 when it is none.
int ParsePortText(const std::string &text) {
    // Five digits are enough for 65535, and the limit keeps v at 99999 or less, so the sum below
    // cannot overflow.
    if (text.empty() || text.size() > 5)
        return 0;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    // "70000" passes the length and digit checks and is turned down here.
    return v >= 1 && v <= MAX_PORT ? int(v) : 0;
}

// Broadcast, multicast and "this network" addresses would reach people nobody named.
bool IsOneHost(std::uint32_t addr) {
    std::uint32_t host = ntohl(addr);
    return host != 0 && host != 0xFFFFFFFFu && (host >> 28) != 0xE && (host >> 24) != 0;
}
} // namespace

namespace {
// The one known peer whose nick is nick (UTF-8); none, with the error, when no peer or
// several have it.
Peer *FindByNick(const std::string &nick, const PeerList &peers, ScriptError *error) {
    // Nicks are compared in their wire form, byte for byte, so case counts.
    std::string wire = Utf8ToWire(nick);
    std::vector<Peer *> found;
    // An empty nick would match the peers that have none, and one of MAX_NAMEBUF bytes or more
    // leaves no room for its terminator.
    if (!wire.empty() && wire.size() < MAX_NAMEBUF)
        for (int i = 0; i < peers.Count(); i++)
            if (Peer *p = peers.Item(PEER_VIEW_NAME, i); wire == p->nickName)
                found.push_back(p);
    if (found.size() == 1)
        return found[0];
    if (found.empty()) {
        *error = {"UnknownPeer", QString::fromStdString("no known peer, nick or address: " + nick)};
        return nullptr;
    }
    // The candidates are listed as user@host, a form FindScriptTarget takes, so the caller can
    // pick one and try again.
    QStringList names;
    for (const Peer *p : found)
        names << QString::fromStdString(WireToUtf8(p->userName) + "@" + WireToUtf8(p->hostName));
    *error = {"AmbiguousPeer", QString::fromStdString("several peers are called " + nick + ": ") +
                                   names.join(QStringLiteral(", "))};
    return nullptr;
}
} // namespace

// Tries user@host when there is an "@", otherwise an address, and falls back to the nick when the
// entry does not fit that form or no such user is known.
Peer *FindScriptTarget(const std::string &entry, const PeerList &peers, int port,
                       ScriptError *error) {
    size_t at = entry.find('@');
    if (at != std::string::npos) {
        PeerAddr key;
        std::string user = Utf8ToWire(entry.substr(0, at)), host = Utf8ToWire(entry.substr(at + 1));
        if (!user.empty() && !host.empty() && user.size() < MAX_NAMEBUF &&
            host.size() < MAX_NAMEBUF) {
            CopyBounded(key.userName, user.c_str(), MAX_NAMEBUF);
            CopyBounded(key.hostName, host.c_str(), MAX_NAMEBUF);
            if (Peer *peer = peers.Find(PEER_VIEW_NAME, key))
                return peer;
        }
        return FindByNick(entry, peers, error); // a nick may hold an "@"
    }
    std::string addrText = entry;
    size_t colon = entry.find(':');
    if (colon != std::string::npos) {
        addrText = entry.substr(0, colon);
        // A port in the entry replaces the default. One that does not parse becomes 0, which leads
        // to the nick lookup below, so a nick such as "team:a" can still be found.
        port = ParsePortText(entry.substr(colon + 1));
    }
    std::uint32_t addr = addrText.empty() ? ADDR_NONE : ParseDottedAddr(addrText.c_str());
    // ParseDottedAddr takes the shorthand forms too ("10.1"); a script means four parts.
    bool fourParts = std::count(addrText.begin(), addrText.end(), '.') == 3;
    if (addr == ADDR_NONE || !fourParts || port == 0)
        return FindByNick(entry, peers, error);
    // The entry is a well-formed address by now, so it is refused outright and not tried as a
    // nick.
    if (!IsOneHost(addr)) {
        *error = {"UnknownPeer", QString::fromStdString("not the address of one host: " + entry)};
        return nullptr;
    }
    // The lookup goes by address and port together, so another port on the same machine is another
    // peer.
    PeerAddr key;
    key.addr = addr;
    key.portNo = htons(std::uint16_t(port));
    if (Peer *peer = peers.Find(PEER_VIEW_ADDR, key))
        return peer;
    // This record is not added to peers; until it is handed on, the caller has to free it.
    auto *peer = new Peer;
    peer->addr = key.addr;
    peer->portNo = key.portNo;
    // The log and the labels name it by its address.
    CopyBounded(peer->hostName, addrText.c_str(), MAX_NAMEBUF);
    return peer;
}

// *out is changed as the options are read, so after false it may be partly filled and should not
// be used.
bool ReadSendOptions(const QVariantMap &options, SendOptions *out, ScriptError *error) {
    for (auto it = options.begin(); it != options.end(); ++it) {
        const QString &key = it.key();
        if (key == "seal" || key == "lock" || key == "log" || key == "insecure" || key == "cut" ||
            key == "queue") {
            // The type must match exactly: a number 1 or the text "true" is refused, not
            // converted.
            if (it.value().metaType().id() != QMetaType::Bool) {
                *error = {"InvalidOption", "option " + key + " must be a boolean (b)"};
                return false;
            }
            // seal or lock with false matches no branch below and clears nothing, so lock true
            // with seal false still seals.
            bool on = it.value().toBool();
            if (key == "seal" && on)
                out->command |= OPT_SEALED | OPT_OPEN_ACK;
            else if (key == "lock" && on) // a lock is on an envelope
                out->command |= OPT_SEALED | OPT_OPEN_ACK | OPT_LOCKED;
            else if (key == "log")
                out->log = on;
            else if (key == "insecure")
                out->insecure = on;
            else if (key == "cut")
                out->cut = on;
            else if (key == "queue")
                out->queue = on;
        } else if (key == "files") {
            if (it.value().metaType().id() != QMetaType::QStringList) {
                *error = {"InvalidOption", "option files must be a list of paths (as)"};
                return false;
            }
            out->files = it.value().toStringList();
        } else {
            *error = {"InvalidOption", "unknown option " + key};
            return false;
        }
    }
    // This needs both options, so it waits until the loop is through. log starts as true, so queue
    // alone is accepted.
    if (out->queue && !out->log) {
        *error = {"InvalidOption", "option queue keeps the message in the history, which log "
                                   "false keeps it out of"};
        return false;
    }
    if (!out->log)
        out->command |= OPT_NO_LOG;
    return true;
}

bool FindScriptTargets(const QStringList &to, const PeerList &peers, int port,
                       std::vector<Peer *> *targets, std::vector<std::string> *names,
                       ScriptError *error) {
    if (to.isEmpty()) {
        *error = {"NoRecipients", "no recipient given"};
        return false;
    }
    // The limit counts entries as given, before repeats are dropped.
    if (to.size() > SCRIPT_MAX_RECIPIENTS) {
        *error = {"TooManyRecipients",
                  QStringLiteral("at most %1 recipients").arg(SCRIPT_MAX_RECIPIENTS)};
        return false;
    }
    std::set<Peer *> known;
    std::set<std::pair<std::uint32_t, std::uint32_t>> addrs;
    for (const QString &entry : to) {
        Peer *peer = FindScriptTarget(entry.toStdString(), peers, port, error);
        if (!peer) {
            DropScriptTargets(targets);
            return false;
        }
        // Noted before the repeat check, since it tells whether a repeat is ours to delete or
        // belongs to the peer list.
        bool fresh = peer->refCnt == 0;
        if (!addrs.insert({peer->addr, peer->portNo}).second || !known.insert(peer).second) {
            if (fresh) // named twice: sent once
                delete peer;
            continue;
        }
        // Both lists grow together, so on success entry i of names is how the script called target
        // i.
        targets->push_back(peer);
        names->push_back(entry.toStdString());
    }
    return true;
}

void DropScriptTargets(std::vector<Peer *> *targets) {
    for (Peer *p : *targets)
        if (p->refCnt == 0)
            delete p;
    // The pointers just freed must not stay behind; clearing also makes a second call harmless.
    targets->clear();
}
