#include "transfer/recvstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/wintypes.h"
#include "transfer/attachlist.h"
#include "util/hexutil.h"

namespace {
const char *const CAPTION_NOTICE = "提示";
const char *const CAPTION_TOO_LONG = "路径名太长！";
const char *const CAPTION_UNSAFE = "不安全的路径！";

bool IsReadOnly(std::uint32_t attr) {
    return attr & ATTACH_READONLY;
}

// Last access and write time of an open file or folder.
void SetTimes(int fd, std::int32_t mtime) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(mtime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    futimens(fd, times);
}

void MakeReadOnly(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0)
        fchmod(fd, st.st_mode & 07555);
}

// Opens name in dirFd for writing without waiting on what is there: a pipe planted under
// the name cannot hold the worker, and only a plain file is taken. A part that is
// continued must hold exactly the bytes the request skips.
int OpenWritable(int dirFd, const std::string &name, int create, std::uint64_t continued) {
    int fd =
        openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | create, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != continued ||
        flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        lseek(fd, 0, SEEK_END) != off_t(continued)) {
        close(fd);
        return -1;
    }
    return fd;
}
} // namespace

std::string PartialFileName(const std::string &local) {
    const std::string suffix = ".part";
    size_t room = size_t(NAME_MAX) - 1 - suffix.size();
    size_t keep = std::min(local.size(), room);
    while (keep > 0 && keep < local.size() &&
           (static_cast<unsigned char>(local[keep]) & 0xC0) == 0x80)
        keep--; // not in the middle of a character
    return "." + local.substr(0, keep) + suffix;
}

bool ParseDirHeader(std::string header, RecvRecord *rec) {
    ReplaceDoubleColons(&header);
    char *pos = nullptr;
    char *length = split_token(header.data(), ':', &pos);
    char *name = split_token(nullptr, ':', &pos);
    char *size = split_token(nullptr, ':', &pos);
    char *attr = split_token(nullptr, ':', &pos);
    if (!length || !name || !size || !attr || strlen(name) >= size_t(MAX_PATH))
        return false;
    rec->name = name;
    rec->size = HexToInt64(size);
    rec->attr = std::uint32_t(strtoul(attr, nullptr, 16));
    while (char *field = split_token(nullptr, ':', &pos)) {
        char *value = strchr(field, '=');
        if (!value)
            continue;
        *value++ = 0;
        if (strtoul(field, nullptr, 16) == 0x14)
            rec->mtime = std::int32_t(std::uint32_t(strtoul(value, nullptr, 16)));
    }
    return true;
}

bool IsSafeRecvName(const std::string &wire) {
    if (wire.empty() || wire.size() >= size_t(MAX_PATH) || wire == "." || wire == "..")
        return false;
    for (unsigned char c : wire)
        if (c < 0x20 || c == 0x7F)
            return false;
    std::string local = WireToUtf8(wire);
    if (Utf8ToWire(local) != wire || local.size() > size_t(NAME_MAX))
        return false;
    if (local.find_first_of("/\\") != std::string::npos)
        return false;
    if (local.back() == '.' || local.back() == ' ')
        return false; // the sending system drops them: the name would change on the way
    return !(local.size() >= 2 && std::isalpha(static_cast<unsigned char>(local[0])) &&
             local[1] == ':');
}

RecvStream::RecvStream(std::string targetFolder, const SharedFile &entry, std::uint64_t offset,
                       bool overwrite)
    : targetFolder(std::move(targetFolder)), entry(entry),
      isDir(AttachKind(entry.attr) == ATTACH_DIR), offset(isDir ? 0 : offset), overwrite(overwrite),
      state(isDir ? DL_HEADER : DL_FILE_DATA), buf(std::make_unique<char[]>(DL_BUFSIZE)) {
    curFolder = this->targetFolder;
    if (!isDir) {
        rec.name = entry.name;
        rec.attr = entry.attr;
        rec.size = entry.size;
        rec.mtime = std::int32_t(entry.mtime);
        received = written = this->offset;
        fileSize = entry.size;
    }
}

RecvStream::~RecvStream() {
    Finish();
    if (targetFd >= 0)
        close(targetFd);
}

bool RecvStream::Open() {
    targetFd = open(WireToUtf8(targetFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return targetFd >= 0;
}

int RecvStream::FolderFd() const {
    return folderFds.empty() ? targetFd : folderFds.back();
}

void RecvStream::Tell(const std::string &text, const char *caption) {
    if (notice.caption.empty())
        notice = {text, caption};
}

bool RecvStream::CheckedPath(const std::string &name, std::string *path, bool tellUnsafe) {
    *path = curFolder;
    if (!path->empty() && path->back() != '/')
        *path += '/';
    *path += name;
    if (path->size() >= size_t(MAX_PATH)) {
        Tell(*path, CAPTION_TOO_LONG);
        return false;
    }
    if (!IsSafeRecvName(name)) {
        if (tellUnsafe)
            Tell(*path, CAPTION_UNSAFE);
        return false;
    }
    return true;
}

int RecvStream::Step(const RecvSource &source) {
    return isDir ? RecvDirStream(source) : RecvFileData(source);
}

int RecvStream::RecvFileData(const RecvSource &source) {
    std::uint64_t size = rec.size, got = received;
    size_t buffered = size_t(got - written);
    size_t want = size_t(std::min<std::uint64_t>(size - got, std::uint64_t(DL_BUFSIZE - buffered)));
    ssize_t n = want ? source(buf.get() + buffered, want) : 0;
    if (n <= 0) {
        refused = n == 0 && want && !isDir && got == offset;
        return 0;
    }
    if (fileFd < 0 && !OpenRecvFile())
        return 0;
    received = got + std::uint64_t(n);
    if ((received == size || received - written == std::uint64_t(DL_BUFSIZE)) && !Flush())
        return 0;
    if (received == size)
        state = isDir ? DL_FILE_DONE : DL_DONE;
    return 1;
}

bool RecvStream::Flush() {
    size_t buffered = size_t(received - written);
    for (size_t done = 0; done < buffered;) {
        ssize_t w = write(fileFd, buf.get() + done, buffered - done);
        if (w <= 0) {
            Tell(Utf8ToWire("无法写入文件！"), CAPTION_NOTICE);
            received = written; // the rest of the buffer is given up
            return false;
        }
        done += size_t(w);
        written += std::uint64_t(w);
    }
    ReserveAhead();
    return true;
}

// Reserved ahead, a large file gets its blocks in long runs instead of one by one as the
// writes come, which also costs less. The size is the sender's word: a stretch at a time
// bounds what a size claimed without its bytes can hold of the disk.
void RecvStream::ReserveAhead() {
    std::uint64_t size = rec.size;
    if (written < reserved || written >= size || size - written < DL_RESERVE_MIN)
        return;
    std::uint64_t len = std::min(size - written, DL_RESERVE_STEP);
    if (fallocate(fileFd, FALLOC_FL_KEEP_SIZE, off_t(written), off_t(len)) == 0)
        reserved = written + len;
    else
        reserved = UINT64_MAX; // the file system cannot: the writes go on unreserved
}

bool RecvStream::OpenRecvFile() {
    std::string path;
    if (!CheckedPath(rec.name, &path, true))
        return false;
    std::string local = WireToUtf8(rec.name);
    // Inside a folder of our own making every file is new.
    bool opened = isDir ? (fileFd = OpenWritable(FolderFd(), local, O_CREAT | O_EXCL, 0)) >= 0
                        : OpenPartialFile(local);
    if (!opened) {
        Tell(Utf8ToWire("无法建立文件！"), CAPTION_NOTICE);
        return false;
    }
    fileSize = rec.size;
    reserved = 0;
    ReserveAhead();
    return true;
}

// A fresh start replaces a part an earlier download left; a retry continues it. What is
// under the name already is only looked at, never opened: a plain file may be replaced
// when the user agreed, anything else (a link, a pipe, a device) stays and ends the save.
bool RecvStream::OpenPartialFile(const std::string &local) {
    struct stat st;
    if (fstatat(targetFd, local.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!overwrite || !S_ISREG(st.st_mode)))
        return false;
    std::string part = PartialFileName(local);
    if (offset == 0 && unlinkat(targetFd, part.c_str(), 0) != 0 && errno != ENOENT)
        return false;
    fileFd = OpenWritable(targetFd, part, offset ? 0 : O_CREAT | O_EXCL, offset);
    return fileFd >= 0;
}

// The complete part takes the target's name, over a file there only when the user agreed
// (a folder is never replaced). A part that replaces a file reaches the disk first, so
// that a crash right after cannot leave an empty file where the user's was; a new name
// is not held up by that wait.
bool RecvStream::PlaceFile() {
    std::string local = WireToUtf8(rec.name);
    std::string part = PartialFileName(local);
    struct stat st;
    bool replaces = fstatat(targetFd, local.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if ((!replaces || fdatasync(fileFd) == 0) &&
        renameat2(targetFd, part.c_str(), targetFd, local.c_str(),
                  overwrite ? 0 : RENAME_NOREPLACE) == 0)
        return true;
    Tell(Utf8ToWire("无法建立文件！"), CAPTION_NOTICE);
    return false;
}

bool RecvStream::CloseRecvFile(bool success) {
    if (fileFd < 0)
        return true;
    // What a broken transfer left in the buffer is kept too: a retry continues after it.
    if (!success) {
        Flush();
        // Blocks reserved past what arrived are given back: cutting at the size does.
        // Should that fail, they go with the file.
        if (reserved && ftruncate(fileFd, off_t(written)) != 0)
            reserved = 0;
    }
    if (success) {
        if (isDir || rec.mtime >= 256)
            SetTimes(fileFd, rec.mtime);
        // Read-only only once complete: a partial file stays writable for a retry.
        if (IsReadOnly(rec.attr))
            MakeReadOnly(fileFd);
    }
    bool placed = !success || isDir || PlaceFile();
    totalBytes += received - (isDir ? 0 : offset);
    completedFiles++;
    if (isDir)
        received = written = 0;
    close(fileFd);
    fileFd = -1;
    return placed;
}

void RecvStream::SaveEmptyFile() {
    state = OpenRecvFile() && CloseRecvFile(true) ? DL_DONE : DL_FAILED;
}

bool RecvStream::EnterFolder() {
    std::string name = folderFds.empty() ? entry.name : rec.name;
    std::string path;
    if (!CheckedPath(name, &path, false))
        return false;
    std::string local = WireToUtf8(name);
    int parent = FolderFd();
    if (mkdirat(parent, local.c_str(), 0777) != 0) {
        // An existing folder is not merged into: the user is told which one is in the way.
        if (errno == EEXIST)
            Tell(path, RECV_NO_FOLDER_OVERWRITE);
        return false;
    }
    int fd = openat(parent, local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    folderFds.push_back(fd);
    curFolder = path;
    return true;
}

bool RecvStream::LeaveFolder() {
    if (folderFds.empty())
        return false;
    int fd = folderFds.back();
    if (rec.mtime != 0)
        SetTimes(fd, rec.mtime);
    if (IsReadOnly(rec.attr))
        MakeReadOnly(fd);
    close(fd);
    folderFds.pop_back();
    if (folderFds.empty()) {
        state = DL_DONE;
        return true;
    }
    curFolder.resize(curFolder.rfind('/'));
    return true;
}

bool RecvStream::StartFile() {
    if (folderFds.empty())
        return false; // a stream begins with a folder
    if (rec.size == 0) {
        if (!OpenRecvFile())
            return false;
        CloseRecvFile(true);
        state = DL_NEXT_HEADER;
        return true;
    }
    received = written = 0;
    fileSize = rec.size;
    state = DL_FILE_DATA;
    return true;
}

int RecvStream::HeaderStep(const RecvSource &source) {
    if (headerLen == 0) {
        ssize_t n = source(header + headerGot, size_t(DL_LENGTHFIELD - headerGot));
        if (n <= 0)
            return 0;
        headerGot += int(n);
        if (headerGot < DL_LENGTHFIELD)
            return 1;
        // Eight hexadecimal digits at most: they fit 32 unsigned bits.
        std::uint32_t len = 0;
        for (int i = 0; i < DL_LENGTHFIELD && std::isxdigit(static_cast<unsigned char>(header[i]));
             i++)
            len =
                len * 16 +
                std::uint32_t(std::isdigit(static_cast<unsigned char>(header[i]))
                                  ? header[i] - '0'
                                  : std::tolower(static_cast<unsigned char>(header[i])) - 'a' + 10);
        // Eight bytes are read before the length is known: a shorter header cannot be.
        if (len >= std::uint32_t(DL_MAXHEADER) || len < std::uint32_t(DL_LENGTHFIELD))
            return 0;
        headerLen = int(len);
    }
    if (headerGot < headerLen) {
        ssize_t n = source(header + headerGot, size_t(headerLen - headerGot));
        if (n <= 0)
            return 0;
        headerGot += int(n);
        if (headerGot < headerLen)
            return 1;
    }
    bool parsed = ParseDirHeader(std::string(header, size_t(headerLen)), &rec);
    headerLen = headerGot = 0;
    if (!parsed)
        return 0;
    switch (AttachKind(rec.attr)) {
    case DL_KIND_DIR:
        return EnterFolder() ? (state = DL_NEXT_HEADER, 1) : 0;
    case DL_KIND_RETPARENT:
        return LeaveFolder() ? 1 : 0;
    default:
        return StartFile() ? 1 : 0;
    }
}

int RecvStream::RecvDirStream(const RecvSource &source) {
    switch (state.load()) {
    case DL_HEADER:
    case DL_NEXT_HEADER:
        return HeaderStep(source);
    case DL_FILE_DATA:
        if (!RecvFileData(source)) {
            CloseRecvFile(false);
            return 0;
        }
        if (state == DL_FILE_DONE) {
            CloseRecvFile(true);
            state = DL_NEXT_HEADER;
        }
        return 1;
    default:
        return 1;
    }
}

void RecvStream::Finish() {
    if (!CloseRecvFile(state == DL_DONE))
        state = DL_FAILED;
    for (int fd : folderFds)
        close(fd);
    folderFds.clear();
    if (state != DL_DONE)
        state = DL_FAILED;
}
