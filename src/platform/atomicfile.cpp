/*
 * Replaces files through a temporary neighbour and a rename, and cleans up neighbours left by
 * interrupted writers. The writer and the cleanup share one naming scheme, a dot, the file's name,
 * a dot and six characters, and must change together. FolderLock is separate: neither function
 * takes it, so callers hold it around them.
 */
#include "platform/atomicfile.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
        // A write may accept only part of the data, so the loop goes on with the rest.
        data.remove_prefix(size_t(n));
    }
    return true;
}

std::string DirOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The unique part mkostemp fills in.
constexpr char TEMP_PATTERN[] = ".XXXXXX";
// The array's 8 bytes less the leading dot, which TempPrefix already supplies, and the closing
// null leave 6.
constexpr size_t TEMP_UNIQUE = sizeof(TEMP_PATTERN) - 2;

std::string TempPrefix(const std::string &path) {
    return "." + BaseOf(path) + ".";
}

} // namespace

bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode) {
    std::string dir = DirOf(path);
    // mkostemp picks the unique part with O_EXCL, so two writers never share a temp file.
    std::string tmp = (dir == "/" ? "" : dir) + "/." + BaseOf(path) + TEMP_PATTERN;
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file. Setting the mode on the descriptor also avoids the umask.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    // Saved at once because close and unlink may overwrite errno before the caller reads it.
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
    // The new file is already in place here, so a folder that cannot be opened does not turn the
    // result into a failure.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void RemoveAtomicLeftovers(const std::string &path) {
    std::string dir = DirOf(path), prefix = TempPrefix(path);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    // On success the stream owns dfd and closedir closes it; only on failure is it closed by hand.
    DIR *d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        return;
    }
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // For "a.db" the prefix ".a.db." has 6 characters, so only names of 12 that begin with it
        // pass.
        if (name.size() != prefix.size() + TEMP_UNIQUE || name.compare(0, prefix.size(), prefix))
            continue;
        struct stat st;
        // Only files: whatever else carries such a name is not ours.
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
}

FolderLock::FolderLock(const std::string &dir)
    : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Waits until the lock is free and resumes after a signal; any other error leaves fd at -1, so
    // callers must check Held.
    while (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }
}

FolderLock::~FolderLock() {
    if (fd >= 0)
        close(fd);
}
