#pragma once
// Key continuity: the fingerprint of every peer's public key as first seen, per user and
// host name, in a file of its own beside the settings. A key that differs from the one
// recorded, or a peer that stops announcing encryption, is a change the user is asked
// about; nothing recorded is taken as it comes and recorded.
#include <cstdint>
#include <map>
#include <string>

#include "net/peeraddr.h"
#include "peers/peer.h"

constexpr int MIN_MODULUS = 64; // bytes (512 bits): shorter keys are refused always

// SHA-256 over the key as a key reply carries it ("%X-" of the exponent, then the modulus
// in upper-case hexadecimal, most significant byte first): 64 lower-case digits, or empty
// without a key.
std::string KeyFingerprint(const KeyRecord &key);
// For reading aloud: groups of four digits, upper case, eight to a line.
std::string FormatFingerprint(const std::string &fingerprint);

// The store's file for the settings of port: Tessaly.keys, Tessaly<port>.keys.
std::string KeyTrustPath(int port);

enum class KeyCheck {
    First,   // nothing recorded: recorded now
    Same,    // the recorded key
    Changed, // another key, or a shorter one
};

class KeyTrust {
public:
    struct Entry {
        std::string user, host;  // wire bytes
        int bits = 0;            // 0: accepted without encryption
        std::string fingerprint; // empty: accepted without encryption
    };

    // Loads path (a missing file is an empty store; damaged lines are skipped) and removes
    // temporary files an interrupted save left beside it.
    explicit KeyTrust(std::string path);

    const Entry *Find(const PeerAddr &peer) const;
    // The fingerprint of the key the peer holds now, else of the one recorded; empty when
    // neither is known.
    std::string FingerprintOf(const Peer &peer) const;
    // The peer has a recorded key but announces no encryption any more.
    bool IsDowngraded(const Peer &peer) const;
    // Downgraded, or it offered another key in this run that the user has not accepted.
    bool IsChanged(const Peer &peer) const;
    // A key reply's key: First records it (and saves); Changed notes it as offered.
    KeyCheck Check(const PeerAddr &peer, const KeyRecord &key);
    // The user accepted the peer's new state: key, or none for sending without encryption.
    void Accept(const PeerAddr &peer, const KeyRecord *key);

    // The file's text; one line per peer, tab-separated, names escaped as %XX where they
    // hold a tab, a line end, '%', '#' or a byte that is not text.
    std::string Format() const;
    // Entries of text; lines that do not read are skipped. Replaces what was held.
    void Parse(const std::string &text);
    [[nodiscard]] bool Save() const;
    const std::string &Path() const { return path; }
    int Count() const { return int(entries.size()); }

private:
    static std::string KeyOf(const PeerAddr &peer);
    void Record(const PeerAddr &peer, int bits, const std::string &fingerprint);

    std::string path;
    std::map<std::string, Entry> entries;      // by folded user and host name
    std::map<std::string, std::string> offers; // keys offered this run that differ
};
