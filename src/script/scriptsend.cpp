/*
 * Turns a recipient written by a script into a Peer record and runs one send for it without a
 * window. FindScriptTarget either finds a listed peer or makes a record for a bare address.
 * ScriptSend then serves as the host of its SendRetry: its QTimer drives the resends, the retry
 * question is answered with no, and SendDone hands the finished job to the callback, which can
 * read the outcome through Results.
 */
#include "script/scriptsend.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/sockets.h"
#include "util/textutil.h"

namespace {
constexpr int MAX_PORT = 65535;

// "2426" as a whole port number 1-65535; 0 when it is none.
int ParsePortText(const std::string &text) {
    // Five digits at most keep v far from overflow: "70000" is read in full and then fails the
    // range check, giving 0.
    if (text.empty() || text.size() > 5)
        return 0;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= MAX_PORT ? int(v) : 0;
}

// Broadcast, multicast and "this network" addresses would reach people nobody named.
bool IsOneHost(std::uint32_t addr) {
    std::uint32_t host = ntohl(addr);
    return host != 0 && host != 0xFFFFFFFFu && (host >> 28) != 0xE && (host >> 24) != 0;
}
} // namespace

Peer *FindScriptTarget(const std::string &entry, const PeerList &peers, int port,
                       std::string *why) {
    size_t at = entry.find('@');
    if (at != std::string::npos) {
        PeerAddr key;
        std::string user = Utf8ToWire(entry.substr(0, at)), host = Utf8ToWire(entry.substr(at + 1));
        if (user.empty() || host.empty() || user.size() >= MAX_NAMEBUF ||
            host.size() >= MAX_NAMEBUF) {
            *why = "no such peer: " + entry;
            return nullptr;
        }
        CopyBounded(key.userName, user.c_str(), MAX_NAMEBUF);
        CopyBounded(key.hostName, host.c_str(), MAX_NAMEBUF);
        Peer *peer = peers.Find(PEER_VIEW_NAME, key);
        if (!peer)
            *why = "no such peer: " + entry;
        return peer;
    }
    std::string addrText = entry;
    size_t colon = entry.find(':');
    if (colon != std::string::npos) {
        addrText = entry.substr(0, colon);
        port = ParsePortText(entry.substr(colon + 1));
    }
    std::uint32_t addr = addrText.empty() ? ADDR_NONE : ParseDottedAddr(addrText.c_str());
    // ParseDottedAddr takes the shorthand forms too ("10.1"); a script means four parts.
    bool fourParts = std::count(addrText.begin(), addrText.end(), '.') == 3;
    if (addr == ADDR_NONE || !fourParts || port == 0) {
        *why = "no known peer and no address: " + entry;
        return nullptr;
    }
    if (!IsOneHost(addr)) {
        *why = "not the address of one host: " + entry;
        return nullptr;
    }
    PeerAddr key;
    key.addr = addr;
    key.portNo = htons(std::uint16_t(port));
    if (Peer *peer = peers.Find(PEER_VIEW_ADDR, key))
        return peer;
    // This record is not entered in peers, so the caller must delete it unless it passes it on to
    // the send logic.
    auto *peer = new Peer;
    peer->addr = key.addr;
    peer->portNo = key.portNo;
    // The log and the labels name it by its address.
    CopyBounded(peer->hostName, addrText.c_str(), MAX_NAMEBUF);
    return peer;
}

ScriptSend::ScriptSend(MsgMng &msgMng, const Cfg &cfg, LogMng *log, MessageCrypt &crypt,
                       int packetNo, std::vector<std::string> names_, Done done_)
    : retry(msgMng, cfg, log, crypt, *this, packetNo), names(std::move(names_)),
      done(std::move(done_)) {
    QObject::connect(&timer, &QTimer::timeout, [this] { retry.OnTimer(); });
}

void ScriptSend::Results(std::vector<std::string> *delivered,
                         std::vector<std::string> *failed) const {
    const auto &recipients = retry.Recipients();
    // Names and recipients are paired by index, so both must be in the same order. Any state but
    // RCPT_DONE counts as failed, also for a send that is cut short.
    for (size_t i = 0; i < recipients.size() && i < names.size(); i++)
        (recipients[i].state == RCPT_DONE ? delivered : failed)->push_back(names[i]);
}

bool ScriptSend::StartRetryTimer(unsigned ms) {
    timer.start(int(ms));
    return true;
}

void ScriptSend::StopRetryTimer() {
    timer.stop();
}

// In place of the window's question: the resends are used up, the call ends.
bool ScriptSend::AskRetry(const std::string &) {
    return false;
}

void ScriptSend::SendDone() {
    timer.stop();
    // done is emptied before the call, so IsDone is already true inside the callback and a second
    // SendDone does nothing.
    if (Done d = std::move(done)) {
        done = nullptr;
        d(*this);
    }
}
