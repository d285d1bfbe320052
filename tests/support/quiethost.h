#pragma once
// A presence host that does nothing and answers no: for benchmarks and fuzz targets that
// only drive Presence.
#include "presence/presence.h"

class QuietHost : public PresenceHost {
public:
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
    void WaitPumping(int) override {}
    void InsertPeer(Peer *) override {}
    void UpdatePeer(Peer *) override {}
    void RemovePeer(Peer *) override {}
    void ClearPeers() override {}
    void SetTrayTip() override {}
    void ReleaseRecipient(const PeerAddr &) override {}
    void ForgetPacketsOf(const PeerAddr &) override {}
    void OnMessage(Packet &) override {}
    void OnNotice(Packet &) override {}
    void OnFilesRelease(Packet &) override {}
    void AnswerKeyRequest(Packet &) override {}
    void TakeKeyReply(Packet &) override {}
    bool CanEncrypt() const override { return false; }
};
