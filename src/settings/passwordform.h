#pragma once
// The stored one-way form of the lock password (PasswordStr). The password itself is
// never kept, shown or logged.

constexpr int MAX_PASSWORD = 49;   // bytes of a password that count
constexpr int PASSWORD_FORM = 260; // size of the stored form, terminator included

// Writes the one-way form of text (its first 49 bytes) into out (PASSWORD_FORM bytes):
// "$pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>", or an empty text for an empty
// password. False (out unchanged) when no random salt can be had.
[[nodiscard]] bool MakePasswordForm(const char *text, char *out);

// True when typed yields stored: the one-way form above, or the earlier layout where
// each byte b is kept as (NOT b) AND 0x7F. An empty stored form matches only an empty
// typed text.
[[nodiscard]] bool CheckPasswordForm(const char *stored, const char *typed);
