#include "transfer/recvstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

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
    // A name made here is a new plain file without bytes: nothing else can be there.
    if (create & O_EXCL)
        return openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | create, 0666);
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
      state(isDir ? DL_HEADER : DL_FILE_DATA),
      buf(new (std::align_val_t(DL_BUFALIGN)) char[DL_BUFSIZE]) {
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
    for (int fd : pipeFds)
        if (fd >= 0)
            close(fd);
}

void RecvStream::FreeAligned::operator()(char *p) const {
    operator delete[](p, std::align_val_t(DL_BUFALIGN));
}

bool RecvStream::Open() {
    targetFd = open(WireToUtf8(targetFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return targetFd >= 0;
}

int RecvStream::FolderFd() const {
    return folderFds.empty() ? targetFd : folderFds.back();
}

void RecvStream::Tell(const std::string &text, const char *caption, RecvFault why) {
    if (notice.caption.empty())
        notice = {text, caption};
    SetFault(why);
}

bool RecvStream::CheckedPath(const std::string &name, std::string *path, bool tellUnsafe) {
    *path = curFolder;
    if (!path->empty() && path->back() != '/')
        *path += '/';
    *path += name;
    if (path->size() >= size_t(MAX_PATH)) {
        Tell(*path, CAPTION_TOO_LONG, RecvFault::UnsafeName);
        return false;
    }
    if (!IsSafeRecvName(name)) {
        if (tellUnsafe)
            Tell(*path, CAPTION_UNSAFE, RecvFault::UnsafeName);
        SetFault(RecvFault::UnsafeName);
        return false;
    }
    return true;
}

int RecvStream::Step(const RecvSource &source, const RecvSplice *mover) {
    if (mover && !noSplice && state == DL_FILE_DATA && bufStart == bufEnd &&
        rec.size - received >= DL_SPLICE_MIN)
        return Spliced(*mover);
    return Fill(source) ? Consume() : 0;
}

// What is left of a block is at most a header cut off at its end: it moves to the start,
// and the read appends. A single file's reads end at its size: what follows is not its.
bool RecvStream::Fill(const RecvSource &source) {
    size_t left = bufEnd - bufStart;
    if (bufStart > 0 && left > 0)
        memmove(buf.get(), buf.get() + bufStart, left);
    bufStart = 0;
    bufEnd = left;
    size_t room = size_t(DL_BUFSIZE) - left;
    if (!isDir)
        room = size_t(std::min<std::uint64_t>(room, rec.size - received));
    ssize_t n = room ? source(buf.get() + bufEnd, room) : 0;
    if (n <= 0) {
        EndOfData(room ? n : -1);
        return false;
    }
    gotAny = true;
    bufEnd += size_t(n);
    return true;
}

void RecvStream::EndOfData(ssize_t n) {
    refused = n == 0 && !isDir && received == offset;
    SetFault(n == 0 && !gotAny ? RecvFault::Refused : RecvFault::Broken);
}

// Every header and every file's bytes that the block holds; a header cut off at its end
// waits for the next read.
int RecvStream::Consume() {
    while (bufStart < bufEnd && state != DL_DONE) {
        int r = isDir && state != DL_FILE_DATA ? HeaderItem() : DataItem();
        if (r < 0)
            break;
        if (r == 0)
            return 0;
    }
    return 1;
}

int RecvStream::DataItem() {
    auto take = size_t(std::min<std::uint64_t>(bufEnd - bufStart, rec.size - received));
    if (fileFd < 0 && !OpenRecvFile())
        return 0;
    if (!WriteOut(buf.get() + bufStart, take))
        return 0;
    bufStart += take;
    FileComplete();
    return 1;
}

void RecvStream::FileComplete() {
    if (received != rec.size)
        return;
    if (!isDir) {
        state = DL_DONE;
        return;
    }
    CloseRecvFile(true);
    state = DL_NEXT_HEADER;
}

bool RecvStream::WriteOut(const char *data, size_t len) {
    for (size_t done = 0; done < len;) {
        ssize_t w = write(fileFd, data + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            Tell(Utf8ToWire("无法写入文件！"), CAPTION_NOTICE, RecvFault::CannotWrite);
            received = written;
            return false;
        }
        done += size_t(w);
        written += std::uint64_t(w);
    }
    received = written;
    ReserveAhead();
    return true;
}

// A long run of a file's bytes goes from the socket into a pipe and from there into the
// file: the kernel moves them without a copy through the program.
int RecvStream::Spliced(const RecvSplice &mover) {
    if (pipeFds[0] < 0) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            pipeFds[0] = pipeFds[1] = -1;
            noSplice = true;
            return 1;
        }
        fcntl(pipeFds[1], F_SETPIPE_SZ, DL_BUFSIZE); // larger moves, where allowed
    }
    int capacity = fcntl(pipeFds[1], F_GETPIPE_SZ);
    auto want = size_t(std::min<std::uint64_t>(rec.size - received,
                                               std::uint64_t(capacity > 0 ? capacity : 65536)));
    ssize_t n = mover(pipeFds[1], want);
    if (n < 0 && errno == EINVAL) {
        noSplice = true; // this connection cannot, and nothing moved: reads from now on
        return 1;
    }
    if (n <= 0) {
        EndOfData(n);
        return 0;
    }
    gotAny = true;
    if ((fileFd < 0 && !OpenRecvFile()) || !DrainPipe(size_t(n)))
        return 0;
    ReserveAhead();
    FileComplete();
    return 1;
}

// A file system that takes no splice gets the pipe's bytes written by hand.
bool RecvStream::DrainPipe(size_t len) {
    while (len > 0) {
        ssize_t w =
            noSplice ? -1 : ::splice(pipeFds[0], nullptr, fileFd, nullptr, len, SPLICE_F_MOVE);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (noSplice || errno == EINVAL)) {
            noSplice = true;
            ssize_t got = read(pipeFds[0], buf.get(), std::min(len, size_t(DL_BUFSIZE)));
            if (got <= 0 || !WriteOut(buf.get(), size_t(got)))
                return false;
            len -= size_t(got);
            continue;
        }
        if (w <= 0) {
            Tell(Utf8ToWire("无法写入文件！"), CAPTION_NOTICE, RecvFault::CannotWrite);
            received = written;
            return false;
        }
        len -= size_t(w);
        written += std::uint64_t(w);
        received = written;
    }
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
        Tell(Utf8ToWire("无法建立文件！"), CAPTION_NOTICE, RecvFault::CannotCreate);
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
    Tell(Utf8ToWire("无法建立文件！"), CAPTION_NOTICE, RecvFault::CannotCreate);
    return false;
}

bool RecvStream::CloseRecvFile(bool success) {
    if (fileFd < 0)
        return true;
    if (!success) {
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
            Tell(path, RECV_NO_FOLDER_OVERWRITE, RecvFault::FolderExists);
        SetFault(RecvFault::CannotCreate);
        return false;
    }
    int fd = openat(parent, local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetFault(RecvFault::CannotCreate);
        return false;
    }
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

// One header from the block: its length field first, then the rest; -1 while it is not
// all there.
int RecvStream::HeaderItem() {
    size_t avail = bufEnd - bufStart;
    const char *header = buf.get() + bufStart;
    // Eight hexadecimal digits at most: they fit 32 unsigned bits. The length is known at
    // the first other byte, or after eight.
    size_t field = std::min(avail, size_t(DL_LENGTHFIELD)), digits = 0;
    std::uint32_t len = 0;
    for (; digits < field && std::isxdigit(static_cast<unsigned char>(header[digits])); digits++) {
        auto c = static_cast<unsigned char>(header[digits]);
        len = len * 16 + std::uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    if (digits == avail && avail < size_t(DL_LENGTHFIELD))
        return -1;
    // A header holds its eight bytes of length field at least.
    if (len >= std::uint32_t(DL_MAXHEADER) || len < std::uint32_t(DL_LENGTHFIELD)) {
        SetFault(RecvFault::BadStream);
        return 0;
    }
    if (avail < len)
        return -1;
    bool parsed = ParseDirHeader(std::string(header, len), &rec);
    bufStart += len;
    if (!parsed) {
        SetFault(RecvFault::BadStream);
        return 0;
    }
    bool ok = false;
    switch (AttachKind(rec.attr)) {
    case DL_KIND_DIR:
        ok = EnterFolder();
        if (ok)
            state = DL_NEXT_HEADER;
        break;
    case DL_KIND_RETPARENT:
        ok = LeaveFolder();
        break;
    default:
        ok = StartFile();
        break;
    }
    if (!ok)
        SetFault(RecvFault::BadStream); // kept only when nothing else said why
    return ok ? 1 : 0;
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
