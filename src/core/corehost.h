#pragma once
// What the application core needs from the program that runs it (the tray window, or the
// loop of a copy without windows), and what it reports there: typed calls only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "net/packet.h"
#include "peers/keyrecord.h"
#include "peers/peer.h"
#include "platform/winmsg.h"

class CoreHost {
public:
    virtual ~CoreHost() = default;

    // The core's timers, one-shot or repeating by id, delivered to AppCore::OnTimer;
    // starting a running timer restarts it.
    virtual bool SetTimer(unsigned id, unsigned ms) = 0;
    virtual void KillTimer(unsigned id) = 0;
    // Waits ms milliseconds while messages, arriving packets included, go on.
    virtual void WaitPumping(int ms) = 0;
    // Queues msg for the core's window (AppCore::OnWindowMessage); safe from any thread.
    virtual bool Post(UINT msg, WPARAM w, LPARAM l) = 0;

    // The known peers changed: each change (the send windows follow them), and the count.
    virtual void InsertPeer(Peer *) {}
    virtual void UpdatePeer(Peer *) {}
    virtual void RemovePeer(Peer *) {}
    virtual void ClearPeers() {}
    virtual void PeerCountChanged() {}
    // A receipt or a key reply, offered to the host's own sends before the scripts'; true
    // when one took it.
    virtual bool OfferReceipt(const PeerAddr &, int) { return false; }
    virtual bool OfferKeyReply(const PeerAddr &, const KeyRecord &) { return false; }
    // Absence was switched (by anyone).
    virtual void AbsenceChanged() {}
    // Messages, notices or offers changed (the test hooks write their status).
    virtual void StatusChanged() {}
    // The number of messages waiting for offline recipients changed (AppCore::QueuedCount).
    virtual void QueueChanged() {}
    // count queued messages failed for having waited too long.
    virtual void QueueExpired(int count) {
        std::fprintf(stderr, "quill: %d queued message(s) not delivered within 7 days, given up\n",
                     count);
    }
    // The shut-down, after the goodbye and before the settings are saved: every window
    // and kept message goes.
    virtual void CloseAll() {}
    // Something went wrong that the user should know of, once (the history's faults);
    // messaging goes on. UTF-8. Never shown inside this call: the caller may be about to
    // send a receipt.
    virtual void ReportProblem(const std::string &text) {
        std::string line = text; // one line on standard error
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "quill: %s\n", line.c_str());
    }
    // A script asked for the orderly shut-down; the host runs it once the call returned.
    virtual void Quit() = 0;
};
