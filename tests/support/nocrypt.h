#pragma once
// A send window's encryption with no keys: every message goes in plain text.
#include "sending/sendretry.h"

class NoCrypt : public MessageCrypt {
public:
    bool HasKey1024() const override { return false; }
    bool HasKey512() const override { return false; }
    bool EncryptMessage(const Peer &, const char *, char *, int) override { return false; }
    void SendKeyRequest(MsgMng &, const Peer &) override {}
};
