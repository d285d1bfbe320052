#pragma once
// The stored one-way form of the lock password (PasswordStr), and a typed password
// while it is checked. The password itself is never kept, shown or logged.
#include <string>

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

// A typed password as wire bytes, whole characters of at most MAX_PASSWORD bytes (cut
// alike wherever it is typed, so a form made from it matches it later). The UTF-8 text
// it is made from is wiped at once, its own copies when it goes.
class TypedPassword {
public:
    explicit TypedPassword(std::string &&utf8);
    ~TypedPassword();
    TypedPassword(const TypedPassword &) = delete;
    TypedPassword &operator=(const TypedPassword &) = delete;

    const char *Text() const { return text; }

private:
    char text[MAX_PASSWORD + 1] = {};
};
