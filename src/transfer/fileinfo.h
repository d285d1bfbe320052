#pragma once
// What the attachment side reads of a path: kind, size, times and the two attributes a
// Linux file has in the sense of the wire (read-only, hidden).
#include <cstdint>
#include <string>

constexpr std::uint64_t FILETIME_1970 = 116444736000000000ull; // 1970-01-01 in file time

struct FileInfo {
    std::string name; // final component, wire bytes; empty for "/"
    bool isDir = false;
    bool isSpecial = false; // neither a plain file nor a folder: a link, a pipe, a device
    bool readOnly = false;  // no write permission bit at all
    bool hidden = false;    // the name starts with a dot
    std::uint64_t size = 0;
    std::int64_t mtime = 0;      // seconds since 1970 UTC
    std::int64_t ctime = 0;      // birth time where the file system keeps one, else mtime
    std::uint64_t writeTime = 0; // last write as a file time (100 ns since 1601)
    std::uint64_t dev = 0;       // device and inode: which object this is
    std::uint64_t ino = 0;
};

// path: wire bytes. Links are followed (an attached link is what the user chose).
[[nodiscard]] bool GetFileInfo(const char *path, FileInfo *info);

// The same for the entry name inside the open directory dirFd, without following a link;
// utf8Name is the name as the file system holds it.
[[nodiscard]] bool GetFileInfoAt(int dirFd, const char *utf8Name, FileInfo *info);

// The same for an open descriptor; the name is left empty.
[[nodiscard]] bool GetFileInfoFd(int fd, FileInfo *info);
// The same for an open descriptor of the folder entry utf8Name.
[[nodiscard]] bool GetFileInfoFdNamed(int fd, const char *utf8Name, FileInfo *info);

// Seconds and nanoseconds since 1970 as a file time.
std::uint64_t UnixToFileTime(std::int64_t sec, long nsec);

// The current system time as a file time.
std::uint64_t NowFileTime();
