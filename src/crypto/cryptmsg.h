#pragma once
// The encrypted message text: "<chosen word>:<wrapped message key>:<body>", all in
// hexadecimal, with the message key wrapped by the recipient's public key.
#include <cstdint>

#include "peers/peer.h"
#include "settings/cfg.h"

// The most text bytes that go encrypted (with its NUL the body stays below 7689 bytes).
constexpr int MAX_CRYPT_TEXT = 7680;

// The most text bytes whose encrypted text, with a key of modulusBytes, takes at most
// room bytes; never more than an encrypted body carries (MAX_CRYPT_TEXT - 1). 0 when
// nothing fits.
int MaxCryptText(int room, int modulusBytes);

// Encrypts text for peer (its key record and status word) into out (MAX_UDPBUF bytes).
// False, with the failing step shown in an error box, when it cannot be done; out then
// holds no text that may be sent.
[[nodiscard]] bool EncryptMessage(const CryptState &crypt, const Peer &peer, const char *text,
                                  char *out);

// Replaces the encrypted text in msgBuf (MAX_UDPBUF bytes) by the plain text. *capa gets
// the chosen word as soon as it is read. False for a text that is not a readable encrypted
// body; nothing is shown.
[[nodiscard]] bool DecryptMessage(const CryptState &crypt, char *msgBuf, std::uint32_t *capa);
