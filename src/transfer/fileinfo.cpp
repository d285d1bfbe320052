/*
 * Turns what statx reports about a path, a directory entry or an open descriptor into a FileInfo.
 * Each lookup first resets the caller's struct, so a failed one leaves defaults, then fills it
 * through the shared FromStatx; the name is set separately because a descriptor has none.
 */
#include "transfer/fileinfo.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/codepage.h"

namespace {
bool FromStatx(const struct statx &st, FileInfo *info) {
    info->isDir = S_ISDIR(st.stx_mode);
    info->isSpecial = !info->isDir && !S_ISREG(st.stx_mode);
    info->readOnly = (st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    // A folder counts as 0 bytes, whatever size the file system gives it.
    info->size = info->isDir ? 0 : st.stx_size;
    info->mtime = st.stx_mtime.tv_sec;
    info->ctime = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
    info->writeTime = UnixToFileTime(st.stx_mtime.tv_sec, long(st.stx_mtime.tv_nsec));
    info->dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    info->ino = st.stx_ino;
    return true;
}

void SetName(const std::string &utf8Name, FileInfo *info) {
    info->name = Utf8ToWire(utf8Name);
    info->hidden = !utf8Name.empty() && utf8Name[0] == '.';
}
} // namespace

std::uint64_t UnixToFileTime(std::int64_t sec, long nsec) {
    // A time before 1970 wraps in the unsigned product and the offset wraps it back: sec -1, nsec
    // 0 gives 116444735990000000.
    return std::uint64_t(sec) * 10000000ull + std::uint64_t(nsec / 100) + FILETIME_1970;
}

std::uint64_t NowFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToFileTime(ts.tv_sec, ts.tv_nsec);
}

bool GetFileInfo(const char *path, FileInfo *info) {
    *info = FileInfo{};
    std::string utf8 = WireToUtf8(path);
    struct statx st {};
    if (utf8.empty() || statx(AT_FDCWD, utf8.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st))
        return false;
    // "/a/b//" becomes "/a/b" and yields "b"; "/" is kept whole and yields an empty name.
    while (utf8.size() > 1 && utf8.back() == '/')
        utf8.pop_back();
    size_t slash = utf8.rfind('/');
    SetName(slash == std::string::npos ? utf8 : utf8.substr(slash + 1), info);
    return FromStatx(st, info);
}

bool GetFileInfoAt(int dirFd, const char *utf8Name, FileInfo *info) {
    *info = FileInfo{};
    struct statx st {};
    // A link is described itself, so it comes out as isSpecial.
    if (statx(dirFd, utf8Name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st))
        return false;
    SetName(utf8Name, info);
    return FromStatx(st, info);
}

bool GetFileInfoFd(int fd, FileInfo *info) {
    *info = FileInfo{};
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st))
        return false;
    return FromStatx(st, info);
}

bool GetFileInfoFdNamed(int fd, const char *utf8Name, FileInfo *info) {
    if (!GetFileInfoFd(fd, info))
        return false;
    // Only after GetFileInfoFd, whose reset would clear the name.
    SetName(utf8Name, info);
    return true;
}
