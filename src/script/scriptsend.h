#pragma once
// One Send call of a script: the send window's send logic with a timer of its own and no
// question. When the resends are used up the call ends; who got it and who did not is
// then read from the recipients' states.
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "peers/peerlist.h"
#include "sending/sendretry.h"

class ScriptSend : public SendRetryHost {
public:
    using Done = std::function<void(ScriptSend &)>;
    // names: the recipients as the script named them, in the order they are sent to.
    ScriptSend(MsgMng &msgMng, const Cfg &cfg, LogMng *log, MessageCrypt &crypt, int packetNo,
               std::vector<std::string> names, Done done);

    SendRetry &Retry() { return retry; }
    // The option insecure: a recipient whose encryption changed is sent to as it now asks,
    // instead of being reported failed without sending.
    void SetInsecure(bool on) { insecure = on; }
    // Told of each recipient that missed every resend.
    void OnPeerSilent(std::function<void(Peer &)> fn) { silent = std::move(fn); }
    // The option queue: who is still silent when the resends are used up waits for its
    // return instead of failing (also at a shut-down).
    void SetQueue(bool on) { queue = on; }
    bool Queues() const { return queue; }

    // The names of the recipients that sent a receipt, of those queued, and of the others.
    void Results(std::vector<std::string> *delivered, std::vector<std::string> *queued,
                 std::vector<std::string> *failed) const;
    bool IsDone() const { return done == nullptr; }

    bool StartRetryTimer(unsigned ms) override;
    void StopRetryTimer() override;
    RetryAnswer AskRetry(const std::string &text, bool canLater) override;
    void CloseQuestion() override {}
    void SendDone() override;
    bool AskKeyChange(const std::string &) override { return insecure; }
    void PeerSilent(Peer &p) override {
        if (silent)
            silent(p);
    }

private:
    QTimer timer;
    SendRetry retry;
    std::vector<std::string> names;
    Done done;
    std::function<void(Peer &)> silent;
    bool insecure = false;
    bool queue = false;
};
