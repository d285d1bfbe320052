#pragma once
// The public-key exchange: the request a sender sends to a recipient without a key, the
// reply with one of the own public keys, and the reading of a reply.
#include <functional>

#include "net/msgmng.h"
#include "net/packet.h"
#include "settings/cfg.h"

// The text of CMD_KEY_REQUEST ("25003" with the own 1024-bit key, else "1001"); out holds
// at least 16 bytes.
void MakeKeyRequestText(const CryptState &crypt, char *out);
// Sends that request to a recipient whose key is missing.
bool SendKeyRequest(MsgMng &msgMng, const CryptState &crypt, const PeerAddr &to);

// The text of the CMD_KEY_REPLY to a request text: "%X:%X-" (own word, exponent) and the
// modulus in upper-case hexadecimal, most significant byte first. False when the request
// shares nothing with the own word or asks for a key not held. out holds MAX_UDPBUF bytes.
[[nodiscard]] bool MakeKeyReply(const CryptState &crypt, const char *request, char *out);
// Answers a CMD_KEY_REQUEST packet.
void AnswerKeyRequest(MsgMng &msgMng, const CryptState &crypt, const Packet &packet);

// Reads the text of a CMD_KEY_REPLY into key. False for a missing part or a key that
// cannot serve (a modulus below 512 bits or not hexadecimal, an exponent below 3 or even).
[[nodiscard]] bool ResolveKeyReply(const char *text, KeyRecord *key);

// Offered a reply's key; true when a waiting recipient with the sender's address and port
// took it.
using KeyReplyTaker = std::function<bool(const PeerAddr &from, const KeyRecord &key)>;
// Reads a CMD_KEY_REPLY packet and offers its key; ignored while no own key exists.
// True when the key was taken.
bool TakeKeyReply(const CryptState &crypt, const Packet &packet, const KeyReplyTaker &offer);
