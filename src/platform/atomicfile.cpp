/*
 * Writes the new content to a hidden temporary file beside the target and renames it over the
 * target once the data is flushed. The shared directory matters because a rename cannot cross file
 * systems.
 */
#include "platform/atomicfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        data.remove_prefix(size_t(n));
    }
    return true;
}

std::string DirOf(const std::string &path) {
    // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode) {
    std::string dir = DirOf(path);
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // mkostemp picks the unique part with O_EXCL, so two writers never share a temp file.
    std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode regardless of the
    // umask.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    // Saved here because close and unlink may overwrite errno before the caller reads it.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        errno = err;
        return false;
    }
    // The rename is durable only once the directory entry is on disk.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}
