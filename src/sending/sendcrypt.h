#pragma once
// The send action's encryption through the own key pairs of the settings.
#include "sending/sendretry.h"
#include "settings/cfg.h"

class SendCrypt : public MessageCrypt {
public:
    explicit SendCrypt(const Cfg &cfg) : cfg(cfg) {}
    bool HasKey1024() const override;
    bool HasKey512() const override;
    bool EncryptMessage(const Peer &peer, const char *text, char *out, int size) override;
    void SendKeyRequest(MsgMng &msgMng, const Peer &to) override;

private:
    const Cfg &cfg;
};
