/*
 * Passes the send action's key checks, text encryption and key requests on to the crypto functions
 * with the settings it refers to, and keeps no state of its own.
 */
#include "sending/sendcrypt.h"

#include "crypto/cryptmsg.h"
#include "crypto/keyexchange.h"

bool SendCrypt::HasKey1024() const {
    return cfg.crypt.pubKey[KEY_1024].HasKey();
}

bool SendCrypt::HasKey512() const {
    return cfg.crypt.pubKey[KEY_512].HasKey();
}

bool SendCrypt::EncryptMessage(const Peer &peer, const char *text, char *out, int size) {
    // The encrypted text may take a whole packet.
    return size >= MAX_UDPBUF && ::EncryptMessage(cfg.crypt, peer, text, out);
}

void SendCrypt::SendKeyRequest(MsgMng &msgMng, const Peer &to) {
    ::SendKeyRequest(msgMng, cfg.crypt, to);
}
