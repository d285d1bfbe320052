/*
 * Keeps each RSA pair in a PEM file named after the container and the user. GetOrCreatePair holds
 * a folder lock while it reads the file or generates and stores a new pair, and hands out a new
 * pair only once it is on disk. The PEM text is wiped from memory after use. Errno carries the
 * outcome between the steps, above all ENOENT for a file that does not exist yet.
 */
#include "crypto/keystore.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <openssl/crypto.h>
#include <unistd.h>

#include "crypto/rsakey.h"
#include "platform/atomicfile.h"
#include "platform/plainfile.h"
#include "platform/runtimedir.h"

namespace {
constexpr std::size_t MAX_PEM = 64 * 1024; // a key file is a few kilobytes

bool SafeNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The file's bytes; false with errno ENOENT when there is none. A pipe there would hold
// the start.
bool ReadKeyFile(const std::string &path, std::string *pem) {
    int fd = OpenPlainFile(path, O_RDONLY);
    if (fd < 0) {
        int err = errno;
        NotePlainFileRefused("key", path, err);
        // Restored after the note, because GetOrCreatePair decides by this value whether to
        // generate a pair.
        errno = err;
        return false;
    }
    // Sized once for the largest read, so the string never regrows and leaves an unwiped copy of
    // the key behind.
    pem->assign(MAX_PEM, '\0');
    std::size_t got = 0;
    while (got < MAX_PEM) {
        ssize_t n = read(fd, pem->data() + got, MAX_PEM - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    int err = errno;
    close(fd);
    pem->resize(got);
    errno = err;
    return true;
}

void Wipe(std::string *secret) {
    OPENSSL_cleanse(secret->data(), secret->size());
    secret->clear();
}

} // namespace

std::string KeyStoreDir() {
    std::string base = XdgBaseDir("XDG_DATA_HOME", ".local/share");
    return base.empty() ? base : base + "/Brennick/keys";
}

std::string ContainerPath(const std::string &dir, const char *name, const char *user) {
    std::string path = dir + "/" + name + ".";
    static const char hex[] = "0123456789ABCDEF";
    for (const char *p = user; *p; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (SafeNameByte(c)) {
            path += char(c);
        } else {
            // "a/b" becomes "a%2Fb". The percent sign is itself escaped, as %25, so two different
            // names cannot share a file.
            path += '%';
            path += hex[c >> 4];
            path += hex[c & 0xF];
        }
    }
    return path + ".pem";
}

bool OpenKeyFolder(const std::string &dir) {
    if (dir.empty())
        return false;
    std::error_code ec;
    // Makes the parents only; its error is ignored because OwnPrivateDir decides the result for
    // the folder itself.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    return !OwnPrivateDir(dir).empty();
}

PkeyPtr GetOrCreatePair(const std::string &path, int bits) {
    // Two copies starting together (other ports) must end with the same stored pair.
    FolderLock lock(path.substr(0, path.rfind('/') + 1));
    std::string pem;
    if (ReadKeyFile(path, &pem)) {
        PkeyPtr pair = PrivateKeyFromPem(pem, bits);
        Wipe(&pem);
        if (!pair)
            errno = EBADMSG;
        return pair;
    }
    // Any failure other than a missing file stops here, so a key that exists but cannot be read is
    // not replaced by a new one.
    if (errno != ENOENT)
        return nullptr;
    PkeyPtr pair = GenerateRsaPair(bits);
    if (!pair)
        return nullptr;
    pem = PrivateKeyPem(pair.get());
    bool stored = !pem.empty() && WriteFileAtomic(path, pem, 0600);
    Wipe(&pem);
    if (!stored)
        return nullptr;
    return pair;
}

bool DestroyContainer(const std::string &path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}
