/*
 * Holds a map from peer to accepted key fingerprint, loaded from a text file when the object is
 * built and written back whole whenever Record changes an entry. Check judges a key that arrives
 * and Accept stores the user's decision; both go through Record, which saves at once. A second
 * map, offers, notes differing keys until they are accepted or the recorded key returns; it is not
 * written to the file. Both maps use the folded key from KeyOf, so a lookup, a loaded line and a
 * live peer meet on the same entry. Format and Parse are each other's reverse and must be changed
 * together.
 */
#include "crypto/keytrust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/regstore.h"
#include "crypto/rsakey.h"
#include "net/packet.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/plainfile.h"
#include "util/hexutil.h"
#include "util/textutil.h"

namespace {
constexpr size_t MAX_TRUST_FILE = 8u << 20;
// A SHA-256 digest has 32 bytes, written as two digits each.
constexpr int FINGERPRINT_DIGITS = 64;
const char *const FILE_HEAD = "# quill: the public keys of the peers as first seen\n"
                              "# user<TAB>host<TAB>bits<TAB>SHA-256 (bits 0 and - : accepted "
                              "without encryption)\n";

// Changes A to Z and nothing else, whatever the locale, so the map keys do not depend on the
// user's language settings.
std::string Fold(const char *name) {
    std::string out;
    for (const char *s = name; *s; s++)
        out += (*s >= 'A' && *s <= 'Z') ? char(*s - 'A' + 'a') : *s;
    return out;
}

// Names as UTF-8; tabs, line ends, '%', '#' (a line starting with it is a comment) and
// bytes that are no text as %XX.
void AppendName(std::string &out, const std::string &wire) {
    // Gives three characters, so a tab becomes %09; the fourth byte of buf is for the terminating
    // NUL.
    auto escape = [&](unsigned char byte) {
        char buf[4];
        std::snprintf(buf, sizeof(buf), "%%%02X", byte);
        out += buf;
    };
    DecodeWire(
        wire,
        [&](std::string_view utf8) {
            for (char c : utf8) {
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 0x20 || u == 0x7F || c == '%' || c == '#')
                    escape(u);
                else
                    out += c;
            }
        },
        escape);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reverse of AppendName; false for a broken escape or a name that does not fit.
bool ParseName(const std::string &field, std::string *wire) {
    std::string utf8, out;
    // Collected text needs converting from UTF-8 but escaped bytes are wire bytes already, so the
    // two are kept apart: text is converted in runs, between escapes.
    auto flush = [&] {
        out += Utf8ToWire(utf8);
        utf8.clear();
    };
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] != '%') {
            utf8 += field[i];
            continue;
        }
        // Both digits must lie inside the field: in "%41" i is 0 and 2 < 3 holds, while "%4" gives
        // -1 and the name is refused.
        int hi = i + 2 < field.size() ? HexDigit(field[i + 1]) : -1;
        int lo = hi >= 0 ? HexDigit(field[i + 2]) : -1;
        if (lo < 0)
            return false;
        // The text before the escape has to go out first, or the byte would land ahead of it.
        flush();
        out += char(hi * 16 + lo);
        i += 2;
    }
    flush();
    // The size limit leaves room for the NUL in a MAX_NAMEBUF buffer. An embedded NUL is refused
    // because Parse copies the names as C strings, which would end there.
    if (out.empty() || out.size() >= MAX_NAMEBUF || out.find('\0') != std::string::npos)
        return false;
    *wire = std::move(out);
    return true;
}

// Upper-case digits are refused because Check compares fingerprints as plain strings and
// KeyFingerprint writes lower case.
bool IsFingerprint(const std::string &text) {
    if (text.size() != FINGERPRINT_DIGITS)
        return false;
    for (char c : text)
        if (HexDigit(c) < 0 || (c >= 'A' && c <= 'F'))
            return false;
    return true;
}

// Empty fields are kept, so "a", two tabs and "b" give three fields, and an empty line gives one.
// Parse relies on this when it insists on exactly four.
std::vector<std::string> SplitTabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string ReadTrustFile(const std::string &path) {
    std::string text;
    int fd = OpenPlainFile(path, O_RDONLY);
    if (fd < 0) {
        // A missing file is the normal first start and stays silent; other failures to open are
        // reported. The caller gets an empty text either way.
        if (errno != ENOENT)
            NotePlainFileRefused("key", path, errno);
        return text;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || text.size() + size_t(n) > MAX_TRUST_FILE)
            break;
        text.append(buf, size_t(n));
    }
    close(fd);
    return text;
}

std::string DirOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
} // namespace

std::string KeyFingerprint(const KeyRecord &key) {
    if (!key.HasKey())
        return {};
    // The 16 extra bytes hold the exponent's at most 8 digits, the dash and a NUL.
    std::vector<char> text(size_t(key.KeyLen()) * 2 + 16);
    int head = std::snprintf(text.data(), 16, "%X-", unsigned(key.exponent));
    BytesToHexReversed(key.key.data(), key.KeyLen(), text.data() + head);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Counts the characters to be hashed, without a terminator: exponent 65537 gives "10001-", 6
    // characters, and a 128-byte modulus 256 more, so 262.
    size_t n = size_t(head) + size_t(key.KeyLen()) * 2;
    if (!EVP_Digest(text.data(), n, digest, &len, EVP_sha256(), nullptr))
        return {};
    std::string out;
    for (unsigned int i = 0; i < len; i++) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        out += pair;
    }
    return out;
}

std::string FormatFingerprint(const std::string &fingerprint) {
    std::string out;
    for (size_t i = 0; i < fingerprint.size(); i++) {
        // The line break is tested first because 32 is also a multiple of 4; at i = 32 a newline
        // replaces the space. Testing i keeps a separator from the very front.
        if (i && i % 32 == 0)
            out += '\n';
        else if (i && i % 4 == 0)
            out += ' ';
        char c = fingerprint[i];
        out += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    }
    return out;
}

// An empty result means there is no settings folder. A KeyTrust built from it starts empty and its
// Save returns false, so it works from memory alone.
std::string KeyTrustPath(int port) {
    std::string dir = RegStoreDir("Brennick");
    if (dir.empty())
        return {};
    return dir + (port == 2425 ? "/Tessaly.keys" : "/Tessaly" + std::to_string(port) + ".keys");
}

KeyTrust::KeyTrust(std::string path_) : path(std::move(path_)) {
    if (path.empty())
        return;
    {
        // Save holds the same lock while it writes, so a temporary file found under the lock does
        // not belong to a save in progress. Without the lock the leftovers stay where they are.
        FolderLock lock(DirOf(path));
        if (lock.Held())
            RemoveAtomicLeftovers(path);
    }
    Parse(ReadTrustFile(path));
}

std::string KeyTrust::KeyOf(const PeerAddr &peer) {
    return Fold(peer.userName) + '\t' + Fold(peer.hostName);
}

// The pointer leads into the map and stays good while other entries are added, but not across
// Parse, which clears the map.
const KeyTrust::Entry *KeyTrust::Find(const PeerAddr &peer) const {
    auto it = entries.find(KeyOf(peer));
    return it == entries.end() ? nullptr : &it->second;
}

std::string KeyTrust::FingerprintOf(const Peer &peer) const {
    if (peer.pubKey.HasKey())
        return KeyFingerprint(peer.pubKey);
    const Entry *e = Find(peer);
    return e ? e->fingerprint : std::string();
}

bool KeyTrust::IsDowngraded(const Peer &peer) const {
    const Entry *e = Find(peer);
    // An entry with an empty fingerprint was accepted without encryption, so a peer that announces
    // none matches it and is no downgrade.
    return e && !e->fingerprint.empty() && !(peer.status & OPT_CAN_ENCRYPT);
}

bool KeyTrust::IsChanged(const Peer &peer) const {
    return IsDowngraded(peer) || offers.count(KeyOf(peer));
}

KeyCheck KeyTrust::Check(const PeerAddr &peer, const KeyRecord &key) {
    std::string fingerprint = KeyFingerprint(key);
    const Entry *e = Find(peer);
    // A peer accepted without encryption has an entry but no fingerprint; its first key is
    // recorded like that of an unknown peer.
    if (!e || e->fingerprint.empty()) {
        Record(peer, key.KeyLen() * 8, fingerprint);
        return KeyCheck::First;
    }
    // Equal fingerprints already imply equal length, so the size test bites when the recorded bits
    // claim more than the key has.
    if (e->fingerprint == fingerprint && key.KeyLen() * 8 >= e->bits) {
        // The recorded key is back, so an earlier differing offer no longer marks the peer as
        // changed.
        offers.erase(KeyOf(peer));
        return KeyCheck::Same;
    }
    // The recorded entry is left alone here; Accept is what replaces it, so the next Check still
    // compares with the old key.
    offers[KeyOf(peer)] = fingerprint;
    return KeyCheck::Changed;
}

void KeyTrust::Accept(const PeerAddr &peer, const KeyRecord *key) {
    offers.erase(KeyOf(peer));
    if (key && key->HasKey())
        Record(peer, key->KeyLen() * 8, KeyFingerprint(*key));
    else
        Record(peer, 0, "");
}

void KeyTrust::Record(const PeerAddr &peer, int bits, const std::string &fingerprint) {
    Entry &e = entries[KeyOf(peer)];
    // The names are stored as the peer spells them now, while the map key is folded; "PC1" after
    // "pc1" updates the same entry.
    e.user = peer.userName;
    e.host = peer.hostName;
    e.bits = bits;
    e.fingerprint = fingerprint;
    // A failed save is reported but not undone: the entry counts for as long as this object lives.
    if (!Save())
        std::fprintf(stderr, "quill: the known keys could not be saved to %s\n", path.c_str());
}

std::string KeyTrust::Format() const {
    std::string out = FILE_HEAD;
    for (const auto &[key, e] : entries) {
        AppendName(out, e.user);
        out += '\t';
        AppendName(out, e.host);
        out += '\t' + std::to_string(e.bits) + '\t' +
               (e.fingerprint.empty() ? std::string("-") : e.fingerprint) + '\n';
    }
    return out;
}

void KeyTrust::Parse(const std::string &text) {
    entries.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = SplitTabs(line);
        Entry e;
        if (f.size() != 4 || !ParseName(f[0], &e.user) || !ParseName(f[1], &e.host))
            continue;
        char *rest = nullptr;
        long bits = std::strtol(f[2].c_str(), &rest, 10);
        // Text after the number, as in "1024x", is refused, as is anything above 8192 bits. strtol
        // answers an overflow with the largest long, which fails the same limit.
        if (f[2].empty() || *rest || bits < 0 || bits > MAX_MODULUS * 8)
            continue;
        bool plain = f[3] == "-";
        // Accepts "0" with "-" and a positive size with 64 digits; "1024" with "-" and "0" with a
        // fingerprint are both dropped.
        if (plain != (bits == 0) || (!plain && !IsFingerprint(f[3])))
            continue;
        e.bits = int(bits);
        if (!plain)
            e.fingerprint = f[3];
        // The map key is built through a PeerAddr so that KeyOf folds loaded names just as it does
        // a live peer's.
        PeerAddr key;
        CopyBounded(key.userName, e.user.c_str(), MAX_NAMEBUF);
        CopyBounded(key.hostName, e.host.c_str(), MAX_NAMEBUF);
        // Of two lines whose names differ only in case, the later one wins.
        entries[KeyOf(key)] = std::move(e);
    }
}

bool KeyTrust::Save() const {
    if (path.empty())
        return false;
    std::string dir = DirOf(path);
    std::error_code ec;
    // The error code is not looked at, since a missing parent makes the mkdir below fail. The last
    // folder is left to mkdir so that it is created with mode 0700.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    FolderLock lock(dir);
    return lock.Held() && WriteFileAtomic(path, Format(), 0600);
}
