// The recorded keys of the peers: the fingerprint, the file format with its escapes and
// damaged lines, the atomic write, and the states a peer's key can be in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "../support/cryptkeys.h"
#include "../support/testfiles.h"
#include "crypto/keytrust.h"
#include "net/packet.h"
#include "platform/codepage.h"
#include "util/textutil.h"

namespace {
namespace fs = std::filesystem;

// Tests the record of peer keys, from fingerprint to saved file to the state of a peer. Peers
// built here by name and host, able to encrypt unless a status is given, are passed to KeyTrust:
// Check compares an offered key with the recorded one and records a first key, while Accept
// replaces the record with the state the user agreed to. Tests that read a file through the
// constructor must write it before creating the KeyTrust.
Peer Named(const std::string &user, const std::string &host,
           std::uint32_t status = OPT_CAN_ENCRYPT) {
    Peer p;
    CopyBounded(p.userName, user.c_str(), MAX_NAMEBUF);
    CopyBounded(p.hostName, host.c_str(), MAX_NAMEBUF);
    p.status = status;
    return p;
}

// It has the length and lower-case digits a line needs, so each damaged line below fails for its
// own defect and not for its fingerprint.
const std::string FP(64, 'a');

TEST(KeyTrust, FingerprintIsTheSha256OfTheKeyAsTheReplyCarriesIt) {
    KeyRecord key;
    key.exponent = 0x10001;
    key.key = {0x02, 0x01}; // least significant first: the reply reads "10001-0102"
    // printf '10001-0102' | sha256sum
    EXPECT_EQ(KeyFingerprint(key),
              "f9baf1a87551c8e55358244accd71d17ca74feefcafc29110b5a5b3e4a6d1b37");
    // A record without a key yields an empty fingerprint rather than the hash of an empty modulus.
    EXPECT_EQ(KeyFingerprint(KeyRecord{}), "");
    // Display form: upper-case groups of four, with a line break after eight groups. These 36
    // digits therefore leave one group on the second line.
    EXPECT_EQ(FormatFingerprint("0123456789abcdef0123456789abcdef0123"),
              "0123 4567 89AB CDEF 0123 4567 89AB CDEF\n0123");
}

TEST(KeyTrust, TheFileReadsAsWrittenNamesEscaped) {
    TempDir dir;
    std::string path = (dir.Path() / "Tessaly.keys").string();
    FixtureKeys keys;
    const KeyRecord &key = keys.crypt.pubKey[KEY_1024];
    {
        KeyTrust trust(path);
        EXPECT_EQ(trust.Check(Named("li", "PC7"), key), KeyCheck::First);
        // Tab and newline separate fields and lines, and % starts an escape, so inside names they
        // must be written as %09, %0A and %25. The name is given in wire encoding, but the file is
        // expected to hold it as UTF-8.
        EXPECT_EQ(trust.Check(Named(Utf8ToWire("王\t%"), "h\nx"), key), KeyCheck::First);
        // A null key records the peer as accepted in clear, written as 0 bits and "-" in place of
        // a fingerprint.
        trust.Accept(Named("plain", "pc"), nullptr);
        trust.Accept(Named("#admin", "pc"), nullptr); // not read as a comment
    }
    std::string text = ReadFile(path);
    std::string fp = KeyFingerprint(key);
    EXPECT_NE(text.find("li\tPC7\t1024\t" + fp + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("王%09%25\th%0Ax\t1024\t" + fp + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("plain\tpc\t0\t-\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_NE(text.find("%23admin\tpc\t0\t-\n"), std::string::npos) << text;
    // A second object knows only what the file holds, so these checks prove that escaped names and
    // the "-" mark are read back correctly.
    KeyTrust again(path);
    EXPECT_EQ(again.Count(), 4);
    // Names compare as peers do: letter case aside.
    EXPECT_EQ(again.Check(Named("LI", "pc7"), key), KeyCheck::Same);
    EXPECT_EQ(again.Check(Named(Utf8ToWire("王\t%"), "h\nx"), key), KeyCheck::Same);
    ASSERT_TRUE(again.Find(Named("plain", "pc")));
    EXPECT_EQ(again.Find(Named("plain", "pc"))->fingerprint, "");
}

TEST(KeyTrust, DamagedLinesAreSkipped) {
    KeyTrust trust("");
    // Three lines must survive: one ending in CR LF, one for a peer in clear, and a last one
    // without a newline. The others each break one rule, such as field count, fingerprint form, a
    // valid bit count, a % followed by two hex digits, or a user name that is present and not too
    // long. "-" is valid only with 0 bits.
    trust.Parse("# comment\n"
                "good\tpc\t1024\t" +
                FP +
                "\r\n"
                "\n"
                "short\tpc\t1024\n"
                "extra\tpc\t1024\t" +
                FP +
                "\tmore\n"
                "upper\tpc\t1024\t" +
                std::string(64, 'A') +
                "\n"
                "cut\tpc\t1024\t" +
                FP.substr(1) +
                "\n"
                "bits\tpc\tmany\t" +
                FP +
                "\n"
                "negative\tpc\t-8\t" +
                FP +
                "\n"
                "plainbits\tpc\t512\t-\n"
                "escape\tp%Zc\t1024\t" +
                FP +
                "\n"
                "\tpc\t1024\t" +
                FP +
                "\n"
                "long" +
                std::string(60, 'u') + "\tpc\t1024\t" + FP +
                "\n"
                "plain\tpc\t0\t-\n"
                "last\tpc\t512\t" +
                FP);
    EXPECT_EQ(trust.Count(), 3);
    // Looking up the names shows that the right three were kept, which the count alone would not.
    for (const char *user : {"good", "plain", "last"})
        EXPECT_TRUE(trust.Find(Named(user, "pc"))) << user;
}

TEST(KeyTrust, ALeftoverOfAnInterruptedSaveGoesAtTheNextStart) {
    TempDir dir;
    std::string path = (dir.Path() / "Tessaly.keys").string();
    // Six characters follow the last dot here and eight in the next name. Only the six-character
    // form is removed, so other files in the directory with a similar name stay.
    std::ofstream(dir.Path() / ".Tessaly.keys.Ab3dE9") << "half written";
    std::ofstream(dir.Path() / ".Tessaly.keys.toolong1") << "not ours";
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // constructor reads it.
    std::ofstream(path) << "li\tPC7\t1024\t" << FP << "\n";
    KeyTrust trust(path);
    EXPECT_EQ(trust.Count(), 1);
    EXPECT_FALSE(fs::exists(dir.Path() / ".Tessaly.keys.Ab3dE9"));
    EXPECT_TRUE(fs::exists(dir.Path() / ".Tessaly.keys.toolong1"));
}

// A recorded peer that drops OPT_CAN_ENCRYPT, or offers another key, is changed until the
// user accepts its new state; a peer accepted in clear takes its next key as a first one.
TEST(KeyTrust, ChangesLastUntilAccepted) {
    TempDir dir;
    KeyTrust trust((dir.Path() / "keys").string());
    FixtureKeys a, b(false);
    const KeyRecord &first = a.crypt.pubKey[KEY_1024], &other = b.crypt.pubKey[KEY_512];
    Peer li = Named("li", "PC7");
    EXPECT_FALSE(trust.IsChanged(li));
    EXPECT_EQ(trust.Check(li, first), KeyCheck::First);
    EXPECT_EQ(trust.Check(li, first), KeyCheck::Same);
    // A differing key marks the peer as changed but does not replace the record. The fingerprint
    // below is therefore still that of the first key, and offering that key again ends the change.
    EXPECT_EQ(trust.Check(li, other), KeyCheck::Changed);
    EXPECT_TRUE(trust.IsChanged(li));
    EXPECT_EQ(trust.FingerprintOf(li), KeyFingerprint(first)) << "the recorded one";
    EXPECT_EQ(trust.Check(li, first), KeyCheck::Same);
    EXPECT_FALSE(trust.IsChanged(li));

    // Same user and host, so the same record, but without the encryption option.
    Peer forged = Named("li", "PC7", 0);
    EXPECT_TRUE(trust.IsDowngraded(forged));
    trust.Accept(forged, nullptr);
    EXPECT_FALSE(trust.IsChanged(forged));
    // Accepting the peer in clear dropped the old fingerprint, so even a key reported as changed
    // before now counts as first and is recorded with its 512 bits.
    EXPECT_EQ(trust.Check(li, other), KeyCheck::First);
    EXPECT_EQ(trust.Find(li)->bits, 512);
}

} // namespace
