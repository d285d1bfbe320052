#include "platform/plainfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int NotPlainError(mode_t mode) {
    if (S_ISLNK(mode))
        return ELOOP;
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}
} // namespace

int OpenPlainFile(const std::string &path, int flags, mode_t mode) {
    // Looked at first, so that a device is not even opened (opening one can act).
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = NotPlainError(st.st_mode);
        return -1;
    }
    // O_NONBLOCK: whatever took the path's place since lstat cannot hold the open; it has
    // no effect on a regular file's reads and writes.
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = NotPlainError(st.st_mode);
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void NotePlainFileRefused(const char *what, const std::string &path, int err) {
    if (err != ELOOP && err != EISDIR && err != EINVAL)
        return; // missing or not allowed: nothing special about the file
    static std::mutex lock;
    static std::set<std::string> noted;
    std::lock_guard<std::mutex> guard(lock);
    if (!noted.insert(path).second)
        return;
    const char *why = err == ELOOP    ? "is a symbolic link"
                      : err == EISDIR ? "is a folder"
                                      : "is not a regular file";
    std::fprintf(stderr, "quill: %s file %s %s: not used\n", what, path.c_str(), why);
}
