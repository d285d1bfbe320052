#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the new one.
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes data to a uniquely named temporary file in the same directory, flushes it to
// disk, renames it over path and flushes the directory. False (and path untouched) on any
// failure; errno tells why.
[[nodiscard]] bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode);

// Removes the temporary files that WriteFileAtomic (path) left behind when its writer was
// killed between creating and renaming them. Only with the writers' FolderLock held, so
// that no save in progress loses its file.
void RemoveAtomicLeftovers(const std::string &path);

// An exclusive lock on a folder while the object lives: the programs that replace files
// in it by rename take turns under it. The folder itself is locked because the files are
// replaced.
class FolderLock {
public:
    explicit FolderLock(const std::string &dir);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool Held() const { return fd >= 0; }

private:
    int fd = -1;
};
