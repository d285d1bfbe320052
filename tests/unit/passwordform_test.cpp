#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "settings/passwordform.h"

namespace {

std::string Form(const char *text) {
    char out[PASSWORD_FORM];
    std::memset(out, 'x', sizeof out);
    EXPECT_TRUE(MakePasswordForm(text, out));
    EXPECT_NE(std::memchr(out, 0, sizeof out), nullptr);
    return out;
}

TEST(PasswordForm, OneWayFormNamesItsFunctionAndChecks) {
    std::string form = Form("secret");
    EXPECT_EQ(form.rfind("$pbkdf2-sha256$200000$", 0), 0u) << form;
    EXPECT_LT(form.size(), static_cast<size_t>(PASSWORD_FORM));
    EXPECT_EQ(form.find("secret"), std::string::npos);
    // "secret" as stored before, with the salt 00 01 .. 0f: what saved settings hold must
    // keep unlocking. The digest was computed outside this code, by
    //   python3 -c "import hashlib; print(hashlib.pbkdf2_hmac('sha256', b'secret',
    //               bytes(range(16)), 200000, 32).hex())"
    // and, the same, by openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:secret
    //   -kdfopt hexsalt:000102030405060708090a0b0c0d0e0f -kdfopt iter:200000 PBKDF2
    const std::string stored = "$pbkdf2-sha256$200000$000102030405060708090a0b0c0d0e0f$"
                               "7f603e059e45d09fbf5ed2ba99f79aa06866c904ed1f95d56dd3c063b1e704fe";

    struct Case {
        const char *typed;
        bool ok;
    } cases[] = {
        {"secret", true}, {"Secret", false}, {"secre", false}, {"secret ", false}, {"", false}};
    for (const std::string &f : {form, stored})
        for (const Case &c : cases)
            EXPECT_EQ(CheckPasswordForm(f.c_str(), c.typed), c.ok) << f << " " << c.typed;
}

TEST(PasswordForm, SaltMakesEveryFormDifferent) {
    EXPECT_NE(Form("secret"), Form("secret"));
}

TEST(PasswordForm, EmptyPasswordMeansNone) {
    EXPECT_EQ(Form(""), "");
    EXPECT_TRUE(CheckPasswordForm("", ""));
    EXPECT_FALSE(CheckPasswordForm("", "a"));
}

// Only the first 49 bytes of a password count, as in the dialog's edit.
TEST(PasswordForm, LongPasswordsCountTheirFirst49Bytes) {
    std::string long49(49, 'p');
    std::string form = Form((long49 + "tail").c_str());
    EXPECT_TRUE(CheckPasswordForm(form.c_str(), long49.c_str()));
    EXPECT_TRUE(CheckPasswordForm(form.c_str(), (long49 + "other").c_str()));
    EXPECT_FALSE(CheckPasswordForm(form.c_str(), long49.substr(0, 48).c_str()));
}

TEST(PasswordForm, EarlierLayoutStillUnlocks) {
    const char abc[] = "\x1E\x1D\x1C"; // abc, each byte as (NOT b) AND 0x7F
    struct Case {
        const char *typed;
        bool ok;
    } cases[] = {
        {"abc", true},
        {"abd", false},
        {"ab", false},
        {"abcd", false},
        {"", false},
        {"\xE1\xE2\xE3", true}, // the high bit is lost in this layout
        {"abc\x7F"
         "x",
         true}, // 0x7F ends the form
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckPasswordForm(abc, c.typed), c.ok) << c.typed;
}

// A damaged or hand-edited one-way form is never taken as one: it can only match as an
// earlier-layout text, and absurd iteration counts are not run.
TEST(PasswordForm, DamagedFormsDoNotParse) {
    std::string good = Form("secret");
    std::string cases[] = {
        "$pbkdf2-sha256$",
        "$pbkdf2-sha256$x$00$00",
        "$pbkdf2-sha256$999999999$" + good.substr(good.find('$', 16) + 1),
        "$pbkdf2-sha256$10$" + good.substr(good.find('$', 16) + 1),
        good.substr(0, good.size() - 1),
        good + "0",
    };
    for (const std::string &c : cases) {
        EXPECT_FALSE(CheckPasswordForm(c.c_str(), "secret")) << c;
    }
}

// The text from the edit is wiped at once, the password's own copy when it goes; it is
// cut to whole characters, as wherever else a password is typed.
TEST(TypedPassword, EveryCopyIsWipedAndTheCutKeepsWholeCharacters) {
    std::string prefix(MAX_PASSWORD - 1, 'p');
    std::string utf8 = prefix + "口令";
    alignas(TypedPassword) unsigned char storage[sizeof(TypedPassword)];
    auto *typed = new (storage) TypedPassword(std::move(utf8));
    EXPECT_EQ(std::string(typed->Text()), prefix) << "a character is not cut in half";
    EXPECT_EQ(utf8, std::string(utf8.size(), '\0')); // NOLINT(bugprone-use-after-move)
    typed->~TypedPassword();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(storage), sizeof(storage)),
              std::string(sizeof(storage), '\0'));

    TypedPassword wire(std::string("口令"));
    EXPECT_STREQ(wire.Text(), "\xbf\xda\xc1\xee"); // wire bytes
}

} // namespace
